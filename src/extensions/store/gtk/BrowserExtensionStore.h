#pragma once
// The browser's own install button on the store's detail pages of one tab: injects the store page script
// into its own script world, keeps it told of the installation state, takes its trusted clicks and runs
// the installation through the extension manager. WebKitGTK does not say which frame or world sent a
// message, so only our world can see the handler, every message carries a token made for this view, and
// the view must be showing a store page.
#include "foundation/WeakReference.h"
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extensions/BrowserExtensions.h"
#include "extensions/store/ChromeWebStorePage.h"
#include "foundation/NotificationCenter.h"

namespace Gtk {
class Window;
}

namespace quenmar {

class BrowserExtensionStore {
public:
    static constexpr const char* kHandlerName = "quenmarExtensionStore";

    BrowserExtensionStore(WebKitWebView* webView, BrowserExtensions& manager, ChromeWebStorePageOrigin origin,
                          NotificationCenter& center = NotificationCenter::defaultCenter());
    ~BrowserExtensionStore();
    BrowserExtensionStore(const BrowserExtensionStore&) = delete;
    BrowserExtensionStore& operator=(const BrowserExtensionStore&) = delete;

    // After every update and placement report: the owner refreshes its own button.
    std::function<void()> onChange;
    // Before an installation starts and when the manager asks for a window.
    std::function<void()> onWillPresentInstall;

    const std::optional<std::string>& extensionIdentifier() const { return extensionIdentifier_; }
    bool isButtonPlaced() const { return isButtonPlaced_; }
    std::string buttonTitle() const;
    bool isButtonEnabled() const;
    const std::string& contentWorld() const { return contentWorld_; }

    void update();
    void install();
    // Detaches for good: the page gets the store's own button back; other user scripts stay.
    void disconnect();

private:
    static void received(WebKitUserContentManager* manager, JSCValue* value, gpointer self);
    static void uriChanged(GObject* view, GParamSpec*, gpointer self);
    void handle(JSCValue* value);
    ChromeWebStoreInstallState installState() const;
    void evaluate(const std::string& script);
    void finishInstallation(const Status& status);
    Gtk::Window* window() const;
    WebKitWebView* webView() const;  // strong reference or null

    BrowserExtensions& manager_;
    ChromeWebStorePageOrigin origin_;
    GWeakRef webView_;
    WebKitUserContentManager* contentManager_ = nullptr;  // strong
    WebKitUserScript* script_ = nullptr;                  // strong
    std::string token_;
    std::string contentWorld_;
    std::string source_;
    std::optional<std::string> extensionIdentifier_;
    bool isButtonPlaced_ = false;
    std::optional<std::string> documentURL_;
    std::optional<std::string> localInstallingID_;
    std::shared_ptr<ExtensionOperation> installation_;
    bool disconnected_ = false;
    gulong messageSignal_ = 0;
    gulong uriSignal_ = 0;
    ObserverToken changes_;
    WeakAnchor<BrowserExtensionStore> anchor_{this};
};

}  // namespace quenmar
