#pragma once
// The program's browser windows as the extension engine sees them: each open browser window (single-site
// app windows are left out) gives one extension window per privacy that has tabs, tabs carry the ids the
// engine gave their web views. Watches the windows' tab lists, their pages and their focus, and tells the
// engine once per main-loop turn that something changed.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "extensions/engine/ExtensionBrowserWindows.h"
#include "extensions/engine/gtk/NavigationTransitions.h"
#include "foundation/GObjectPtr.h"
#include "workspace/TabList.h"

namespace quenmar {

class WorkspaceController;
class WorkspaceTab;
class WebExtensionEngine;

class ExtensionWorkspaceWindows final : public ExtensionBrowserWindows {
public:
    ExtensionWorkspaceWindows();
    ~ExtensionWorkspaceWindows() override;

    ExtensionBrowserSnapshot snapshot() override;
    void setChangeHandler(std::function<void()> changed) override { changed_ = std::move(changed); }
    bool hasPrivateAccess(const std::string& recordId) const override;

    Result<std::int64_t> createTab(const ExtensionNewTab& request) override;
    Status updateTab(std::int64_t tabId, const ExtensionTabUpdate& update) override;
    Status removeTab(std::int64_t tabId) override;
    Status reloadTab(std::int64_t tabId, bool bypassCache) override;
    Result<std::int64_t> createWindow(const ExtensionNewWindow& request) override;
    Status updateWindow(std::int64_t windowId, const ExtensionWindowUpdate& update) override;
    Status removeWindow(std::int64_t windowId) override;
    void executeInTab(const std::string& recordId, std::int64_t tabId, const std::string& source, bool allFrames,
                      ExtensionScriptReply reply) override;
    void sendToTab(const std::string& recordId, std::int64_t tabId, std::optional<std::int64_t> frameId, const nlohmann::json& message,
                   const nlohmann::json& sender, ExtensionScriptReply reply) override;

private:
    struct Window {
        std::weak_ptr<WorkspaceController> controller;
        std::int64_t ordinaryId = 0;
        std::int64_t privateId = 0;
        TabListSubscription tabs;
        std::vector<SignalConnection> signals;
    };
    struct WatchedView {
        std::vector<SignalConnection> signals;
        bool loading = false;
        std::uint64_t loadsStarted = 0;
        std::string transitionType = "link";
        std::string committedUri;
    };
    struct Located {
        std::shared_ptr<WorkspaceController> controller;
        WorkspaceTab* tab = nullptr;
    };

    // The open browser windows, front to back; starts watching the new ones and forgets the closed ones.
    std::vector<std::shared_ptr<WorkspaceController>> track();
    void watchTabs(WorkspaceController& controller);
    void scheduleChange();
    void loadChanged(WebKitWebView* view, WebKitLoadEvent event);
    Located locateTab(std::int64_t tabId);
    // The browser window and the privacy of an extension window id.
    std::optional<std::pair<std::shared_ptr<WorkspaceController>, bool>> locateWindow(std::int64_t windowId);
    Window* entryOf(const WorkspaceController& controller);

    std::vector<Window> windows_;
    std::map<WebKitWebView*, WatchedView> views_;
    NavigationTransitions transitions_;
    std::vector<SignalConnection> applicationSignals_;
    std::function<void()> changed_;
    sigc::connection pendingChange_;
    std::optional<std::int64_t> lastFocused_;
    std::int64_t nextWindowId_ = 1;
};

}  // namespace quenmar
