#pragma once
// Keeps the last picture of the browser's windows and tabs, turns each new picture into the tabs and
// windows events, and answers for one extension at a time: private windows only for extensions allowed
// there, and a tab's address, title and icon only with "tabs" or host access to its page.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionBrowserWindows.h"

namespace quenmar {

// One difference between two pictures.
struct ExtensionBrowserChange {
    enum class Kind { windowCreated, tabCreated, tabDetached, tabAttached, tabMoved, tabUpdated, tabActivated, tabRemoved, windowRemoved, focusChanged };
    Kind kind = Kind::tabUpdated;
    ExtensionTabState tab;        // the tab now (before it went, for tabRemoved and tabDetached)
    ExtensionWindowState window;  // windowCreated, windowRemoved
    std::size_t fromIndex = 0;    // tabMoved
    std::int64_t oldWindowId = 0; // tabDetached
    std::size_t oldIndex = 0;     // tabDetached
    nlohmann::json changeInfo;    // tabUpdated: every field that changed
    std::optional<std::int64_t> focusedWindowId;  // focusChanged; nothing: no browser window has focus
    bool focusIncognito = false;
};

// In the order the events go out: new windows, new and moved tabs, updates, activations, removals,
// closed windows, then focus; focus goes before the activations when it moves to a window that already
// was there and one of them is in it.
std::vector<ExtensionBrowserChange> diffBrowserSnapshots(const ExtensionBrowserSnapshot& before, const ExtensionBrowserSnapshot& after);

class ExtensionBrowserMirror {
public:
    ExtensionBrowserMirror(std::unique_ptr<ExtensionBrowserWindows> host, ExtensionEventSink& events);

    ExtensionBrowserWindows& host() { return *host_; }
    void extensionLoaded(const ExtensionApiContext& context);
    void extensionUnloaded(const std::string& recordId);

    // Takes a new picture and reports its differences to every loaded extension.
    const ExtensionBrowserSnapshot& refresh();
    const ExtensionBrowserSnapshot& current() const { return snapshot_; }

    bool maySee(const std::string& recordId, bool incognito) const;
    // "tabs" permission, or host access to the page.
    static bool mayReadTab(const ExtensionApiContext& context, const std::string& url);
    // The one host check of the namespaces (scripts, cookies, request events, content rules): what the
    // extension holds at this moment, run-time grants included.
    static bool hasHostAccessTo(const ExtensionApiContext& context, const std::string& url);
    static nlohmann::json tabJSON(const ExtensionApiContext& context, const ExtensionTabState& tab);
    // With the visible tabs when populate is set.
    nlohmann::json windowJSON(const ExtensionApiContext& context, const ExtensionWindowState& window, bool populate) const;

    // The window a caller means by "current": its own tab's window, else the last focused one it may see.
    std::optional<std::int64_t> currentWindowId(const ExtensionCaller& caller) const;
    std::optional<std::int64_t> lastFocusedWindowId(const std::string& recordId) const;

    // Told of every tab that closed (per-tab state kept elsewhere goes with it).
    void observeTabRemovals(std::function<void(std::int64_t tabId)> observer) { tabRemovalObservers_.push_back(std::move(observer)); }

    // Windows are closed through the API only by the extension that opened them.
    void noteWindowOpened(std::int64_t windowId, const std::string& recordId) { openers_[windowId] = recordId; }
    bool openedWindow(std::int64_t windowId, const std::string& recordId) const;

private:
    void report(const ExtensionApiContext& context, const ExtensionBrowserChange& change);

    std::unique_ptr<ExtensionBrowserWindows> host_;
    ExtensionEventSink& events_;
    ExtensionBrowserSnapshot snapshot_;
    std::map<std::string, ExtensionApiContext> contexts_;
    std::map<std::string, std::int64_t> reportedFocus_;
    std::map<std::int64_t, std::string> openers_;
    std::vector<std::function<void(std::int64_t)>> tabRemovalObservers_;
};

// Tab JSON and window helpers the tabs, windows and scripting namespaces share.
namespace api {
// "webkit-extension://<record id in lower case>/".
std::string extensionBaseURL(const std::string& recordId);
// A page an extension may open: web pages, the blank page and the extension's own pages ("page.html"
// relative to them). An error text otherwise.
Result<std::string> extensionOpenableURL(const std::string& requested, const std::string& baseURL);
}

}  // namespace quenmar
