#pragma once
// The browser's windows and tabs as extensions see them, and what the engine asks of the browser about
// them. One browser window holding private tabs beside ordinary ones shows as two extension windows, one
// per privacy, so that private browsing never mixes with ordinary browsing in an answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace quenmar {

inline constexpr std::int64_t kExtensionWindowIdNone = -1;
inline constexpr std::int64_t kExtensionWindowIdCurrent = -2;
inline constexpr std::int64_t kExtensionTabIdNone = -1;

struct ExtensionTabState {
    std::int64_t id = 0;
    std::int64_t windowId = 0;
    std::size_t index = 0;  // among the tabs of its extension window
    std::string url;
    std::string title;
    std::string favIconUrl;
    bool active = false;
    bool pinned = false;
    bool audible = false;
    bool muted = false;
    bool loading = false;
    bool incognito = false;
    // Counts the page loads begun, so that a load begun and ended between two looks is still seen.
    std::uint64_t loadsStarted = 0;
    std::string transitionType = "link";  // how the latest load began: "link", "reload" or "form_submit"
    bool operator==(const ExtensionTabState&) const = default;
};

struct ExtensionWindowState {
    std::int64_t id = 0;
    bool focused = false;
    bool incognito = false;
    bool popup = false;
    bool alwaysOnTop = false;
    std::string state = "normal";  // "normal", "minimized", "maximized", "fullscreen"
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ExtensionWindowState&) const = default;
};

// Everything at one moment: windows front to back, tabs in each window's order.
struct ExtensionBrowserSnapshot {
    std::vector<ExtensionWindowState> windows;
    std::vector<ExtensionTabState> tabs;
    std::optional<std::int64_t> focusedWindowId;     // the extension window of the key browser window
    std::optional<std::int64_t> lastFocusedWindowId;

    const ExtensionWindowState* window(std::int64_t id) const;
    const ExtensionTabState* tab(std::int64_t id) const;
};

struct ExtensionNewTab {
    std::string url;  // empty: the browser's new page
    std::int64_t windowId = 0;
    std::optional<std::size_t> index;
    bool active = true;
    bool muted = false;
};

struct ExtensionTabUpdate {
    std::optional<std::string> url;
    std::optional<bool> active;
    std::optional<bool> muted;
};

struct ExtensionNewWindow {
    std::string url;  // empty: the browser's new page
    bool focused = true;
    bool popup = false;
    std::optional<std::string> state;
    std::optional<int> width;
    std::optional<int> height;
};

struct ExtensionWindowUpdate {
    std::optional<bool> focused;
    std::optional<std::string> state;
    std::optional<int> width;
    std::optional<int> height;
};

using ExtensionScriptReply = std::function<void(Result<nlohmann::json>)>;

// Answered by the program's windows; everything runs on the main loop.
class ExtensionBrowserWindows {
public:
    virtual ~ExtensionBrowserWindows() = default;

    virtual ExtensionBrowserSnapshot snapshot() = 0;
    // Called, at most once per main-loop turn, after something in the snapshot may have changed.
    virtual void setChangeHandler(std::function<void()> changed) = 0;
    virtual bool hasPrivateAccess(const std::string& recordId) const = 0;

    // The new tab's id.
    virtual Result<std::int64_t> createTab(const ExtensionNewTab& request) = 0;
    virtual Status updateTab(std::int64_t tabId, const ExtensionTabUpdate& update) = 0;
    virtual Status removeTab(std::int64_t tabId) = 0;
    virtual Status reloadTab(std::int64_t tabId, bool bypassCache) = 0;
    // The new window's id.
    virtual Result<std::int64_t> createWindow(const ExtensionNewWindow& request) = 0;
    virtual Status updateWindow(std::int64_t windowId, const ExtensionWindowUpdate& update) = 0;
    virtual Status removeWindow(std::int64_t windowId) = 0;

    // Runs a script in the extension's content-script world of the tab's top document (and of the frames
    // it can reach with allFrames); answers the list of each frame's {frameId, result}.
    virtual void executeInTab(const std::string& recordId, std::int64_t tabId, const std::string& source, bool allFrames,
                              ExtensionScriptReply reply) = 0;
    // A one-shot message to the extension's content scripts in the tab (one frame when frameId is given).
    virtual void sendToTab(const std::string& recordId, std::int64_t tabId, std::optional<std::int64_t> frameId,
                           const nlohmann::json& message, const nlohmann::json& sender, ExtensionScriptReply reply) = 0;
};

}  // namespace quenmar
