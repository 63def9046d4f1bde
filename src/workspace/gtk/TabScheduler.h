#pragma once
// Unloading tabs and the schedules that unload tabs or open pinned sites: one repeating tick per window,
// only while something is scheduled.
#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/Scheduler.h"
#include "foundation/WeakReference.h"
#include "workspace/TabUnloadRules.h"
#include "workspace/gtk/PinnedTabs.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

// Answers the time-of-day question instead of the dialog (tests).
using TimeOfDayPrompt = std::function<void(const std::string& message, std::function<void(int hour, int minute)> answer)>;

class TabScheduler {
public:
    // prompt: read when a question is asked; an empty one shows the dialog.
    TabScheduler(WorkspaceWindowContext& window, PinnedTabs& pins, const TimeOfDayPrompt& prompt);
    TabScheduler(const TabScheduler&) = delete;
    TabScheduler& operator=(const TabScheduler&) = delete;

    void unloadTab(WorkspaceTab& tab);
    void unloadTab(const std::string& id);
    void updateSchedules();
    void scheduleUnload(const std::string& tabID, const SidebarScheduleRequest& request);
    void scheduleOpen(const std::string& pinID, const SidebarScheduleRequest& request);
    // The completion gets the schedule for the chosen time; a time that gives no date schedules nothing.
    void askForTimeOfDay(const std::string& message, std::function<void(const SidebarSchedule&)> completion);
    void showUnloadedTab(const std::string& id);
    void audioStateDidChange(WorkspaceTab& tab, bool isPlaying);
    std::map<std::string, SidebarSchedule>& pinOpenSchedules() { return ticker().pinOpenSchedules(); }
    bool isTicking() const { return ticker_ && ticker_->isTicking(); }
    // The time schedules run on (tests run it faster); set before anything is scheduled.
    void setScheduler(Scheduler& scheduler);
    Scheduler& scheduler() const { return *scheduler_; }
    // The pin and schedule actions of the window's menus and tab rows ("" names the selected tab or its pin).
    void installActions(Gtk::ApplicationWindow& window);

private:
    ScheduleTicker& ticker();
    static void dropPage(WorkspaceTab& tab);

    WorkspaceWindowContext& window_;
    PinnedTabs& pins_;
    const TimeOfDayPrompt& prompt_;
    Scheduler* scheduler_ = &MainLoopScheduler::shared();
    std::unique_ptr<ScheduleTicker> ticker_;
    std::unique_ptr<Gtk::Window> timeOfDayDialog_;
    WeakAnchor<TabScheduler> anchor_{this};
};

}  // namespace quenmar
