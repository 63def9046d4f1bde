/*
 * Connects one web view to the extension manager so that store pages can offer an install button.
 * The constructor adds a script and a message handler in a script world of their own. Changes of
 * the view's address or of the manager then run update(), which works out the identifier on show,
 * sends state to the page and calls onChange. Page messages go through handle(), which may start
 * install(); finishInstallation() clears the local install mark and updates again. disconnect()
 * ends all this once, and the destructor relies on it.
 */
#include "extensions/store/gtk/BrowserExtensionStore.h"

#include <gtkmm.h>

#include "extensions/ExtensionFailure.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "base/Resources.h"

namespace quenmar {
namespace {

std::string randomUUID() {
    gchar* text = g_uuid_string_random();
    std::string uuid = text;
    g_free(text);
    return uuid;
}

const std::string& scriptBody() {
    // Loaded on first use and shared by later stores; a missing resource gives an empty body.
    static const std::string body = resourceText("scripts/extension-store.js").value_or("");
    return body;
}

std::optional<std::string> currentURI(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // A view with an empty address is treated like one with none.
    if (!uri || !*uri) return std::nullopt;
    return std::string(uri);
}

std::optional<std::string> hostOf(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    gchar* host = nullptr;
    g_uri_split(address->c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, &host, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::optional<std::string> result;
    if (host) result = std::string(host);
    g_free(host);
    return result;
}

}  // namespace

BrowserExtensionStore::BrowserExtensionStore(WebKitWebView* webView, BrowserExtensions& manager, ChromeWebStorePageOrigin origin,
                                             NotificationCenter& center)
    : manager_(manager),
      origin_(std::move(origin)),
      token_(randomUUID()),
      contentWorld_("QuenmarExtensionStore." + randomUUID()) {
    g_weak_ref_init(&webView_, webView);
    // Inert until the first update confirms availability.
    auto initial = installState();
    initial.available = false;
    source_ = chromeWebStorePageScript(token_, chromeWebStorePageState(initial), origin_, scriptBody());

    // Holds its own reference, so disconnect() can still remove the handler and the script after
    // the view is gone.
    contentManager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(webView)));
    // The handler and its signal are in place before the script is added, so the script's first
    // message finds a receiver.
    webkit_user_content_manager_register_script_message_handler(contentManager_, kHandlerName, contentWorld_.c_str());
    messageSignal_ = g_signal_connect(contentManager_, (std::string("script-message-received::") + kHandlerName).c_str(), G_CALLBACK(received), this);
    script_ = webkit_user_script_new_for_world(source_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                               contentWorld_.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, script_);

    changes_ = center.addObserver(BrowserExtensions::kDidChangeNotification, [this](const Notification&) { update(); }, &manager_);
    uriSignal_ = g_signal_connect(webView, "notify::uri", G_CALLBACK(uriChanged), this);
    update();
}

BrowserExtensionStore::~BrowserExtensionStore() {
    // Goes first because it still uses the weak reference, the content manager and script_.
    // Cutting the anchor next keeps callbacks already queued from reaching a deleted store.
    disconnect();
    anchor_.cut();
    g_weak_ref_clear(&webView_);
    g_clear_object(&contentManager_);
    webkit_user_script_unref(script_);
}

// Returns a new reference, or null once the view is gone; the caller must unref it.
WebKitWebView* BrowserExtensionStore::webView() const {
    return static_cast<WebKitWebView*>(g_weak_ref_get(const_cast<GWeakRef*>(&webView_)));
}

Gtk::Window* BrowserExtensionStore::window() const {
    WebKitWebView* view = webView();
    if (!view) return nullptr;
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    // Gives back only the reference webView() took; the window returned is borrowed, not owned.
    g_object_unref(view);
    return root && GTK_IS_WINDOW(root) ? Glib::wrap(GTK_WINDOW(root)) : nullptr;
}

