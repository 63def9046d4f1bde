/*
 * Takes password popups through two stages, both keyed by extension record: requests_ waits for a
 * field's rectangle, popups_ holds the panels. request() looks up the rectangle and hands over to
 * present(), which can also be called alone and then does the lookup itself; both end in show(),
 * which uses up the request and builds the panel. Lookups answer later, so the conditions are
 * tested again on arrival. A Navigation shared by request, callback and popup records whether the
 * page changed meanwhile.
 */
#include "extensions/engine/gtk/PasswordPopups.h"

#include <jsc/jsc.h>

#include <cstring>
#include <vector>

#include "extensions/ExtensionFailure.h"

namespace quenmar {
namespace {

// The anchor script runs in a script world of its own, so its globals and those of the page do not
// collide, though both see the same document.
constexpr const char* kAnchorWorld = "quenmar-password-anchor";

Error unavailablePage() { return extensionFailure(ExtensionFailureCode::unavailablePage, "Enable this extension before opening its controls."); }

std::optional<std::string> addressOf(WebKitWebView* page) {
    const char* uri = webkit_web_view_get_uri(page);
    return uri ? std::optional<std::string>(uri) : std::nullopt;
}

// The view must be mapped as well as its window visible, since a view can be hidden inside a
// window that is on screen.
bool windowVisible(WebKitWebView* page) {
    auto* root = gtk_widget_get_root(GTK_WIDGET(page));
    return root && GTK_IS_WINDOW(root) && gtk_widget_get_visible(GTK_WIDGET(root)) && gtk_widget_get_mapped(GTK_WIDGET(page));
}

}  // namespace

// Watches one page: its starting to load or changing address marks it changed and closes its panel.
struct PasswordPopups::Navigation {
    WebKitWebView* view = nullptr;  // weak
    // Set once and not reset: after a change, a new request needs a new Navigation.
    bool changed = false;
    // Empty while a request waits, when the flag alone voids it; show() sets it once there is a
    // panel to close.
    std::function<void()> onChange;
    std::vector<SignalConnection> signals;

    explicit Navigation(WebKitWebView* page) : view(page) {
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
        // The property changes at the start and at the end of a load, and only the start counts as
        // a change.
        signals.emplace_back(view, g_signal_connect(view, "notify::is-loading", G_CALLBACK(+[](WebKitWebView* page, GParamSpec*, gpointer data) {
                                                        if (webkit_web_view_is_loading(page)) static_cast<Navigation*>(data)->change();
                                                    }),
                                                    this));
        signals.emplace_back(view, g_signal_connect(view, "notify::uri", G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer data) {
                                                        static_cast<Navigation*>(data)->change();
                                                    }),
                                                    this));
    }
    ~Navigation() {
        signals.clear();
        if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    void change() {
        changed = true;
        // Calls a copy, so the function stays alive even if the call leads to onChange being
        // replaced.
        if (auto close = onChange) close();
    }
};

PasswordPopups::PasswordPopups(Environment environment) : environment_(std::move(environment)) {}

// With the reference cut first, script answers and panel callbacks that arrive later return
// without touching the maps.
PasswordPopups::~PasswordPopups() {
    anchor_.cut();
    requests_.clear();
    popups_.clear();
}

std::shared_ptr<PasswordPopups::Navigation> PasswordPopups::watch(WebKitWebView* page) { return std::make_shared<Navigation>(page); }

void PasswordPopups::request(const std::string& recordId, const std::string& baseURL, const std::string& popupURL,
                             std::optional<PasswordPairingSource> pairing, Done done) {
    auto* page = environment_.currentPage();
    if (!page || webkit_web_view_is_loading(page)) return done(unavailablePage());
    // A popup is already on its way, or already shown on this page.
    if (requests_.count(recordId)) return done(success());
    if (auto it = popups_.find(recordId); it != popups_.end() && it->second.navigation->view == page && it->second.panel->isVisible()) {
        return done(success());
    }
    auto navigation = watch(page);
    // Stored before the lookup starts, so a second call for the same extension finds it and
    // returns success without another lookup.
    requests_[recordId] = Request{page, navigation, std::nullopt, std::move(pairing)};
    findAnchor(page, baseURL, [this, recordId, baseURL, popupURL, page, navigation, done = std::move(done)](std::optional<PasswordAnchorRect> rect) {
        auto it = requests_.find(recordId);
        // The request is recognised by its Navigation, not by the record. If close() dropped it
        // and a new one was made, the old answer finds another Navigation, reports failure and
        // leaves the new request in place.
        const bool stillOurs = it != requests_.end() && it->second.navigation == navigation;
        // The order matters: if the page was destroyed meanwhile, navigation->view is null and
        // differs from `page`, so the chain stops before `page` is used.
        const bool valid = rect && stillOurs && environment_.isActive(recordId) && navigation->view == page && !navigation->changed &&
                           !webkit_web_view_is_loading(page) && environment_.currentPage() == page && environment_.isTab(page) &&
                           environment_.mayShowOn(recordId, page);
        if (!valid) {
            if (stillOurs) requests_.erase(it);
            return done(unavailablePage());
        }
        // The stored rectangle is what lets present() go straight to show() without a second
        // lookup.
        it->second.anchor = rect;
        present(recordId, baseURL, popupURL, done);
    });
}

