/*
 * Presents the workspace windows to the extension engine as numbered windows and tabs, and carries
 * out the engine's requests on them. One workspace window stands for two extension windows, one
 * for its ordinary tabs and one for its private tabs. Signals from the application, windows, tab
 * lists and web views all end in scheduleChange(), which reports once per idle turn; snapshot()
 * then reads the whole state afresh. track() keeps the window entries and their ids in step with
 * the open windows, so lookups by id run it before they search.
 */
#include "workspace/gtk/ExtensionWorkspaceWindows.h"

#include <jsc/jsc.h>

#include <algorithm>
#include <limits>
#include <set>

#include "base/gtk/QMWindowController.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "foundation/Url.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/OpenWorkspaces.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {
namespace {

// Each of these properties feeds a field that snapshot() fills, so a change in one of them asks
// for a new report.
const char* const kViewProperties[] = {"notify::uri", "notify::title", "notify::is-loading", "notify::favicon", "notify::is-playing-audio"};
const char* const kWindowProperties[] = {"notify::is-active", "notify::maximized", "notify::fullscreened", "notify::default-width",
                                         "notify::default-height"};

Error noTab(std::int64_t id) { return failure("No tab with id: " + std::to_string(id) + "."); }
Error noWindow(std::int64_t id) { return failure("No window with id: " + std::to_string(id) + "."); }

// The icon travels inside the address itself. Base64 turns 3 bytes into 4 characters, so a
// 3000-byte PNG gives 4000 characters after the 22-character prefix. No icon gives an empty
// string.
std::string faviconURL(const WorkspaceTab& tab) {
    if (!tab.favicon || tab.favicon->png.empty()) return {};
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(tab.favicon->png.data()), tab.favicon->png.size());
    std::string url = std::string("data:image/png;base64,") + encoded;
    g_free(encoded);
    return url;
}

// The minimized state is read from the window's surface, where several state bits can be set at
// once. A window that is not realized has no surface and counts as not minimized.
bool isMinimized(Gtk::Window& window) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    return surface && GDK_IS_TOPLEVEL(surface) && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

// Carries the reply through WebKit's C callback as a heap object; the callback takes ownership and
// deletes it.
struct ScriptCall {
    ExtensionScriptReply reply;
};

}  // namespace

ExtensionWorkspaceWindows::ExtensionWorkspaceWindows() {
    // New and closed windows; their controllers are found again when the change is taken in.
    if (auto* application = g_application_get_default(); application && GTK_IS_APPLICATION(application)) {
        auto changed = G_CALLBACK(+[](GtkApplication*, GtkWindow*, gpointer self) { static_cast<ExtensionWorkspaceWindows*>(self)->scheduleChange(); });
        applicationSignals_.emplace_back(application, g_signal_connect(application, "window-added", changed, this));
        applicationSignals_.emplace_back(application, g_signal_connect(application, "window-removed", changed, this));
    }
}

// The waiting idle callback captures this object, so it must not outlive it.
ExtensionWorkspaceWindows::~ExtensionWorkspaceWindows() { pendingChange_.disconnect(); }

// A burst is reported once: if a page changes its address, title and loading flag in one turn, the
// first signal adds the idle callback and the other two return here. Returning false from the
// callback ends it, which lets a later change schedule a new one.
void ExtensionWorkspaceWindows::scheduleChange() {
    if (pendingChange_.connected()) return;
    pendingChange_ = Glib::signal_idle().connect([this] {
        if (changed_) changed_();
        return false;
    });
}

bool ExtensionWorkspaceWindows::hasPrivateAccess(const std::string& recordId) const {
    auto* engine = WebExtensionEngine::shared();
    return engine && engine->hasAccessToPrivateData(recordId);
}

// The result points into windows_, so it holds only until track() next adds or removes an entry.
ExtensionWorkspaceWindows::Window* ExtensionWorkspaceWindows::entryOf(const WorkspaceController& controller) {
    for (auto& window : windows_)
        if (window.controller.lock().get() == &controller) return &window;
    return nullptr;
}

