#pragma once
// The engine that runs extensions on WebKitGTK: each loaded extension gets its files served under its
// own "webkit-extension://<uuid>/" origin, a hidden web view for its background page, the `chrome.*`
// bridge in its own pages and its content scripts in an isolated world of each tab it may touch.
//
// Who is calling is decided here, never by the caller: the engine's message handlers exist only in the
// extension's own script worlds (the relay world of its pages, its content-script world), and the relay
// connects only documents whose real address lies in the extension.
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extensions/ExtensionEngine.h"
#include "extensions/engine/ExtensionApiRegistry.h"
#include "extensions/engine/ExtensionContextRunner.h"
#include "extensions/engine/ExtensionFrameChannels.h"
#include "extensions/engine/ExtensionMatchPattern.h"
#include "extensions/engine/ExtensionResourceStore.h"
#include "extensions/engine/ExtensionRuntimeHost.h"
#include "extensions/engine/ExtensionTabPages.h"
#include "extensions/engine/InternalBridge.h"
#include "extensions/engine/gtk/ExtensionApiHooks.h"
#include "extensions/engine/gtk/LoadedExtension.h"
#include "foundation/GObjectPtr.h"

namespace quenmar {

class ExtensionActionPopups;
class ExtensionBackgroundPages;
class ExtensionMessageRouter;
class ExtensionPackageLoader;
class ExtensionPageWindows;
class ExtensionResourceGuard;
class ExtensionScriptBindings;
class ExtensionTabAttachment;
class PasswordPopups;

class WebExtensionEngine final : public ExtensionContextRunner, public ExtensionEventSink {
public:
    using ModuleFactory = std::function<std::vector<std::unique_ptr<ExtensionApi>>(ExtensionEventSink&)>;
    // apis: the namespaces besides the engine's own and what they add to it (makeWebExtensionEngine).
    explicit WebExtensionEngine(std::unique_ptr<ExtensionApiHooks> apis);
    ~WebExtensionEngine() override;

    static WebExtensionEngine* shared();
    // Opens an address as a tab of the front browser window (options pages).
    std::function<void(const std::string&)> openURLInBrowser;
    // Whether the front browser window's current tab is private; none without one.
    std::function<std::optional<bool>()> currentTabPrivacy;
    // The runtime that keeps the contexts, their notes and native messaging.
    void setRuntime(ExtensionRuntimeHost* runtime) { runtime_ = runtime; }
    // Loads during start-up tell their background pages runtime.onStartup, later ones runtime.onInstalled.
    void startupFinished() { startingUp_ = false; }

    // Tabs: their pages get the loaded extensions' bridges and content scripts; a tab is forgotten
    // when its web view goes away.
    void attachTab(WebKitWebView* view, bool isPrivate);
    // The extension itself is about to load the address into the tab (tabs.create, tabs.update,
    // windows.create): the tab's page is the extension's own.
    void expectOwnPage(WebKitWebView* tab, const std::string& url) { tabPages_.expectOwnLoad(tab, url); }
    std::size_t backgroundViewCount() const;
    // Background pages that have finished loading.
    std::size_t readyBackgroundCount() const;
    std::size_t userScriptCount() const;
    // Tabs as extensions know them: the id the engine gave a tab's web view, and back.
    std::optional<std::int64_t> tabIdOf(WebKitWebView* view) const;
    WebKitWebView* tabView(std::int64_t tabId) const;
    bool hasAccessToPrivateData(const std::string& recordId) const;
    // The script world of the extension's content scripts.
    std::string contentWorldName(const std::string& recordId) const;
    // Gives a script injected into that world the extension's content-script API when it has none yet.
    std::string injectionBridge(const std::string& recordId) const;
    // A one-shot message to the extension's content scripts in a tab (one frame when frameId is given).
    void sendToTab(const std::string& recordId, std::int64_t tabId, std::optional<std::int64_t> frameId, const nlohmann::json& message,
                   const nlohmann::json& sender, ExtensionApiReply reply);
    // Blocks until what extensions stored has reached the disk (quit).
    void waitForStorageWrites();
    // The options windows and action popups on screen.
    ExtensionPageWindows& pageWindows() { return *pages_; }
    // A web view for one of the extension's own pages shown outside tabs, with its API; empty when the
    // extension is not running.
    GObjectPtr<WebKitWebView> makePageView(const std::string& recordId);
    // Shows the popup of the extension's toolbar action for the current tab; a failure when it has none.
    // The shipped password manager's popup opens at the focused page field instead.
    Status openPopup(const std::string& recordId);
    // The shipped password manager's popups at page fields.
    PasswordPopups& passwordPopups() { return *passwordPopups_; }
    bool isBundledPasswords(const std::string& recordId) const;
    // Asks for the shipped password manager's popup at the focused field of the current page.
    void openPasswordPopup(const std::string& recordId, std::optional<PasswordPairingSource> pairing, ExtensionApiReply reply);