void PasswordPopups::present(const std::string& recordId, const std::string& baseURL, const std::string& popupURL, Done done) {
    std::optional<Request> pending;
    // A copy, because refuse() erases the entry and the code below replaces it.
    if (auto it = requests_.find(recordId); it != requests_.end()) pending = it->second;
    const auto refuse = [this, recordId, &done] {
        requests_.erase(recordId);
        done(unavailablePage());
    };
    auto* page = environment_.currentPage();
    if (!environment_.isActive(recordId) || !page || webkit_web_view_is_loading(page) || !windowVisible(page) || !environment_.mayShowOn(recordId, page)) {
        return refuse();
    }
    // A request made on another tab, or before the page changed, is refused instead of being moved
    // to whatever field has the focus now.
    if (pending && (pending->navigation->view != page || pending->navigation->changed)) return refuse();
    // Taken before the lookup, so show() can compare it with the address at that time.
    const auto address = addressOf(page);
    auto navigation = pending ? pending->navigation : watch(page);
    const auto pairing = pending ? pending->pairing : std::nullopt;
    // Creates the entry when present() was called without a request; show() treats a missing entry
    // as cancelled.
    requests_[recordId] = Request{page, navigation, pending ? pending->anchor : std::nullopt, pairing};
    if (pending && pending->anchor) return show(recordId, popupURL, page, address, *pending->anchor, std::move(done));
    findAnchor(page, baseURL, [this, recordId, popupURL, page, address, navigation, done = std::move(done)](std::optional<PasswordAnchorRect> rect) {
        auto it = requests_.find(recordId);
        // Erases only the entry of this lookup; one with another Navigation belongs to a later
        // request.
        if (it == requests_.end() || it->second.navigation != navigation || !rect) {
            if (it != requests_.end() && it->second.navigation == navigation) requests_.erase(it);
            return done(unavailablePage());
        }
        show(recordId, popupURL, page, address, *rect, done);
    });
}

void PasswordPopups::show(const std::string& recordId, const std::string& popupURL, WebKitWebView* page, std::optional<std::string> address,
                          PasswordAnchorRect anchor, Done done) {
    auto it = requests_.find(recordId);
    if (it == requests_.end()) return done(unavailablePage());
    auto navigation = it->second.navigation;
    const auto pairing = it->second.pairing;
    const bool valid = environment_.isActive(recordId) && navigation->view == page && !navigation->changed && !webkit_web_view_is_loading(page) &&
                       environment_.currentPage() == page && environment_.isTab(page) && addressOf(page) == address && windowVisible(page) &&
                       environment_.mayShowOn(recordId, page);
    // Navigation and pairing are copied out first. Erasing before the verdict keeps a refused
    // request from staying behind, where it would make request() answer success for a popup that
    // never comes.
    requests_.erase(it);
    if (!valid) return done(unavailablePage());
    // At most one password panel in the whole browser.
    closeAll();
    auto view = environment_.makeView(recordId);
    if (!view) return done(unavailablePage());
    auto panel = std::make_unique<PasswordAutoFillPanel>(std::move(view), page, anchor, [this, ref = anchor_.ref(), recordId] {
        if (!ref) return;
        // Only the panel that closed: a newer one may stand under the same extension by now.
        if (auto found = popups_.find(recordId); found != popups_.end() && found->second.panel->isClosed()) popups_.erase(found);
    });
    auto* shown = panel.get();
    navigation->onChange = [shown] { shown->close(); };
    // A panel just closed by closeAll() may still stand under this record until its idle callback;
    // the assignment destroys it.
    popups_[recordId] = Popup{page, std::move(panel), navigation, pairing};
    // Runs after the entry is stored, as it may close the panel at once. The close callback comes
    // on a later turn, so `shown` can still be asked below.
    shown->show(popupURL);
    done(shown->isClosed() ? Status(unavailablePage()) : Status(success()));
}