// Drops the entries of closed windows, gives new windows an entry with ids, and returns the open
// browser windows front to back. Known windows keep their ids. App windows and windows that are
// not loaded yet are left out, so extensions do not see them.
std::vector<std::shared_ptr<WorkspaceController>> ExtensionWorkspaceWindows::track() {
    // Closed windows go first, so that a new window at a reused address is not taken for an old one.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [](const Window& window) {
                                      auto controller = window.controller.lock();
                                      // A live pointer is not enough: something may still hold the
                                      // controller after its window has left the open list.
                                      return !controller || std::find(QMWindowController::openWindowControllers().begin(),
                                                                      QMWindowController::openWindowControllers().end(),
                                                                      controller) == QMWindowController::openWindowControllers().end();
                                  }),
                   windows_.end());
    std::vector<std::shared_ptr<WorkspaceController>> open;
    for (const auto& workspace : workspace_windows::open())
        if (!workspace->isApp() && workspace->isWindowLoaded()) open.push_back(workspace);
    // Front to back as the application lists its windows.
    std::vector<std::shared_ptr<WorkspaceController>> ordered;
    // GTK lists the most recently focused window first. The list belongs to the application and
    // must not be freed.
    if (auto* application = g_application_get_default(); application && GTK_IS_APPLICATION(application))
        for (GList* item = gtk_application_get_windows(GTK_APPLICATION(application)); item; item = item->next)
            for (const auto& controller : open)
                if (controller->window().gobj() == static_cast<GtkApplicationWindow*>(item->data)) ordered.push_back(controller);
    // Windows the application does not list go to the end instead of being lost.
    for (const auto& controller : open)
        if (std::find(ordered.begin(), ordered.end(), controller) == ordered.end()) ordered.push_back(controller);

    for (const auto& controller : ordered) {
        if (entryOf(*controller)) continue;
        Window window;
        window.controller = controller;
        // Both ids are taken at once, even if the window has no private tabs yet. With the counter
        // at 7, the ordinary group gets 7, the private group 8, and the next window starts at 9.
        window.ordinaryId = nextWindowId_++;
        window.privateId = nextWindowId_++;
        window.tabs = controller->tabList().observe([this](const TabListChange&) { scheduleChange(); });
        auto* native = controller->window().gobj();
        for (const char* property : kWindowProperties)
            window.signals.emplace_back(native, g_signal_connect_swapped(native, property, G_CALLBACK(+[](gpointer self) {
                                                                              static_cast<ExtensionWorkspaceWindows*>(self)->scheduleChange();
                                                                          }),
                                                                          this));
        windows_.push_back(std::move(window));
    }
    return ordered;
}

// Runs with every snapshot, so a view that already has connections is passed over; otherwise each
// signal would be connected again and again.
void ExtensionWorkspaceWindows::watchTabs(WorkspaceController& controller) {
    for (const auto& tab : controller.tabs()) {
        auto* view = tab->webView().view();
        auto& watched = views_[view];
        auto& connections = watched.signals;
        if (!connections.empty()) continue;
        // A load may have begun before the signals were connected, so the first value comes from
        // WebKit and not from an event.
        watched.loading = webkit_web_view_is_loading(view);
        for (const char* property : kViewProperties)
            connections.emplace_back(view, g_signal_connect_swapped(view, property, G_CALLBACK(+[](gpointer self) {
                                                                        static_cast<ExtensionWorkspaceWindows*>(self)->scheduleChange();
                                                                    }),
                                                                    this));
        connections.emplace_back(view, g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                                                            static_cast<ExtensionWorkspaceWindows*>(self)->loadChanged(view, event);
                                                        }),
                                                        this));
        transitions_.watch(view);
    }
}

