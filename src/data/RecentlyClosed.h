#pragma once
// The tabs and windows closed while the browser runs, newest last, at most 20; nothing is stored.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/BrowserSession.h"
#include "foundation/Url.h"

namespace quenmar {

// Posted when the list changes; the reopen menu items follow it.
inline constexpr const char* kRecentlyClosedDidChange = "RecentlyClosedDidChange";

// A web view's restorable interaction state (session history and position), opaque here.
class PageState {
public:
    virtual ~PageState() = default;
};
using PageStateRef = std::shared_ptr<const PageState>;

// The window controller as the list knows it; the window layer derives its controller from it.
class RecentlyClosedWorkspace {
public:
    virtual ~RecentlyClosedWorkspace() = default;
};

struct RecentlyClosedTab {
    Url url;
    std::string title;
    PageStateRef interactionState;
    std::weak_ptr<RecentlyClosedWorkspace> workspace;
    std::int64_t index = 0;  // counted from the first tab that is not a pinned site's
    bool isPrivate = false;
    std::weak_ptr<const void> privateStore;  // the non-persistent data store, compared by identity
};

struct RecentlyClosedWindow {
    BrowserSessionWindow record;
    std::vector<PageStateRef> interactionStates;  // element i belongs to record.tabs[i]
};

using RecentlyClosedEntry = std::variant<RecentlyClosedTab, RecentlyClosedWindow>;

// What reopening needs of the browser's windows; implemented by the window controller layer.
class RecentlyClosedWindows {
public:
    virtual ~RecentlyClosedWindows() = default;
    // The open window controllers, in list order.
    virtual std::vector<std::shared_ptr<RecentlyClosedWorkspace>> openWorkspaces() = 0;
    // The data stores of the web views of the controller's tabs, by identity.
    virtual std::vector<const void*> dataStoresOfTabs(const RecentlyClosedWorkspace& workspace) = 0;
    virtual std::shared_ptr<RecentlyClosedWorkspace> frontmostBrowserWindow() = 0;
    virtual std::shared_ptr<RecentlyClosedWorkspace> makeNewBrowserWindow() = 0;
    virtual void reopenClosedTab(RecentlyClosedWorkspace& target, const RecentlyClosedTab& tab, bool inSameWindow) = 0;
    // Rebuilds the new window from the record and its page states, then schedules a session save.
    virtual void restoreWindow(RecentlyClosedWorkspace& target, const RecentlyClosedWindow& window) = 0;
    // Deminiaturises when needed, makes the window key and orders it front.
    virtual void bringForward(RecentlyClosedWorkspace& target) = 0;
    virtual void beep() = 0;
};

// What the window controller knows about a tab it is closing.
struct ClosingTab {
    bool windowIsApp = false;
    bool windowIsPopup = false;
    bool isPinned = false;
    std::optional<Url> url;
    std::string title;
    PageStateRef interactionState;  // the tab's restorableInteractionState
    std::int64_t index = 0;         // in the controller's tabs
    std::int64_t leadingPinnedTabs = 0;
    std::shared_ptr<const void> dataStore;
    bool dataStoreIsPersistent = true;
    std::weak_ptr<RecentlyClosedWorkspace> workspace;
};

// What decides the page state worth keeping for a tab.
struct TabPageFacts {
    bool hasPendingURL = false;
    PageStateRef pendingInteractionState;
    bool hasLoadError = false;
    bool hasFailedNavigationURL = false;
    std::optional<std::string> webViewURL;
    std::optional<std::string> currentBackForwardURL;
    PageStateRef interactionState;
};
PageStateRef restorableInteractionState(const TabPageFacts& facts);

class RecentlyClosed {
public:
    static constexpr std::size_t capacity = 20;

    static RecentlyClosed& shared();

    void append(RecentlyClosedEntry entry);
    std::optional<RecentlyClosedEntry> popLast();
    const std::vector<RecentlyClosedEntry>& entries() const { return entries_; }

    // The entry for a closing tab, or nothing when the tab is not to be remembered.
    static std::optional<RecentlyClosedTab> tabEntry(const ClosingTab& tab);
    // The entry for a closing window (its session record and its savable tabs' page states).
    static std::optional<RecentlyClosedEntry> windowEntry(const std::optional<BrowserSessionWindow>& record,
                                                          std::vector<PageStateRef> interactionStates);

    void discardUnavailable(RecentlyClosedWindows& windows, const RecentlyClosedWorkspace* excluding = nullptr);
    void reopenLast(RecentlyClosedWindows& windows);

    struct MenuItemState {
        std::string title;
        bool enabled = false;
    };
    MenuItemState validateReopenItem(RecentlyClosedWindows& windows);

private:
    std::vector<RecentlyClosedEntry> entries_;
};

}  // namespace quenmar