// The Call travels through the C callback as a raw pointer and is taken back into a unique_ptr
// there, which frees it on each path. `done` is not called when the owner has gone by then.
void PasswordPopups::findAnchor(WebKitWebView* page, const std::string& baseURL, std::function<void(std::optional<PasswordAnchorRect>)> done) {
    struct Call {
        WeakRef<PasswordPopups> owner;
        std::function<void(std::optional<PasswordAnchorRect>)> done;
    };
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // Entries of the dictionary become named arguments, so the script reads this one as the
    // variable extensionBaseURL.
    g_variant_dict_insert(&arguments, "extensionBaseURL", "s", baseURL.c_str());
    auto* call = new Call{anchor_.ref(), std::move(done)};
    webkit_web_view_call_async_javascript_function(
        page, passwordFieldAnchorScript(), -1, g_variant_dict_end(&arguments), kAnchorWorld, nullptr, nullptr,
        +[](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
            g_clear_error(&error);
            nlohmann::json answer;
            if (value) {
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                    if (char* text = jsc_value_to_json(value, 0)) {
                        // Parsing without exceptions yields a discarded value for bad text, as
                        // nothing may be thrown through the C caller. After a script error,
                        // undefined or null, `answer` stays JSON null.
                        answer = nlohmann::json::parse(text, nullptr, false);
                        g_free(text);
                    }
                }
                g_object_unref(value);
            }
            if (!call->owner) return;
            auto* view = GTK_WIDGET(object);
            call->done(passwordFieldAnchor(answer, gtk_widget_get_width(view), gtk_widget_get_height(view)));
        },
        call);
}

// The pointer leads into popups_ and holds only until that entry is erased or replaced, so callers
// use it at once.
PasswordPopups::Popup* PasswordPopups::visiblePopupOnCurrentPage(const std::string& recordId) {
    auto it = popups_.find(recordId);
    auto* page = environment_.currentPage();
    if (it == popups_.end() || !page || webkit_web_view_is_loading(page)) return nullptr;
    auto& popup = it->second;
    if (popup.navigation->view != page || !popup.panel->isVisible() || popup.navigation->changed) return nullptr;
    if (!environment_.mayShowOn(recordId, page) || !windowVisible(page)) return nullptr;
    return &popup;
}

bool PasswordPopups::isVisible(const std::string& recordId) const {
    auto it = popups_.find(recordId);
    return it != popups_.end() && it->second.panel->isVisible();
}

nlohmann::json PasswordPopups::prepareFieldFocus(const std::string& recordId) {
    auto* popup = visiblePopupOnCurrentPage(recordId);
    // Pairing is tested before focusSource(), so the keyboard does not move when there is nothing
    // to return.
    if (!popup || !popup->pairing || !popup->panel->focusSource()) return false;
    return {{"frameId", popup->pairing->frameID}, {"token", popup->pairing->token}};
}

bool PasswordPopups::restorePopupFocus(const std::string& recordId) {
    auto* popup = visiblePopupOnCurrentPage(recordId);
    return popup && popup->panel->focusPopup();
}

// Erasing the request also cancels a lookup under way: its callback no longer finds its Navigation
// and reports failure. The panel's entry stays until its close callback runs.
void PasswordPopups::close(const std::string& recordId) {
    requests_.erase(recordId);
    if (auto it = popups_.find(recordId); it != popups_.end()) it->second.panel->close();
}

// Closing inside the loop does not disturb the iteration, because entries are erased only from a
// later idle callback. Waiting requests are left alone.
void PasswordPopups::closeAll() {
    for (auto& [id, popup] : popups_) popup.panel->close();
}

// Goes by the Navigation's weak view, since the plain `source` pointers are not cleared when a
// page is destroyed. A request whose page has gone is dropped too.
void PasswordPopups::closeWhereNotAllowed(const std::string& recordId) {
    if (auto it = popups_.find(recordId); it != popups_.end() && it->second.navigation->view &&
                                          !environment_.mayShowOn(recordId, it->second.navigation->view)) {
        it->second.panel->close();
    }
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (it->first == recordId && (!it->second.navigation->view || !environment_.mayShowOn(recordId, it->second.navigation->view))) {
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
}

// A closed panel can remain in the map until its idle callback, hence the isClosed() test.
PasswordAutoFillPanel* PasswordPopups::panel(const std::string& recordId) const {
    auto it = popups_.find(recordId);
    return it != popups_.end() && !it->second.panel->isClosed() ? it->second.panel.get() : nullptr;
}

}  // namespace quenmar