// Follows one view's load from start to finish. A failed load also ends with the finished event,
// so the loading flag does not stay set.
void ExtensionWorkspaceWindows::loadChanged(WebKitWebView* view, WebKitLoadEvent event) {
    const auto watched = views_.find(view);
    if (watched == views_.end()) return;
    auto& state = watched->second;
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        state.committedUri = uri ? uri : "";
    } else if (event == WEBKIT_LOAD_FINISHED) {
        state.loading = false;
        scheduleChange();
    } else if (event == WEBKIT_LOAD_STARTED) {
        state.loading = true;
        // The count reveals a load that began and ended between two snapshots: loading is false in
        // both, but the count has gone from 3 to 4.
        ++state.loadsStarted;
        // At this point committedUri is still the page being left, because the new load has not
        // committed yet.
        state.transitionType = transitions_.takeTransition(view, state.committedUri);
        scheduleChange();
    }
}

// Reads all windows and tabs in one pass. A waiting change report is dropped first, since this
// reading already covers it. Without an engine the result is empty and nothing is tracked.
ExtensionBrowserSnapshot ExtensionWorkspaceWindows::snapshot() {
    pendingChange_.disconnect();
    ExtensionBrowserSnapshot snapshot;
    auto* engine = WebExtensionEngine::shared();
    if (!engine) return snapshot;
    std::set<WebKitWebView*> seen;
    for (const auto& controller : track()) {
        auto* entry = entryOf(*controller);
        watchTabs(*controller);
        auto& native = controller->window();
        const auto* selected = controller->selectedTab();
        std::string state = "normal";
        // The order decides when several states hold: a maximized window that is minimized reports
        // "minimized". Both privacy groups share the state of their one real window.
        if (isMinimized(native)) state = "minimized";
        else if (native.is_fullscreen()) state = "fullscreen";
        else if (native.is_maximized()) state = "maximized";
        // One pass for the ordinary tabs and one for the private ones, each building its own
        // extension window with its own id.
        for (const bool incognito : {false, true}) {
            ExtensionWindowState window;
            window.id = incognito ? entry->privateId : entry->ordinaryId;
            window.incognito = incognito;
            window.popup = controller->isPopup();
            window.alwaysOnTop = controller->windowMenu().isAlwaysOnTop();
            window.state = state;
            // A window that has not been laid out has width 0, so its default size is reported
            // instead.
            window.width = native.get_width() > 0 ? native.get_width() : native.property_default_width().get_value();
            window.height = native.get_height() > 0 ? native.get_height() : native.property_default_height().get_value();
            // Counts only this group's tabs that have an engine id. For the tabs A, P, B with P
            // private, A and B get 0 and 1, and P gets 0 in its own window.
            std::size_t index = 0;
            for (const auto& tab : controller->tabs()) {
                if (tab->isPrivate() != incognito) continue;
                auto* view = tab->webView().view();
                const auto id = engine->tabIdOf(view);
                if (!id) continue;  // not handed to the engine yet
                seen.insert(view);
                ExtensionTabState state;
                state.id = *id;
                state.windowId = window.id;
                state.index = index++;
                state.url = tab->url().value_or(tab->webView().uri().value_or(std::string()));
                state.title = tab->title();
                state.favIconUrl = faviconURL(*tab);
                state.active = tab.get() == selected;
                state.pinned = tab->isPinned();
                state.audible = tab->isPlayingAudio;
                state.muted = tab->mutesAudio;
                const auto& watched = views_[view];
                // Loading as the load events tell it, so that the load's start and how it began are seen
                // together; WebKit's own flag may turn ahead of them.
                state.loading = watched.loading && webkit_web_view_is_loading(view);
                state.loadsStarted = watched.loadsStarted;
                state.transitionType = watched.transitionType;
                state.incognito = incognito;
                snapshot.tabs.push_back(std::move(state));
            }
            // An extension window exists while it has tabs; the key window's selected tab says which group has focus.
            if (index == 0) continue;
            // Only the group that holds the selected tab can have focus, so the two halves of one
            // window are never focused together.
            window.focused = native.is_active() && selected && selected->isPrivate() == incognito;
            if (window.focused) snapshot.focusedWindowId = window.id;
            snapshot.windows.push_back(window);
        }
    }
    // Forgets views that this pass did not report, so that a later view at the same address starts
    // afresh. A view without an engine id is dropped as well, and watchTabs() adds it again at the
    // next snapshot.
    for (auto it = views_.begin(); it != views_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        transitions_.viewGone(it->first);
        it = views_.erase(it);
    }
    // The last focused window stays known while another application is in front: if window 7 loses
    // focus, focusedWindowId is empty and lastFocusedWindowId is still 7. It is forgotten once
    // window 7 is no longer in the snapshot.
    if (snapshot.focusedWindowId) lastFocused_ = snapshot.focusedWindowId;
    if (lastFocused_ && !snapshot.window(*lastFocused_)) lastFocused_.reset();
    snapshot.lastFocusedWindowId = lastFocused_;
    return snapshot;
}

