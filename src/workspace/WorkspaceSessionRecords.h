#pragma once
// What a browser window puts into the saved session and how a saved window record is laid back onto a
// window's tabs. The window layer gathers the facts; these rules decide.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/BrowserSession.h"
#include "data/PinnedSites.h"
#include "foundation/Scheduler.h"

namespace quenmar {

// One tab as the session sees it.
struct SessionTabFacts {
    std::optional<std::string> url;        // the tab's address (pending, failed or shown)
    bool isPersistent = true;              // its data store keeps data (private tabs do not)
    std::optional<std::string> pageTitle;  // the web view's title; nothing when it reports none
    std::optional<std::string> restoredTitle;
    std::optional<std::string> pinnedSiteID;
    bool isUnloaded = false;
};

struct SessionWindowFacts {
    bool isApp = false;
    bool isPopup = false;
    bool hasWindow = true;
    bool isFullScreen = false;
    bool isMaximized = false;
    std::string frame;  // "{{x, y}, {w, h}}", the frame a maximised or full-screen window returns to
    std::vector<SessionTabFacts> tabs;
    std::optional<std::size_t> selectedIndex;  // into tabs
};

// The tabs kept in the session and in a closed window's entry: persistent, with a savable address. An
// extension's address is kept whoever sent the tab there: brought back, it loads as a site's would, so a
// page a site was refused shows its refusal again.
std::vector<std::size_t> savableTabIndices(const std::vector<SessionTabFacts>& tabs);

// The window's record, or nothing for app and popup windows and windows with nothing to save.
std::optional<BrowserSessionWindow> makeSessionWindow(const SessionWindowFacts& window);

// The order in which windows go into the file: registered windows that are not on screen first (latest
// registered first), then the others from the back-most to the front-most, so that restoring them in
// file order leaves the former front window in front. frontToBack holds indices into the registered list.
std::vector<std::size_t> sessionWindowOrder(std::size_t registeredCount, const std::vector<std::size_t>& frontToBack);

// A window's tab before a record is restored into it.
struct RestoreTabSlot {
    std::optional<std::string> pinnedSiteID;
    bool hasEmptyAddress = false;
};

// How a record lands in a window. Tab indices at or past the window's tab count name new tabs, which
// are appended in that order.
struct SessionRestorePlan {
    std::vector<std::size_t> recordTabs;  // per record tab, the tab it fills
    std::size_t newTabs = 0;
    std::size_t selectedTab = 0;
    bool selectsEmptyTab = false;  // the selected tab is an empty one, not a record's
    std::vector<std::size_t> closedTabs;  // empty ordinary tabs left over, in list order
};

SessionRestorePlan planSessionRestore(const BrowserSessionWindow& record, const std::vector<RestoreTabSlot>& tabs,
                                      const std::vector<PinnedSite>& pins);

// The process-wide debounced save: every request moves the one save to 1.0 s after it; while suspended
// (a window being restored) requests are dropped, not deferred.
class SessionSaveScheduler {
public:
    static constexpr double delaySeconds = 1.0;
    SessionSaveScheduler(Scheduler& scheduler, std::function<void()> save) : task_(scheduler), save_(std::move(save)) {}

    void request();
    // Runs the save now (dropping the pending one) unless suspended.
    void saveNow();
    bool isPending() const { return task_.isPending(); }
    bool isSuspended() const { return suspended_; }
    void cancel() { task_.cancel(); }

    // Suspends requests for the lifetime of the guard.
    class Suspension {
    public:
        explicit Suspension(SessionSaveScheduler& owner) : owner_(owner), previous_(owner.suspended_) { owner_.suspended_ = true; }
        ~Suspension() { owner_.suspended_ = previous_; }
        Suspension(const Suspension&) = delete;
        Suspension& operator=(const Suspension&) = delete;

    private:
        SessionSaveScheduler& owner_;
        bool previous_;
    };

private:
    ScheduledTask task_;
    std::function<void()> save_;
    bool suspended_ = false;
};

}  // namespace quenmar
