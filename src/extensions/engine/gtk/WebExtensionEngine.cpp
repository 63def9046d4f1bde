/*
 * Owns the table of loaded extensions and passes work on to helper objects for tabs, scripts,
 * background pages, popups, messages and packages. The constructor wires them together, partly
 * through callbacks that look state up when they run, and the destructor takes them apart in a
 * fixed order. start() adds an entry to the table; stop() has the helpers let go of it before
 * erasing it. Lookups by record id answer an unknown one with null, false or an empty value, or do
 * nothing. The runtime is set from outside and may be absent, so its uses check for null.
 */
#include "extensions/engine/gtk/WebExtensionEngine.h"

#include <utility>

#include "extensions/ExtensionFailure.h"
#include "extensions/engine/RuntimeApi.h"
#include "extensions/engine/gtk/ExtensionActionPopups.h"
#include "extensions/engine/gtk/ExtensionBackgroundPages.h"
#include "extensions/engine/gtk/ExtensionMessageRouter.h"
#include "extensions/engine/gtk/ExtensionPackageLoader.h"
#include "extensions/engine/gtk/ExtensionPageWindows.h"
#include "extensions/engine/gtk/ExtensionResourceGuard.h"
#include "extensions/engine/gtk/ExtensionScriptBindings.h"
#include "extensions/engine/gtk/ExtensionTabAttachment.h"
#include "extensions/engine/gtk/PasswordPopups.h"
#include "foundation/AsciiText.h"
#include "foundation/Scheduler.h"

namespace quenmar {
namespace {

// Set by the constructor before the resource guard and the package loader are made; the destructor
// clears it only if no later engine has taken its place.
WebExtensionEngine* sharedEngine = nullptr;

// What the browser's own scripts in extension pages ask of the engine and of the runtime behind it.
class EngineBridgeDelegate final : public InternalBridge::Delegate {
public:
    using Lookup = std::function<LoadedExtension*(const std::string&)>;
    using Runtime = std::function<ExtensionRuntimeHost*()>;
    // Lookup and runtime come as functions, not values: find() is private to the engine, and the
    // runtime is still null when this delegate is made.
    EngineBridgeDelegate(WebExtensionEngine& engine, ExtensionApiRegistry& registry, Lookup find, Runtime runtime)
        : engine_(engine), registry_(registry), find_(std::move(find)), runtime_(std::move(runtime)) {}