// Goes from the id to the engine's view and from there to the tab that shows it. The result holds
// the controller as a shared pointer, which keeps it alive while the caller uses the plain tab
// pointer. An unknown id, or a tab outside the tracked windows, gives an empty result.
ExtensionWorkspaceWindows::Located ExtensionWorkspaceWindows::locateTab(std::int64_t tabId) {
    auto* engine = WebExtensionEngine::shared();
    auto* view = engine ? engine->tabView(tabId) : nullptr;
    if (!view) return {};
    for (const auto& controller : track())
        for (const auto& tab : controller->tabs())
            if (tab->webView().view() == view) return {controller, tab.get()};
    return {};
}

// The flag is true when the id names the private group. An id is found even while its group has no
// tabs and is therefore absent from the snapshot.
std::optional<std::pair<std::shared_ptr<WorkspaceController>, bool>> ExtensionWorkspaceWindows::locateWindow(std::int64_t windowId) {
    track();
    for (const auto& window : windows_) {
        auto controller = window.controller.lock();
        if (!controller) continue;
        if (window.ordinaryId == windowId) return std::pair{controller, false};
        if (window.privateId == windowId) return std::pair{controller, true};
    }
    return std::nullopt;
}

Result<std::int64_t> ExtensionWorkspaceWindows::createTab(const ExtensionNewTab& request) {
    auto target = locateWindow(request.windowId);
    auto* engine = WebExtensionEngine::shared();
    if (!target || !engine) return failure("No browser window is available to create a tab.");
    auto& [controller, incognito] = *target;
    // The new tab shares the data of its group's tabs and goes among them.
    std::vector<WorkspaceTab*> group;
    for (const auto& tab : controller->tabs())
        if (tab->isPrivate() == incognito) group.push_back(tab.get());
    auto* tab = controller->openBackgroundTab(request.url, incognito, group.empty() ? nullptr : group.front());
    if (!tab) return failure("The browser could not create the requested tab.");
    // The requested index counts within the group, while moveTab() takes a place in the whole
    // list. With A, P, B and P private, index 1 means B, whose place in the full list is then
    // looked up. An index past the group's end leaves the tab where it was opened.
    if (request.index && *request.index < group.size()) controller->moveTab(tab->id, static_cast<long>(controller->tabList().indexOf(*group[*request.index])));
    if (request.muted && !tab->mutesAudio) controller->media().toggleMute(tab->id);
    if (request.active) controller->selectTab(*tab);
    engine->expectOwnPage(tab->webView().view(), request.url);
    const auto id = engine->tabIdOf(tab->webView().view());
    if (!id) return failure("The browser could not create the requested tab.");
    return *id;
}