ChromeWebStoreInstallState BrowserExtensionStore::installState() const {
    ChromeWebStoreInstallState state;
    state.available = manager_.runtimeEnabled();
    state.installed = manager_.installedStoreIdentifiers();
    state.installing = manager_.installingChromeWebStoreIDs();
    state.managerInstalling = manager_.isInstalling();
    state.localInstallingID = localInstallingID_;
    return state;
}

std::string BrowserExtensionStore::buttonTitle() const {
    return QM_TR(chromeWebStoreButtonTitle(installState(), extensionIdentifier_), "Chrome Web Store install button");
}

bool BrowserExtensionStore::isButtonEnabled() const {
    return !disconnected_ && chromeWebStoreButtonEnabled(installState(), extensionIdentifier_);
}

void BrowserExtensionStore::uriChanged(GObject*, GParamSpec*, gpointer self) {
    // The address is read when the idle callback runs, not during the notification. Two quick
    // changes queue two updates, and both see the latest address.
    Glib::signal_idle().connect_once(static_cast<BrowserExtensionStore*>(self)->anchor_.ref().bind([](BrowserExtensionStore& store) { store.update(); }));
}

void BrowserExtensionStore::evaluate(const std::string& script) {
    WebKitWebView* view = webView();
    if (!view) return;
    // Runs in the world the injected script lives in. Without a callback, neither a result nor an
    // error comes back.
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, contentWorld_.c_str(), nullptr, nullptr, nullptr, nullptr);
    g_object_unref(view);
}

void BrowserExtensionStore::update() {
    if (disconnected_) return;
    WebKitWebView* view = webView();
    if (!view) return;
    const auto address = currentURI(view);
    g_object_unref(view);
    const auto identifier = address ? chromeWebStorePageIdentifier(*address, origin_) : std::nullopt;
    // A placement belongs to one identifier on one host: moving from item a to item b clears it,
    // while an address change that leaves both alone keeps it.
    if (identifier != extensionIdentifier_ || hostOf(documentURL_) != hostOf(address)) isButtonPlaced_ = false;
    documentURL_ = address;
    extensionIdentifier_ = identifier;
    if (address && isChromeWebStorePage(*address, origin_)) {
        const auto state = chromeWebStorePageState(installState());
        // Stays null when the state cannot be encoded, for instance because of invalid UTF-8.
        std::string json = "null";
        try {
            json = state.dump();
        } catch (const nlohmann::json::exception&) {
        }
        // The optional call does nothing in a document where the script has not set up its object;
        // a later ready message causes another update.
        evaluate("window.__quenmarExtensionStore?.update(" + json + "); undefined");
    }
    // Called even when nothing changed and on pages outside the store, so listeners should compare
    // for themselves if that matters.
    if (onChange) onChange();
}

void BrowserExtensionStore::received(WebKitUserContentManager*, JSCValue* value, gpointer self) {
    static_cast<BrowserExtensionStore*>(self)->handle(value);
}

void BrowserExtensionStore::handle(JSCValue* value) {
    if (disconnected_) return;
    WebKitWebView* view = webView();
    if (!view) return;
    const auto address = currentURI(view);
    g_object_unref(view);
    // Only our world can post here (the handler exists nowhere else); the view must still show the store.
    if (!address || !isChromeWebStorePage(*address, origin_)) return;
    gchar* json = jsc_value_to_json(value, 0);
    if (!json) return;
    const auto body = nlohmann::json::parse(json, nullptr, false);
    g_free(json);
    const auto message = parseChromeWebStoreMessage(body, token_);
    if (!message) return;
    if (message->action == ChromeWebStoreMessage::Action::ready) {
        // A script that has just reported ready has no placed button yet; update() replaces the
        // unavailable state written into its source.
        isButtonPlaced_ = false;
        update();
        return;
    }
    // Taken from the address, because extensionIdentifier_ can lag until the idle update runs. A
    // message about an item the view no longer shows is dropped.
    const auto identifier = chromeWebStorePageIdentifier(*address, origin_);
    if (!identifier || message->identifier != identifier) return;
    if (message->action == ChromeWebStoreMessage::Action::install) {
        install();
        return;
    }
    // Stored now so that an update still queued keeps the placement: after a move from a to b, a
    // placement for b sets b here, and the later update sees no change of identifier.
    extensionIdentifier_ = identifier;
    isButtonPlaced_ = message->placed;
    if (onChange) onChange();
}