    bool hasContext(const std::string& recordId) const { return extensions_.count(recordId) > 0; }
    // The extension's name as the extensions list shows it.
    std::string displayName(const std::string& recordId);
    // Whether the extension may touch the page at the address now, run-time grants included: the one host
    // check, also for what the engine sees of tabs' loads (request events, content rules).
    bool hasHostAccess(const std::string& recordId, const std::string& url) const;
    bool isPermissionGranted(const std::string& recordId, const std::string& permission) const override;
    bool describeGrants(const std::string& recordId, ExtensionContextState& state) const override;

    // ExtensionContextRunner
    Status start(const ExtensionContextConfiguration& configuration) override;
    Status stop(const std::string& recordId) override;
    std::vector<std::string> errors(const std::string& recordId) const override;
    void setAccessToPrivateData(const std::string& recordId, bool allowed) override;
    void closeExtensionPages(const std::string& recordId) override;
    void closePrivatePasswordPopups(const std::string& recordId) override;
    void removeData(const std::string& uniqueIdentifier) override;
    Status openOptionsWindow(const std::string& recordId, const std::string& url) override;
    std::optional<bool> currentTabIsPrivate() const override { return currentTabPrivacy ? currentTabPrivacy() : std::nullopt; }
    void performAction(const std::string& recordId) override;
    const void* controller() const override { return this; }

    // ExtensionEventSink
    void dispatchEvent(const std::string& recordId, const std::string& eventName, const nlohmann::json& arguments) override;

    // Loads whose package is still being read.
    std::size_t pendingLoadCount() const;
    // Runs the work once no package is being read any more: every extension started so far has its
    // content scripts in the tabs (or has failed). Background pages start after.
    void whenPackagesRead(std::function<void()> work);

    // For the API composition: what the namespaces' toolkit side reports back.
    // A problem of the extension's, shown in the extensions list.
    void addError(const std::string& recordId, const std::string& text);
    // A grant was made, taken back or ended: content scripts and cross-origin reads follow at once.
    void hostAccessChanged(const std::string& recordId);
    // The extension's action changed: an open popup for another tab closes.
    void actionUpdated(const std::string& recordId);
    // A keyboard command of the extension in the front browser window: the action's popup or onCommand.
    void runCommand(const std::string& recordId, const std::string& name);
    // The tab shown in the view as the extension's events hand it over; null when it may not see it.
    nlohmann::json tabArgument(const std::string& recordId, WebKitWebView* view);
    // Whether the extension is running and may see a request of a tab (private ones with private access).
    bool seesRequests(const std::string& recordId, bool isPrivate) const;
    // Posts an event to one document of the extension; false when that document is gone.
    bool postToDocument(const std::string& recordId, const std::string& document, const nlohmann::json& event);

private:
    friend class ExtensionActionPopups;
    friend class ExtensionBackgroundPages;
    friend class ExtensionMessageRouter;
    friend class ExtensionPackageLoader;
    friend class ExtensionScriptBindings;
    friend class ExtensionTabAttachment;
    LoadedExtension* find(const std::string& recordId);
    void errorsChanged();

    // Made before the namespaces, gone after them (content rules outlive the namespace that fills them).
    std::unique_ptr<ExtensionApiHooks> apis_;
    std::unique_ptr<ExtensionApiRegistry> registry_;
    std::unique_ptr<InternalBridge::Delegate> bridgeDelegate_;
    std::unique_ptr<InternalBridge> internalBridge_;
    ExtensionRuntimeHost* runtime_ = nullptr;
    bool startingUp_ = true;
    LoadedExtensions extensions_;
    std::unique_ptr<ExtensionResourceGuard> resourceGuard_;
    ExtensionTabPages tabPages_;
    std::unique_ptr<ExtensionMessageRouter> router_;
    std::unique_ptr<ExtensionScriptBindings> scripts_;
    std::unique_ptr<ExtensionTabAttachment> tabs_;
    std::unique_ptr<ExtensionBackgroundPages> backgrounds_;
    std::unique_ptr<ExtensionPackageLoader> packages_;
    std::unique_ptr<ExtensionActionPopups> popups_;
    // Last made, first gone: its pages' views leave their bindings while the engine still exists.
    std::unique_ptr<ExtensionPageWindows> pages_;
    std::unique_ptr<PasswordPopups> passwordPopups_;
};

}  // namespace quenmar