Status ExtensionWorkspaceWindows::updateTab(std::int64_t tabId, const ExtensionTabUpdate& update) {
    auto located = locateTab(tabId);
    if (!located.tab) return noTab(tabId);
    auto& controller = *located.controller;
    auto* tab = located.tab;
    // The id is copied so that the later steps can look the tab up again instead of relying on the
    // pointer after the load and mute calls.
    const std::string id = tab->id;
    if (update.url) {
        tab->address = *update.url;
        if (auto* engine = WebExtensionEngine::shared()) engine->expectOwnPage(tab->webView().view(), *update.url);
        webkit_web_view_load_uri(tab->webView().view(), update.url->c_str());
    }
    // Muting is offered only as a toggle, so it runs just when the wanted value differs; asking to
    // mute a muted tab would otherwise unmute it.
    if (update.muted && *update.muted != tab->mutesAudio) controller.media().toggleMute(id);
    // Only a request to activate has an effect; a false value leaves the selection alone.
    if (update.active && *update.active && controller.tab(id)) controller.selectTab(*controller.tab(id));
    return success();
}

Status ExtensionWorkspaceWindows::removeTab(std::int64_t tabId) {
    auto located = locateTab(tabId);
    if (!located.tab) return noTab(tabId);
    located.controller->closeTab(located.tab->id);
    return success();
}

Status ExtensionWorkspaceWindows::reloadTab(std::int64_t tabId, bool bypassCache) {
    auto located = locateTab(tabId);
    if (!located.tab) return noTab(tabId);
    if (bypassCache) webkit_web_view_reload_bypass_cache(located.tab->webView().view());
    else located.controller->pageActions().reloadTab(located.tab->id);
    return success();
}

Result<std::int64_t> ExtensionWorkspaceWindows::createWindow(const ExtensionNewWindow& request) {
    std::shared_ptr<WorkspaceController> controller;
    if (request.popup) {
        // Made as the browser makes a page's popup window, so that it is wired the same way.
        auto front = workspace_windows::frontmostBrowserWindow();
        // The front window may be missing, have no factory set, or return nothing. In each case
        // the popup is created directly below.
        controller = front && front->makeNewWindow ? front->makeNewWindow(true, std::nullopt) : nullptr;
        if (!controller) controller = WorkspaceController::create(true);
        if (controller) {
            controller->registerAsOpen();
            controller->showWindow();
        }
    } else {
        controller = workspace_windows::makeNewBrowserWindow();
    }
    if (!controller) return failure("The browser could not open a window.");
    if (!request.url.empty()) {
        controller->open(request.url);
        auto* engine = WebExtensionEngine::shared();
        // The engine is told about the address only when opening it left a selected tab.
        if (auto* tab = controller->selectedTab(); tab && engine) engine->expectOwnPage(tab->webView().view(), request.url);
    } else if (controller->tabs().empty()) controller->newBrowserTab(false);
    auto& native = controller->window();
    // This desktop places windows itself: of a requested frame only the size counts, clamped as a page's.
    if (request.width && request.height) {
        // NaN marks the position as not requested, so only the width and height carry a value.
        constexpr double unset = std::numeric_limits<double>::quiet_NaN();
        const auto frame = requestedWindowFrame({0, 0, static_cast<double>(native.property_default_width().get_value()),
                                                 static_cast<double>(native.property_default_height().get_value())},
                                                {unset, unset, static_cast<double>(*request.width), static_cast<double>(*request.height)});
        native.set_default_size(static_cast<int>(frame.width), static_cast<int>(frame.height));
    }
    if (request.state == "maximized") native.maximize();
    else if (request.state == "fullscreen") native.fullscreen();
    else if (request.state == "minimized") native.minimize();
    if (request.focused) native.present();
    // The new window has no entry until it is tracked, and its ids are made there. A window that
    // track() leaves out has no id to return and is reported as a failure.
    track();
    auto* entry = entryOf(*controller);
    if (!entry) return failure("The browser could not open a window.");
    return entry->ordinaryId;
}

