#pragma once
// When a tab is unloaded, closed instead, or scheduled to be; and the one repeating tick per window that
// fires due schedules.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Scheduler.h"
#include "web/TabSchedules.h"

namespace quenmar {

enum class UnloadAction { none, unload, close };
// A pinned tab is always unloaded, never closed; an unloaded tab or one without an address stays as it is.
UnloadAction unloadAction(bool closesTabAfterUnload, bool isPinned, bool isUnloaded, bool hasURL);

// Applies `after`, `whenSoundEnds` or `cancel` to a tab's unload schedule (`atTime` is answered by the
// time dialog and changes nothing here). At most one of the schedule and the sound flag is set.
void applyUnloadRequest(TabScheduleState& state, const SidebarScheduleRequest& request, Date now);

// The schedule for a chosen time of day: its next occurrence. Nothing when no date can be formed; the
// caller then leaves the schedule as it was, so a failure never fires at once.
std::optional<SidebarSchedule> timeOfDaySchedule(int hour, int minute, Date now, const std::string& timeZone = "");

// A schedule menu item's tag as a request: 0...6 the presets, -2 end of sound, -3 a time of day, -4 cancel.
std::optional<SidebarScheduleRequest> scheduleRequestForTag(int tag);

// What an audio report does: only a change counts; a stop unloads a tab that waits for the end of sound.
enum class AudioReaction { none, refresh, unload };
AudioReaction audioReaction(bool wasPlaying, bool isPlaying, bool unloadsWhenSoundEnds);

// One window's schedules: fires due unloads and opens, and keeps one repeating tick exactly while a
// schedule or a moving countdown needs it.
class ScheduleTicker {
public:
    struct Tab {
        std::string id;
        TabScheduleState schedule;
    };
    struct Hooks {
        std::function<std::vector<Tab>()> tabs;                 // the window's tabs now, in order
        std::function<void(const std::string& tabID)> unloadDue;  // must clear the tab's schedule
        std::function<void(const std::string& pinID)> openDue;
        std::function<void()> refresh;  // the countdowns moved
    };
    ScheduleTicker(Scheduler& scheduler, Hooks hooks, double interval = 1.0);
    ~ScheduleTicker();
    ScheduleTicker(const ScheduleTicker&) = delete;
    ScheduleTicker& operator=(const ScheduleTicker&) = delete;

    Date now() const { return scheduler_.clock().now(); }
    std::map<std::string, SidebarSchedule>& pinOpenSchedules() { return pinOpenSchedules_; }
    const std::map<std::string, SidebarSchedule>& pinOpenSchedules() const { return pinOpenSchedules_; }
    // Fires what is due, starts or stops the tick, then refreshes.
    void update();
    bool isTicking() const { return tick_ != 0; }

private:
    bool needsTick() const;
    Scheduler& scheduler_;
    Hooks hooks_;
    double interval_;
    std::map<std::string, SidebarSchedule> pinOpenSchedules_;
    TaskId tick_ = 0;
};

}  // namespace quenmar
