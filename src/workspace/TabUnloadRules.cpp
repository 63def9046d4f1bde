/*
 * Decides what happens to a tab when it is unloaded, keeps its unload schedule, and fires due
 * schedules from a timer. The free functions are pure choices over the values passed in, except
 * applyUnloadRequest, which rewrites the given state. ScheduleTicker holds the pin schedules
 * itself but asks its tabs hook for the tab schedules at each pass. One pass fires what is due,
 * then arms or cancels the tick, then refreshes.
 */
#include "workspace/TabUnloadRules.h"

#include <chrono>

namespace quenmar {

UnloadAction unloadAction(bool closesTabAfterUnload, bool isPinned, bool isUnloaded, bool hasURL) {
    // Tested first, so with the setting on an unpinned tab closes even if it is already unloaded
    // or has no URL.
    if (closesTabAfterUnload && !isPinned) return UnloadAction::close;
    if (isUnloaded || !hasURL) return UnloadAction::none;
    return UnloadAction::unload;
}

void applyUnloadRequest(TabScheduleState& state, const SidebarScheduleRequest& request, Date now) {
    using Kind = SidebarScheduleRequest::Kind;
    switch (request.kind) {
        case Kind::after:
            // The schedule keeps its start as well as its deadline: 90 seconds asked for at
            // 10:00:00 gives 10:00:00 to 10:01:30.
            state.unloadSchedule = SidebarSchedule{
                now, now + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(request.seconds))};
            state.unloadsWhenSoundEnds = false;
            break;
        case Kind::whenSoundEnds:
            state.unloadSchedule.reset();
            state.unloadsWhenSoundEnds = true;
            break;
        case Kind::cancel:
            state.unloadSchedule.reset();
            state.unloadsWhenSoundEnds = false;
            break;
        case Kind::atTime:
            break;
    }
}

std::optional<SidebarSchedule> timeOfDaySchedule(int hour, int minute, Date now, const std::string& timeZone) {
    auto deadline = nextTimeOfDay(hour, minute, now, timeZone);
    if (!deadline) return std::nullopt;
    return SidebarSchedule{now, *deadline};
}

std::optional<SidebarScheduleRequest> scheduleRequestForTag(int tag) {
    const auto& presets = scheduleDurationPresets();
    // The tag is an index into the presets, so their order must match the menu. Tag -1 and tags
    // past the last preset give nothing.
    if (tag >= 0 && static_cast<std::size_t>(tag) < presets.size()) return SidebarScheduleRequest::after(presets[tag].seconds);
    if (tag == -2) return SidebarScheduleRequest::whenSoundEnds();
    if (tag == -3) return SidebarScheduleRequest::atTime();
    if (tag == -4) return SidebarScheduleRequest::cancel();
    return std::nullopt;
}

AudioReaction audioReaction(bool wasPlaying, bool isPlaying, bool unloadsWhenSoundEnds) {
    if (wasPlaying == isPlaying) return AudioReaction::none;
    // The flag matters only on a stop; a tab that starts to play while waiting for the end of
    // sound just refreshes.
    if (!isPlaying && unloadsWhenSoundEnds) return AudioReaction::unload;
    return AudioReaction::refresh;
}

ScheduleTicker::ScheduleTicker(Scheduler& scheduler, Hooks hooks, double interval)
    : scheduler_(scheduler), hooks_(std::move(hooks)), interval_(interval) {}

ScheduleTicker::~ScheduleTicker() {
    // The posted task captures this, so it must not outlive the ticker.
    if (tick_) scheduler_.cancel(tick_);
}

void ScheduleTicker::update() {
    const Date current = now();
    if (hooks_.tabs) {
        for (const auto& tab : hooks_.tabs())
            if (tab.schedule.unloadSchedule && current >= tab.schedule.unloadSchedule->deadline && hooks_.unloadDue)
                hooks_.unloadDue(tab.id);
    }
    // Iterates over a copy, because the loop erases entries and openDue may reach the map through
    // pinOpenSchedules().
    const auto opens = pinOpenSchedules_;
    for (const auto& [pinID, schedule] : opens) {
        if (current < schedule.deadline) continue;
        // Erased before the hook runs, so an update() made from within openDue does not open the
        // same pin again.
        pinOpenSchedules_.erase(pinID);
        if (hooks_.openDue) hooks_.openDue(pinID);
    }
    // Asked only after the due schedules have fired, so a tick is not kept for one that was just
    // cleared.
    if (!needsTick()) {
        if (tick_) scheduler_.cancel(tick_);
        tick_ = 0;
    } else if (!tick_) {
        // Re-armed each time: a repeating tick that a cancel stops at once.
        auto fire = [this] {
            // The task has run, so its id is spent; left in place, it would make update() believe
            // a tick is still armed and the ticking would end.
            tick_ = 0;
            update();
        };
        tick_ = scheduler_.postAfter(interval_, fire);
    }
    if (hooks_.refresh) hooks_.refresh();
}

bool ScheduleTicker::needsTick() const {
    if (!pinOpenSchedules_.empty()) return true;
    if (!hooks_.tabs) return false;
    for (const auto& tab : hooks_.tabs()) {
        if (tab.schedule.unloadSchedule) return true;
        // Waiting for the end of sound needs a tick only while there is media progress to show;
        // the stop itself arrives through audioReaction.
        if (tab.schedule.unloadsWhenSoundEnds && tab.schedule.mediaProgress) return true;
    }
    return false;
}

}  // namespace quenmar