// Both privacy groups share one real window, so a change asked for one id shows in the other as
// well. A missing side keeps its default size: a width of 800 on a 1000 by 700 window asks for 800
// by 700.
Status ExtensionWorkspaceWindows::updateWindow(std::int64_t windowId, const ExtensionWindowUpdate& update) {
    auto target = locateWindow(windowId);
    if (!target) return noWindow(windowId);
    auto& native = target->first->window();
    if (update.width || update.height)
        native.set_default_size(update.width.value_or(native.property_default_width().get_value()), update.height.value_or(native.property_default_height().get_value()));
    if (update.state) {
        // Full screen is left first, so that the state asked for can take its place. A value other
        // than the three named ones ends maximizing.
        if (*update.state != "fullscreen" && native.is_fullscreen()) native.unfullscreen();
        if (*update.state == "maximized") native.maximize();
        else if (*update.state == "fullscreen") native.fullscreen();
        else if (*update.state == "minimized") native.minimize();
        else if (native.is_maximized()) native.unmaximize();
    }
    if (update.focused && *update.focused) {
        // A minimized window is brought back before it is shown in front.
        native.unminimize();
        target->first->showWindow();
    }
    return success();
}

Status ExtensionWorkspaceWindows::removeWindow(std::int64_t windowId) {
    auto target = locateWindow(windowId);
    if (!target) return noWindow(windowId);
    auto& [controller, incognito] = *target;
    // The ids are collected before anything closes, because closing a tab changes the list being
    // walked. With two ordinary tabs and one private tab, removing the ordinary window closes two
    // tabs and leaves the real window open.
    std::vector<std::string> group, others;
    for (const auto& tab : controller->tabs()) (tab->isPrivate() == incognito ? group : others).push_back(tab->id);
    // The other privacy's tabs keep the browser window open.
    if (others.empty()) controller->window().close();
    else
        for (const auto& id : group) controller->closeTab(id);
    return success();
}

// Runs the source as the body of an async function, so its return statement provides the result
// and a returned promise is awaited. The unnamed flag has no effect here. The reply is called once
// on each path.
void ExtensionWorkspaceWindows::executeInTab(const std::string& recordId, std::int64_t tabId, const std::string& source, bool,
                                             ExtensionScriptReply reply) {
    auto* engine = WebExtensionEngine::shared();
    auto* view = engine ? engine->tabView(tabId) : nullptr;
    if (!view) return reply(noTab(tabId));
    const auto world = engine->contentWorldName(recordId);
    // The bridge goes in front of the source, so that what it sets up is there when the
    // extension's own code starts.
    const auto body = engine->injectionBridge(recordId) + source;
    auto* call = new ScriptCall{std::move(reply)};
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, world.c_str(), nullptr, nullptr,
        +[](GObject* object, GAsyncResult* result, gpointer data) {
            // Taking ownership here frees the call on the error return as well as at the end.
            std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
            GError* error = nullptr;
            auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
            if (!value) {
                const std::string message = error ? error->message : "The script could not run.";
                g_clear_error(&error);
                return call->reply(failure(message));
            }
            nlohmann::json answer;
            if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                if (char* text = jsc_value_to_json(value, 0)) {
                    // With exceptions off, unreadable text gives a discarded value, which becomes
                    // null, and nothing is thrown through WebKit's C code.
                    answer = nlohmann::json::parse(text, nullptr, false);
                    if (answer.is_discarded()) answer = nullptr;
                    g_free(text);
                }
            }
            g_object_unref(value);
            // The script runs in the main frame, so the answer is a list with the single frame 0.
            // A script that returns 5 gives one entry with frameId 0 and result 5; undefined gives
            // a null result.
            call->reply(nlohmann::json::array({{{"frameId", 0}, {"result", answer}}}));
        },
        call);
}

void ExtensionWorkspaceWindows::sendToTab(const std::string& recordId, std::int64_t tabId, std::optional<std::int64_t> frameId,
                                          const nlohmann::json& message, const nlohmann::json& sender, ExtensionScriptReply reply) {
    auto* engine = WebExtensionEngine::shared();
    // Without an engine there is no one to deliver the message, so the sender gets an error at
    // once instead of waiting for a reply.
    if (!engine) return reply(failure("Could not establish connection. Receiving end does not exist."));
    engine->sendToTab(recordId, tabId, frameId, message, sender, std::move(reply));
}

}  // namespace quenmar