void BrowserExtensionStore::install() {
    // Brings the identifier up to date, so the checks below judge the page on show now.
    update();
    if (disconnected_ || !manager_.runtimeEnabled() || !extensionIdentifier_ || manager_.isInstalling() || localInstallingID_ ||
        manager_.installedStoreIdentifiers().count(*extensionIdentifier_)) {
        return;
    }
    WebKitWebView* view = webView();
    if (!view) return;
    const auto address = currentURI(view);
    g_object_unref(view);
    const auto identifier = address ? chromeWebStorePageIdentifier(*address, origin_) : std::nullopt;
    if (!identifier) return;

    if (onWillPresentInstall) onWillPresentInstall();
    // Set before the manager is called: the page shows the item as busy, and a second click is
    // refused by the check above until finishInstallation() clears the mark.
    localInstallingID_ = identifier;
    update();
    auto alive = anchor_.ref();
    // May run after this method has returned, so it reaches the store through the anchor and gives
    // no window once the store is gone or disconnected.
    auto approveWindow = [alive]() -> const void* {
        auto* store = alive.get();
        if (!store || store->disconnected_) return nullptr;
        if (store->onWillPresentInstall) store->onWillPresentInstall();
        return store->window();
    };
    // The manager accepts the store's own detail links; a store served elsewhere maps onto them.
    installation_ = manager_.installFromChromeWebStore(chromeWebStoreDetailLink(*identifier), nullptr, approveWindow, alive.bind([](BrowserExtensionStore& store, Status status) { store.finishInstallation(status); }));
}

void BrowserExtensionStore::finishInstallation(const Status& status) {
    // Cancellation shows either as the error code or on the installation handle, whose error may
    // then carry another code. Neither case raises an alert.
    const bool cancelled = !status.ok() && (status.error().code == static_cast<int>(ExtensionFailureCode::cancelled) ||
                                            (installation_ && installation_->isCancelled()));
    if (!status.ok() && !cancelled && !disconnected_) {
        AlertRequest alert;
        alert.title = status.error().message;
        alert.style = AlertStyle::warning;
        Gtk::Window* parent = window();
        // A hidden window is not used as parent; the alert then stands on its own.
        alert.parent = parent && parent->get_visible() ? parent : nullptr;
        Dialogs::shared().showAlert(alert, [](int) {});
    }
    // Cleared before update(), so the state sent to the page no longer counts this install as busy
    // or blocking.
    localInstallingID_.reset();
    installation_.reset();
    update();
}

void BrowserExtensionStore::disconnect() {
    if (disconnected_) return;
    // Set before the cancel, so a finish that it causes shows no alert and its update() returns at
    // once.
    disconnected_ = true;
    if (installation_) installation_->cancel();
    changes_.reset();
    if (WebKitWebView* view = webView()) {
        if (uriSignal_) g_signal_handler_disconnect(view, uriSignal_);
        webkit_web_view_evaluate_javascript(view, "window.__quenmarExtensionStore?.dispose(); undefined", -1, contentWorld_.c_str(), nullptr, nullptr,
                                            nullptr, nullptr);
        g_object_unref(view);
    }
    uriSignal_ = 0;
    if (contentManager_) {
        if (messageSignal_) g_signal_handler_disconnect(contentManager_, messageSignal_);
        // Undoes the registration under the same name and world the constructor used.
        webkit_user_content_manager_unregister_script_message_handler(contentManager_, kHandlerName, contentWorld_.c_str());
        // Only this store's script goes; other features' scripts stay.
        webkit_user_content_manager_remove_script(contentManager_, script_);
    }
    messageSignal_ = 0;
    // Dropped so that nothing is reported after the disconnect and whatever the callbacks captured
    // is released.
    onChange = nullptr;
    onWillPresentInstall = nullptr;
}

}  // namespace quenmar