    bool isLoaded(const std::string& id) const override { return engine_.hasContext(id); }
    std::optional<nlohmann::json> manifest(const std::string& id) const override {
        auto* extension = find_(id);
        return extension ? std::optional<nlohmann::json>(extension->configuration.manifest) : std::nullopt;
    }
    bool isGranted(const std::string& id, const std::string& permission) const override { return engine_.isPermissionGranted(id, permission); }
    bool recordNote(const std::string& id, const std::string& key) override {
        // The runtime is asked for anew on each call. Without one no note is recorded and the
        // answer is false.
        auto* runtime = runtime_();
        return runtime && runtime->recordCompatibilityNote(id, key);
    }
    std::optional<nlohmann::json> managementInfo(const std::string& id) const override {
        auto* runtime = runtime_();
        return runtime ? runtime->managementInfo(id) : std::nullopt;
    }
    std::optional<std::string> storeIdentifier(const std::string& id) const override {
        auto* runtime = runtime_();
        return runtime ? runtime->storeIdentifier(id) : std::nullopt;
    }
    bool isPopupVisible(const std::string& id) const override {
        return engine_.pageWindows().isPopupVisible(id) || engine_.passwordPopups().isVisible(id);
    }
    Status openPopup(const std::string& id) override { return engine_.openPopup(id); }
    bool isBundledPasswords(const std::string& id) const override { return engine_.isBundledPasswords(id); }
    void openPasswordPopup(const std::string& id, std::optional<PasswordPairingSource> pairing, ExtensionApiReply reply) override {
        engine_.openPasswordPopup(id, std::move(pairing), std::move(reply));
    }
    nlohmann::json passwordFocus(const std::string& id, bool prepare) override {
        auto& popups = engine_.passwordPopups();
        // The result of prepareFieldFocus() passes as it is, while that of restorePopupFocus() is
        // wrapped as JSON so that both branches have one type.
        return prepare ? popups.prepareFieldFocus(id) : nlohmann::json(popups.restorePopupFocus(id));
    }
    void callHostApi(const ExtensionCaller& caller, const std::string& api, const nlohmann::json& arguments, ExtensionApiReply reply) override {
        auto* extension = find_(caller.recordId);
        // A caller whose extension is no longer in the table still gets a reply, a failure, so its
        // request is not left waiting.
        if (!extension) return reply(failure(InternalBridge::kNotSupportedText));
        registry_.call(caller, extension->apiContext, api, arguments, std::move(reply));
    }
    void sendNativeMessage(const ExtensionCaller& caller, const nlohmann::json& message, std::optional<std::string> hostName,
                           ExtensionApiReply reply) override {
        auto* runtime = runtime_();
        if (!find_(caller.recordId) || !runtime) return reply(failure(InternalBridge::kNotSupportedText));
        runtime->sendNativeMessage(caller.recordId, message, std::move(hostName), std::move(reply));
    }
    void after(double seconds, std::function<void()> work) override { MainLoopScheduler::shared().postAfter(seconds, std::move(work)); }

private:
    WebExtensionEngine& engine_;
    ExtensionApiRegistry& registry_;
    Lookup find_;
    Runtime runtime_;
};

}  // namespace

// The order matters: the registry takes over the modules, the bridge delegate keeps a reference to
// the registry, and the bridge is given the delegate. The helpers receive this engine while it is
// still half built. The hooks read runtime_ and internalBridge_ only when they are called, so they
// can be set up before either exists.
WebExtensionEngine::WebExtensionEngine(std::unique_ptr<ExtensionApiHooks> apis) : apis_(std::move(apis)) {
    auto modules = apis_->makeModules(*this);
    RuntimeApi::Hooks hooks;
    hooks.openOptionsPage = [this](const std::string& id) {
        return runtime_ ? runtime_->openOptionsPage(id) : extensionFailure(ExtensionFailureCode::unavailablePage, InternalBridge::kUnavailablePageText);
    };
    hooks.sendNativeMessage = [this](const ExtensionCaller& caller, const std::string& application, const nlohmann::json& message,
                                     ExtensionApiReply reply) { internalBridge_->handleMessage(caller, message, application, std::move(reply)); };
    // Goes to the front of the list, ahead of the namespaces that apis_ made.
    modules.insert(modules.begin(), std::make_unique<RuntimeApi>(std::move(hooks)));
    registry_ = std::make_unique<ExtensionApiRegistry>(std::move(modules));
    bridgeDelegate_ = std::make_unique<EngineBridgeDelegate>(
        *this, *registry_, [this](const std::string& id) { return find(id); }, [this] { return runtime_; });
    internalBridge_ = std::make_unique<InternalBridge>(*bridgeDelegate_);
    router_ = std::make_unique<ExtensionMessageRouter>(*this);
    scripts_ = std::make_unique<ExtensionScriptBindings>(*this);
    tabs_ = std::make_unique<ExtensionTabAttachment>(*this);
    backgrounds_ = std::make_unique<ExtensionBackgroundPages>(*this);
    popups_ = std::make_unique<ExtensionActionPopups>(*this);
    apis_->modulesRegistered(*this, *registry_);
    pages_ = std::make_unique<ExtensionPageWindows>([this](const std::string& recordId) { return makePageView(recordId); });
    PasswordPopups::Environment passwords;
    passwords.currentPage = [] { return ExtensionPageWindows::currentTabView(); };
    passwords.isTab = [this](WebKitWebView* page) { return tabs_->isTab(page); };
    // Both parts are needed: the runtime says which extension is the bundled password manager, and
    // that extension must also be loaded here.
    passwords.isActive = [this](const std::string& id) { return hasContext(id) && isBundledPasswords(id); };
    // The page must be a known tab, and a private tab also needs the extension's private access.
    // For a private tab without that access this is true && (false || false), so false.
    passwords.mayShowOn = [this](const std::string& id, WebKitWebView* page) {
        return tabs_->isTab(page) && (!tabs_->isPrivateTab(page) || hasAccessToPrivateData(id));
    };
    passwords.makeView = [this](const std::string& id) { return makePageView(id); };
    passwordPopups_ = std::make_unique<PasswordPopups>(std::move(passwords));
    sharedEngine = this;
    resourceGuard_ = std::make_unique<ExtensionResourceGuard>();
    packages_ = std::make_unique<ExtensionPackageLoader>(*this);
}

// The page windows go first, while the other helpers still exist for their views. Stopping the
// extensions uses the scripts, the background pages, the registry and the resource guard, so none
// of those may be released before that loop. The modules are released last, after the password
// popups and the packages.
WebExtensionEngine::~WebExtensionEngine() {
    pages_.reset();
    apis_->engineClosing();
    // stop() erases from extensions_, so the ids are copied first; erasing inside a loop over the
    // map itself would leave its iterator invalid.
    std::vector<std::string> ids;
    for (const auto& [id, extension] : extensions_) ids.push_back(id);
    for (const auto& id : ids) (void)stop(id);
    tabs_.reset();
    if (sharedEngine == this) sharedEngine = nullptr;
    packages_.reset();
    passwordPopups_.reset();
    resourceGuard_.reset();
    apis_->releaseModules();
}

WebExtensionEngine* WebExtensionEngine::shared() { return sharedEngine; }

// The pointer belongs to the table and dies when stop() erases the entry, so look it up again
// rather than keep it.
LoadedExtension* WebExtensionEngine::find(const std::string& recordId) {
    auto it = extensions_.find(recordId);
    return it == extensions_.end() ? nullptr : it->second.get();
}

void WebExtensionEngine::errorsChanged() {
    if (runtime_) runtime_->errorsChanged();
}

void WebExtensionEngine::addError(const std::string& recordId, const std::string& text) {
    auto* extension = find(recordId);
    // An error that arrives after the extension was stopped is dropped, since no entry is left to
    // hold it.
    if (!extension) return;
    extension->errors.push_back(text);
    errorsChanged();
}

// --- Loading ---

Status WebExtensionEngine::start(const ExtensionContextConfiguration& configuration) {
    // A second start would overwrite the entry and skip the cleanup that stop() does, so a
    // duplicate id is refused.
    if (extensions_.count(configuration.recordId)) return failure("The extension is already loaded.");
    // The right side runs before the entry is made: during packages_->start() the extension is not
    // in the table yet and hasContext() is false for it.
    extensions_[configuration.recordId] = packages_->start(configuration);
    return success();
}

std::size_t WebExtensionEngine::pendingLoadCount() const { return packages_->pendingCount(); }

void WebExtensionEngine::whenPackagesRead(std::function<void()> work) { packages_->whenPackagesRead(std::move(work)); }

Status WebExtensionEngine::stop(const std::string& recordId) {
    auto it = extensions_.find(recordId);
    // Stopping an unknown id counts as success, so stop() may be repeated.
    if (it == extensions_.end()) return success();
    auto& extension = *it->second;
    // The destructor releases pages_ before it stops the extensions, so it can be null here.
    if (pages_) pages_->closePages(recordId);
    if (passwordPopups_) passwordPopups_->close(recordId);
    // Callers still waiting for an answer are failed now, both those in an exchange and those
    // waiting for the background page to start. Once the entry is erased, nothing here could reach
    // them.
    extension.channels.failExchanges(kNoReceiverText);
    extension.backgroundStart.failAll(kNoReceiverText);
    extension.ports->clear();
    // Each binding is passed to uninstall() while it still exists; the list is cleared only
    // afterwards.
    for (auto& binding : extension.bindings) scripts_->uninstall(*binding);
    extension.bindings.clear();
    backgrounds_->stop(extension);
    resourceGuard_->forget(extension.uuid);
    registry_->extensionUnloaded(recordId);
    // This must come last: extension refers into this entry, and the calls above still read its
    // fields, such as the uuid.
    extensions_.erase(it);
    return success();
}

// --- Tabs and views ---

void WebExtensionEngine::attachTab(WebKitWebView* view, bool isPrivate) { tabs_->attach(view, isPrivate); }

std::optional<std::int64_t> WebExtensionEngine::tabIdOf(WebKitWebView* view) const { return tabs_->tabIdOf(view); }

WebKitWebView* WebExtensionEngine::tabView(std::int64_t tabId) const { return tabs_->tabView(tabId); }

std::size_t WebExtensionEngine::backgroundViewCount() const { return backgrounds_->viewCount(); }

std::size_t WebExtensionEngine::readyBackgroundCount() const { return backgrounds_->readyCount(); }

std::size_t WebExtensionEngine::userScriptCount() const { return scripts_->scriptCount(); }

GObjectPtr<WebKitWebView> WebExtensionEngine::makePageView(const std::string& recordId) {
    auto* extension = find(recordId);
    // Being in the table is not enough: an entry that is not ready yet also gives an empty
    // pointer.
    if (!extension || !extension->ready) return {};
    return backgrounds_->makePageView(*extension);
}

void WebExtensionEngine::hostAccessChanged(const std::string& recordId) {
    if (auto* extension = find(recordId)) scripts_->hostAccessChanged(*extension);
}

nlohmann::json WebExtensionEngine::tabArgument(const std::string& recordId, WebKitWebView* view) {
    // A null view, or one that is no known tab, gives JSON null without asking apis_.
    const auto tabId = view ? tabIdOf(view) : std::nullopt;
    return tabId ? apis_->tabArgument(recordId, *tabId) : nlohmann::json();
}

// The id is lowercased, so ids that differ only in ASCII case share a name: "AbC1" gives
// "quenmar-content-abc1".
std::string WebExtensionEngine::contentWorldName(const std::string& recordId) const { return "quenmar-content-" + asciiLowercase(recordId); }

std::string WebExtensionEngine::injectionBridge(const std::string& recordId) const {
    auto found = extensions_.find(recordId);
    return found == extensions_.end() ? std::string() : scripts_->contentBridge(*found->second);
}

// --- Messages and events ---

void WebExtensionEngine::sendToTab(const std::string& recordId, std::int64_t tabId, std::optional<std::int64_t> frameId, const nlohmann::json& message,
                                   const nlohmann::json& sender, ExtensionApiReply reply) {
    router_->sendToTab(recordId, tabId, frameId, message, sender, std::move(reply));
}

void WebExtensionEngine::dispatchEvent(const std::string& recordId, const std::string& eventName, const nlohmann::json& arguments) {
    router_->dispatchEvent(recordId, eventName, arguments);
}

bool WebExtensionEngine::seesRequests(const std::string& recordId, bool isPrivate) const {
    auto found = extensions_.find(recordId);
    // For an ordinary tab it is enough that the extension is ready. When isPrivate is true, the
    // last part comes down to the private access flag alone.
    return found != extensions_.end() && found->second->ready && (!isPrivate || found->second->configuration.hasAccessToPrivateData);
}

bool WebExtensionEngine::postToDocument(const std::string& recordId, const std::string& document, const nlohmann::json& event) {
    auto* extension = find(recordId);
    // Listeners of a document that is gone go with it.
    if (!extension || !extension->channels.frames().count(document)) return false;
    // post() takes a filter over the frames. This one matches a single token, so the extension's
    // other documents do not get the event.
    extension->channels.post([&](const std::string& token, const ExtensionFrameChannels::Frame&) { return token == document; }, event);
    return true;
}

// --- Queries and commands of the manager ---

std::vector<std::string> WebExtensionEngine::errors(const std::string& recordId) const {
    auto it = extensions_.find(recordId);
    if (it == extensions_.end()) return {};
    // Works on a copy: the background page's logged errors join the result but not the extension's
    // own list, so repeated calls do not pile them up.
    auto errors = it->second->errors;
    if (const auto& log = it->second->backgroundErrors) {
        const auto logged = log->errors();
        errors.insert(errors.end(), logged.begin(), logged.end());
    }
    return errors;
}

void WebExtensionEngine::setAccessToPrivateData(const std::string& recordId, bool allowed) {
    auto* extension = find(recordId);
    // Setting the value it already has stops here, so the hooks and the tabs are told only of real
    // changes.
    if (!extension || extension->configuration.hasAccessToPrivateData == allowed) return;
    // The flag is stored before anyone is told, so code that asks hasAccessToPrivateData() during
    // the two calls below gets the new value.
    extension->configuration.hasAccessToPrivateData = allowed;
    apis_->privateAccessChanged(recordId, allowed);
    tabs_->privateAccessChanged(*extension, allowed);
}

bool WebExtensionEngine::hasAccessToPrivateData(const std::string& recordId) const {
    auto found = extensions_.find(recordId);
    return found != extensions_.end() && found->second->configuration.hasAccessToPrivateData;
}

bool WebExtensionEngine::isPermissionGranted(const std::string& recordId, const std::string& permission) const {
    auto it = extensions_.find(recordId);
    return it != extensions_.end() && it->second->access->hasPermission(permission);
}

bool WebExtensionEngine::hasHostAccess(const std::string& recordId, const std::string& url) const {
    auto it = extensions_.find(recordId);
    return it != extensions_.end() && it->second->access->hasHostAccess(url);
}

bool WebExtensionEngine::describeGrants(const std::string& recordId, ExtensionContextState& state) const {
    auto it = extensions_.find(recordId);
    // The state is written only for a loaded extension; on false the caller's values stand.
    if (it == extensions_.end()) return false;
    state.grantedPermissions = it->second->access->permissionsUntil();
    state.grantedMatchPatterns = it->second->access->originsUntil();
    return true;
}

// Closes the extension's windows but leaves it loaded, unlike stop(), which also ends its
// background page and bindings.
void WebExtensionEngine::closeExtensionPages(const std::string& recordId) {
    if (pages_) pages_->closePages(recordId);
    if (passwordPopups_) passwordPopups_->close(recordId);
}

void WebExtensionEngine::closePrivatePasswordPopups(const std::string& recordId) {
    if (passwordPopups_) passwordPopups_->closeWhereNotAllowed(recordId);
}

// Without a runtime no extension counts as bundled, and the isActive callback given to the
// password popups then answers false.
bool WebExtensionEngine::isBundledPasswords(const std::string& recordId) const { return runtime_ && runtime_->isBundledPasswords(recordId); }

void WebExtensionEngine::waitForStorageWrites() { apis_->waitForStorageWrites(); }

void WebExtensionEngine::removeData(const std::string& uniqueIdentifier) { registry_->removeData(uniqueIdentifier, nullptr); }

Status WebExtensionEngine::openOptionsWindow(const std::string& recordId, const std::string& url) {
    return pages_->openOptions(recordId, url, displayName(recordId));
}

// The runtime's name wins when it has one. Otherwise the manifest's name is used, and an extension
// that is neither named by the runtime nor loaded gets an empty string.
std::string WebExtensionEngine::displayName(const std::string& recordId) {
    if (auto name = runtime_ ? runtime_->recordName(recordId) : std::nullopt) return *name;
    auto* extension = find(recordId);
    return extension ? extension->configuration.manifest.value("name", std::string()) : std::string();
}

// --- The toolbar action ---

Status WebExtensionEngine::openPopup(const std::string& recordId) { return popups_->openPopup(recordId); }

// Requests from the extension's pages arrive here through the bridge delegate. The reply is moved
// on and not called here, so answering is up to popups_.
void WebExtensionEngine::openPasswordPopup(const std::string& recordId, std::optional<PasswordPairingSource> pairing, ExtensionApiReply reply) {
    popups_->openPasswordPopup(recordId, std::move(pairing), std::move(reply));
}

void WebExtensionEngine::performAction(const std::string& recordId) { popups_->performAction(recordId); }

void WebExtensionEngine::actionUpdated(const std::string& recordId) { popups_->actionUpdated(recordId); }

// As in the other action methods above, the id is handed on without a lookup here.
void WebExtensionEngine::runCommand(const std::string& recordId, const std::string& name) { popups_->runCommand(recordId, name); }

}  // namespace quenmar
