#include "extensions/engine/gtk/WebExtensionEngine.h"

#include <jsc/jsc.h>

#include <any>
#include <string_view>
#include <utility>

#include <algorithm>

#include "extensions/BrowserExtensions.h"
#include "extensions/CompatibilityScripts.h"
#include "extensions/ExtensionFailure.h"
#include "extensions/engine/ActionPopupRule.h"
#include "extensions/engine/BackgroundStartWait.h"
#include "extensions/engine/ExtensionAccess.h"
#include "extensions/engine/ExtensionCallerAccess.h"
#include "extensions/engine/ExtensionPorts.h"
#include "extensions/engine/ExtensionResourceAccess.h"
#include "extensions/engine/RuntimeApi.h"
#include "extensions/engine/api/ActionApi.h"
#include "extensions/engine/api/CookiesApi.h"
#include "extensions/engine/api/DeclarativeNetRequestApi.h"
#include "extensions/engine/api/CommandsApi.h"
#include "extensions/engine/api/StandardExtensionApis.h"
#include "extensions/engine/api/TabsApi.h"
#include "extensions/engine/api/ExtensionMessages.h"
#include "extensions/engine/api/PermissionsApi.h"
#include "extensions/engine/api/StandardExtensionApis.h"
#include "extensions/engine/api/StorageApi.h"
#include "extensions/engine/api/WebRequestApi.h"
#include "extensions/engine/api/gtk/WebKitCookieJar.h"
#include "extensions/engine/gtk/BackgroundErrorLog.h"
#include "extensions/engine/gtk/ExtensionCommandKeys.h"
#include "extensions/engine/gtk/ExtensionContextMenus.h"
#include "extensions/engine/gtk/ExtensionPageWindows.h"
#include "extensions/engine/gtk/ExtensionPermissionDialog.h"
#include "extensions/engine/gtk/ExtensionResourceGuard.h"
#include "extensions/engine/gtk/ExtensionScheme.h"
#include "extensions/engine/gtk/PasswordPopups.h"
#include "extensions/engine/gtk/WebKitContentFilters.h"
#include "extensions/engine/gtk/TabRequestObserver.h"
#include "extensions/runtime/BrowserExtensionRuntime.h"
#include "foundation/AsciiText.h"
#include "foundation/EmbeddedResources.h"
#include "foundation/Logger.h"
#include "foundation/Scheduler.h"
#include "foundation/SequencedWorker.h"
#include "web/DocumentGate.h"
#include "web/gtk/WebViewConfiguration.h"

namespace quenmar {
namespace {

WebExtensionEngine* sharedEngine = nullptr;

constexpr const char* kGeneratedBackgroundPage = "_generated_background_page.html";
// How long after its document ended an idle content script waits for the page's load at most.
constexpr int kIdleDelayMilliseconds = 200;

std::string resourceText(const char* name) {
    const auto text = embeddedResource(std::string("extensions/engine/") + name);
    return text ? std::string(*text) : std::string();
}

std::string literal(const nlohmann::json& value) {
    // Safe inside a script element and a JS source alike.
    auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    for (char c : text) {
        if (c == '<') out += "\\u003c";
        else out += c;
    }
    return out;
}

std::string randomToken() {
    auto* text = g_uuid_string_random();
    std::string token = text;
    g_free(text);
    token.erase(std::remove(token.begin(), token.end(), '-'), token.end());
    return token;
}

std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// WebKit's web process keeps every pattern it was once given (it registers them for the whole process),
// so a shorter list holds only from the view's next web process on.
void setCrossOriginAllowlist(WebKitWebView* view, const std::vector<std::string>& patterns) {
    std::vector<const gchar*> list;
    for (const auto& pattern : patterns) list.push_back(pattern.c_str());
    list.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(view, patterns.empty() ? nullptr : list.data());
}

// Settings of the views that show the extension's pages and background, as a tab's; but the background is
// never shown, and WebKit slows a hidden page's timers to about one a second, which held up every answer.
GObjectPtr<WebKitSettings> extensionPageSettings() {
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_user_agent(settings.get(), browserUserAgent().c_str());
    enableCurrentWebFeatures(settings.get());
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        auto* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling")
            webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
    }
    webkit_feature_list_unref(features);
    return settings;
}

}  // namespace

void WebExtensionEngine::weakTabGone(gpointer self, GObject* gone) {
    static_cast<WebExtensionEngine*>(self)->forgetView(reinterpret_cast<WebKitWebView*>(gone));
}

struct WebExtensionEngine::Binding {
    WebExtensionEngine* engine = nullptr;
    std::string recordId;
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitUserContentManager> manager;
    std::optional<std::int64_t> tabId;
    bool isPrivate = false;
    bool background = false;
    // The relay of extension pages and the content-script world each have their own handler.
    std::vector<std::pair<std::string, std::string>> handlers;  // name, world
    std::vector<gulong> signals;
    std::vector<WebKitUserScript*> scripts;
    std::vector<WebKitUserScript*> contentScripts;  // the manifest's, made again when host access changes
    std::vector<std::string> surfaces;  // "page" or "content", parallel to handlers
};

struct WebExtensionEngine::Extension {
    ExtensionContextConfiguration configuration;
    std::string uuid;  // lower case
    ExtensionApiContext apiContext;
    std::shared_ptr<const ExtensionResourceStore> files;
    std::shared_ptr<const ExtensionResourceStore> generated;
    std::vector<ContentScriptEntry> contentScripts;
    std::map<std::string, std::string> contentFiles;  // package path -> text
    std::shared_ptr<ExtensionAccess> access;  // the same as apiContext's
    GObjectPtr<WebKitWebView> background;
    std::unique_ptr<BackgroundErrorLog> backgroundErrors;
    std::vector<std::unique_ptr<Binding>> bindings;
    ExtensionFrameChannels channels;
    std::unique_ptr<ExtensionPorts> ports;
    std::string channel;  // name of the DOM events between page worlds
    bool startup = false;
    bool lifecycleSent = false;
    // Content scripts' messages that came before the background ran.
    BackgroundStartWait backgroundStart{MainLoopScheduler::shared()};
    std::optional<std::int64_t> popupTab;  // the tab the popup was last opened for
    SignalConnection backgroundLoad;
    std::uint64_t loadToken = 0;
    bool ready = false;  // the package's files are read; scripts and background run
    std::vector<std::string> errors;
};

struct WebExtensionEngine::Tab {
    WebKitWebView* view = nullptr;
    std::int64_t id = 0;
    bool isPrivate = false;
    gulong committed = 0;  // the view's handler; the view goes before the tab record
};

namespace {

// A connectNative() port: the extension's end lives in one of its documents, the other in native messaging.
class NativePort final : public ExtensionMessagePort {
public:
    NativePort(std::string application, std::function<void(const nlohmann::json&)> toExtension,
               std::function<void(std::optional<std::string>)> closed)
        : application_(std::move(application)), toExtension_(std::move(toExtension)), closed_(std::move(closed)) {}
    std::optional<std::string> applicationIdentifier() const override { return application_; }
    bool isDisconnected() const override { return disconnected_; }
    void setMessageHandler(MessageHandler handler) override { messageHandler_ = std::move(handler); }
    void setDisconnectHandler(DisconnectHandler handler) override { disconnectHandler_ = std::move(handler); }
    void sendMessage(const nlohmann::json& message, std::function<void(std::optional<Error>)> completion) override {
        if (disconnected_) {
            if (completion) completion(Error{"Attempting to use a disconnected port object"});
            return;
        }
        toExtension_(message);
        if (completion) completion(std::nullopt);
    }
    void disconnect(std::optional<Error> error) override {
        if (std::exchange(disconnected_, true)) return;
        closed_(error ? std::optional<std::string>(error->message) : std::nullopt);
    }
    // The extension's side.
    void posted(const nlohmann::json& message) {
        if (!disconnected_ && messageHandler_) messageHandler_(message, std::nullopt);
    }
    void closedByExtension() {
        if (std::exchange(disconnected_, true)) return;
        if (auto handler = std::move(disconnectHandler_)) handler(std::nullopt);
    }

private:
    std::string application_;
    std::function<void(const nlohmann::json&)> toExtension_;
    std::function<void(std::optional<std::string>)> closed_;
    MessageHandler messageHandler_;
    DisconnectHandler disconnectHandler_;
    bool disconnected_ = false;
};

class EngineBridgeDelegate final : public InternalBridge::Delegate {
public:
    EngineBridgeDelegate(WebExtensionEngine* engine, std::function<bool(const std::string&)> loaded, std::function<std::optional<nlohmann::json>(const std::string&)> manifest,
                         std::function<bool(const std::string&, const std::string&)> granted,
                         std::function<bool(const std::string&, const std::string&)> note, std::function<BrowserExtensions*()> manager,
                         std::function<void(const ExtensionCaller&, const std::string&, const nlohmann::json&, ExtensionApiReply)> host,
                         std::function<void(const ExtensionCaller&, const nlohmann::json&, std::optional<std::string>, ExtensionApiReply)> native)
        : engine_(engine), loaded_(std::move(loaded)), manifest_(std::move(manifest)), granted_(std::move(granted)), note_(std::move(note)),
          manager_(std::move(manager)), host_(std::move(host)), native_(std::move(native)) {}

    bool isLoaded(const std::string& id) const override { return loaded_(id); }
    std::optional<nlohmann::json> manifest(const std::string& id) const override { return manifest_(id); }
    bool isGranted(const std::string& id, const std::string& permission) const override { return granted_(id, permission); }
    bool recordNote(const std::string& id, const std::string& key) override { return note_(id, key); }
    std::optional<nlohmann::json> managementInfo(const std::string& id) const override {
        auto* manager = manager_();
        return manager ? manager->managementInfo(id, std::chrono::system_clock::now()) : std::nullopt;
    }
    std::optional<std::string> storeIdentifier(const std::string& id) const override {
        auto* manager = manager_();
        return manager ? manager->storeIdentifier(id) : std::nullopt;
    }
    bool isPopupVisible(const std::string& id) const override {
        return engine_->pageWindows().isPopupVisible(id) || engine_->passwordPopups().isVisible(id);
    }
    Status openPopup(const std::string& id) override { return engine_->openPopup(id); }
    bool isBundledPasswords(const std::string& id) const override { return engine_->isBundledPasswords(id); }
    void openPasswordPopup(const std::string& id, std::optional<PasswordPairingSource> pairing, ExtensionApiReply reply) override {
        engine_->openPasswordPopup(id, std::move(pairing), std::move(reply));
    }
    nlohmann::json passwordFocus(const std::string& id, bool prepare) override {
        auto& popups = engine_->passwordPopups();
        return prepare ? popups.prepareFieldFocus(id) : nlohmann::json(popups.restorePopupFocus(id));
    }
    void callHostApi(const ExtensionCaller& caller, const std::string& api, const nlohmann::json& arguments, ExtensionApiReply reply) override {
        host_(caller, api, arguments, std::move(reply));
    }
    void sendNativeMessage(const ExtensionCaller& caller, const nlohmann::json& message, std::optional<std::string> hostName,
                           ExtensionApiReply reply) override {
        native_(caller, message, std::move(hostName), std::move(reply));
    }
    void after(double seconds, std::function<void()> work) override {
        MainLoopScheduler::shared().postAfter(seconds, std::move(work));
    }

private:
    WebExtensionEngine* engine_;
    std::function<bool(const std::string&)> loaded_;
    std::function<std::optional<nlohmann::json>(const std::string&)> manifest_;
    std::function<bool(const std::string&, const std::string&)> granted_;
    std::function<bool(const std::string&, const std::string&)> note_;
    std::function<BrowserExtensions*()> manager_;
    std::function<void(const ExtensionCaller&, const std::string&, const nlohmann::json&, ExtensionApiReply)> host_;
    std::function<void(const ExtensionCaller&, const nlohmann::json&, std::optional<std::string>, ExtensionApiReply)> native_;
};

}  // namespace

WebExtensionEngine::WebExtensionEngine(const ModuleFactory& makeModules) {
    auto modules = makeModules ? makeModules(*this) : std::vector<std::unique_ptr<ExtensionApi>>();
    RuntimeApi::Hooks hooks;
    hooks.openOptionsPage = [this](const std::string& id) {
        return runtime_ ? runtime_->openOptionsPage(id) : extensionFailure(ExtensionFailureCode::unavailablePage, InternalBridge::kUnavailablePageText);
    };
    hooks.sendNativeMessage = [this](const ExtensionCaller& caller, const std::string& application, const nlohmann::json& message,
                                     ExtensionApiReply reply) { internalBridge_->handleMessage(caller, message, application, std::move(reply)); };
    modules.insert(modules.begin(), std::make_unique<RuntimeApi>(std::move(hooks)));
    registry_ = std::make_unique<ExtensionApiRegistry>(std::move(modules));
    contentFilters_ = std::make_unique<WebKitContentFilters>([this](const std::string& id, const std::string& text) {
        auto* extension = find(id);
        if (!extension) return;
        extension->errors.push_back(text);
        if (runtime_) runtime_->errorsChanged();
    });
    if (auto* rules = findExtensionApi<DeclarativeNetRequestApi>(registry_->modules())) rules->setSink(contentFilters_.get());
    for (const auto& module : registry_->modules())
        if (auto* webRequest = dynamic_cast<WebRequestApi*>(module.get())) webRequest_ = webRequest;
    if (auto* action = findExtensionApi<ActionApi>(registry_->modules()))
        action->model().observe([this](const std::string& recordId, std::optional<std::int64_t>) { actionUpdated(recordId); });
    if (auto* cookies = findExtensionApi<CookiesApi>(registry_->modules()))
        cookies->setPrivateAccess([this](const std::string& id) { return hasAccessToPrivateData(id); });
    bridgeDelegate_ = std::make_unique<EngineBridgeDelegate>(
        this, [this](const std::string& id) { return hasContext(id); },
        [this](const std::string& id) -> std::optional<nlohmann::json> {
            auto* extension = find(id);
            return extension ? std::optional<nlohmann::json>(extension->configuration.manifest) : std::nullopt;
        },
        [this](const std::string& id, const std::string& permission) { return isPermissionGranted(id, permission); },
        [this](const std::string& id, const std::string& key) { return runtime_ && runtime_->recordCompatibilityNote(id, key); },
        [this] { return runtime_ ? runtime_->owner() : nullptr; },
        [this](const ExtensionCaller& caller, const std::string& api, const nlohmann::json& arguments, ExtensionApiReply reply) {
            auto* extension = find(caller.recordId);
            if (!extension) return reply(failure(InternalBridge::kNotSupportedText));
            registry_->call(caller, extension->apiContext, api, arguments, std::move(reply));
        },
        [this](const ExtensionCaller& caller, const nlohmann::json& message, std::optional<std::string> hostName, ExtensionApiReply reply) {
            if (!find(caller.recordId) || !runtime_) return reply(failure(InternalBridge::kNotSupportedText));
            runtime_->sendNativeMessage(caller.recordId, message, std::move(hostName), std::move(reply));
        });
    internalBridge_ = std::make_unique<InternalBridge>(*bridgeDelegate_);
    ExtensionContextMenus::Environment menus;
    menus.items = [this]() -> ExtensionContextMenuItems* {
        auto* module = findExtensionApi<ContextMenusApi>(registry_->modules());
        return module ? &module->items() : nullptr;
    };
    menus.name = [this](const std::string& id) { return displayName(id); };
    menus.allowedInPrivate = [this](const std::string& id) { return hasAccessToPrivateData(id); };
    menus.clicked = [this](const std::string& id, WebKitWebView* view, const nlohmann::json& info) {
        const auto arguments = nlohmann::json::array({info, tabArgument(id, view)});
        dispatchEvent(id, "contextMenus.onClicked", arguments);
        dispatchEvent(id, "menus.onClicked", arguments);
    };
    contextMenus_ = std::make_unique<ExtensionContextMenus>(std::move(menus));
    if (auto* commands = findExtensionApi<CommandsApi>(registry_->modules()))
        commandKeys_ = std::make_unique<ExtensionCommandKeys>(commands->table(), [this](const std::string& id, const std::string& name) {
            runCommand(id, name);
        });
    pages_ = std::make_unique<ExtensionPageWindows>([this](const std::string& recordId) { return makePageView(recordId); });
    PasswordPopups::Environment passwords;
    passwords.currentPage = [] { return ExtensionPageWindows::currentTabView(); };
    passwords.isTab = [this](WebKitWebView* page) { return tabs_.count(page) > 0; };
    passwords.isActive = [this](const std::string& id) { return hasContext(id) && isBundledPasswords(id); };
    passwords.mayShowOn = [this](const std::string& id, WebKitWebView* page) {
        auto tab = tabs_.find(page);
        return tab != tabs_.end() && (!tab->second->isPrivate || hasAccessToPrivateData(id));
    };
    passwords.makeView = [this](const std::string& id) { return makePageView(id); };
    passwordPopups_ = std::make_unique<PasswordPopups>(std::move(passwords));
    // Run-time requests for more access ask the user.
    permissionPrompt_ = std::make_unique<ExtensionPermissionDialog>([this](const std::string& id) { return displayName(id); },
                                                                    [this](const std::string& id) { return hasContext(id); });
    for (const auto& module : registry_->modules())
        if (auto* permissions = dynamic_cast<PermissionsApi*>(module.get())) {
            permissions->setPrompt(permissionPrompt_.get());
            // The grants live in the extension's access; what WebKit was told of its hosts follows them.
            permissions->setGrantsChangedHandler([this](const std::string& id, const ExtensionPermissionSet&, const ExtensionPermissionSet&) {
                if (auto* extension = find(id)) hostAccessChanged(*extension);
            });
        }
    sharedEngine = this;
    resourceGuard_ = std::make_unique<ExtensionResourceGuard>();
    registerExtensionScheme([this](const ExtensionSchemeRequest& request) { return schemeSource(request); });
}

std::optional<ExtensionSchemeSource> WebExtensionEngine::schemeSource(const ExtensionSchemeRequest& request) {
    for (const auto& [id, extension] : extensions_) {
        if (extension->uuid != request.host) continue;
        if (!extension->ready) return std::nullopt;
        ExtensionSchemeSource source{extension->files, extension->generated, false, nullptr};
        auto* view = request.asking;
        if (view && view == extension->background.get()) return source;
        ExtensionResourceAsk ask;
        ask.packagePath = request.path;
        ask.requestURL = request.url;
        ask.document = request.document;
        // A tab asks as the document it shows; the address it is about to load proves nothing.
        const bool inTab = view && tabs_.count(view);
        if (inTab) tabPages_.describeAsker(view, ask);
        else ask.viewURL = view && webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
        if (ask.viewURL.empty()) ask.openerURL = resourceGuard_->openerOf(request.url);
        if (view) {
            ask.sharedWith = resourceGuard_->sharedWith(view, extension->uuid);
            const auto guard = resourceGuard_->state(extension->uuid, webkit_web_view_get_user_content_manager(view));
            ask.guarded = guard == ExtensionResourceGuard::State::guarded;
            ask.guardPending = guard == ExtensionResourceGuard::State::pending;
        }
        const auto& manifest = extension->configuration.manifest;
        const auto access = decideExtensionResourceAccess(manifest, extension->configuration.baseURL, ask);
        if (inTab && request.document) tabPages_.decided(view, request.url, access);
        switch (access) {
            case ExtensionResourceAccess::refused: return std::nullopt;
            case ExtensionResourceAccess::wait:
                source.whenDecidable = [this, uuid = extension->uuid](std::function<void()> work) { resourceGuard_->whenCompiled(uuid, std::move(work)); };
                return source;
            case ExtensionResourceAccess::own:
                // The person (or the browser) loads a private page into a tab a site had opened the extension in.
                if (view && ask.sharedWith && request.document && !isWebAccessibleResource(manifest, request.path, *ask.sharedWith))
                    resourceGuard_->clearSharedWith(view, extension->uuid);
                return source;
            case ExtensionResourceAccess::shared:
                // A site shows the shared page: the tab's later loads are the site's, not the extension's own.
                if (view && request.document && tabs_.count(view))
                    resourceGuard_->setSharedWith(view, extension->uuid,
                                                  ask.sharedWith ? *ask.sharedWith : ask.viewURL.empty() ? ask.openerURL.value_or("") : ask.viewURL);
                source.webAccessible = true;
                return source;
        }
    }
    return std::nullopt;
}

WebExtensionEngine::~WebExtensionEngine() {
    pages_.reset();
    for (const auto& module : registry_->modules())
        if (auto* permissions = dynamic_cast<PermissionsApi*>(module.get())) permissions->setPrompt(nullptr);
    std::vector<std::string> ids;
    for (const auto& [id, extension] : extensions_) ids.push_back(id);
    for (const auto& id : ids) (void)stop(id);
    for (const auto& [view, tab] : tabs_) {
        g_signal_handler_disconnect(view, tab->committed);
        g_object_weak_unref(G_OBJECT(view), weakTabGone, this);
    }
    tabs_.clear();
    if (sharedEngine == this) sharedEngine = nullptr;
    registerExtensionScheme(nullptr);
}

WebExtensionEngine* WebExtensionEngine::shared() { return sharedEngine; }

WebExtensionEngine::Extension* WebExtensionEngine::find(const std::string& recordId) {
    auto it = extensions_.find(recordId);
    return it == extensions_.end() ? nullptr : it->second.get();
}

// --- Loading ---

// What a load reads from the package, made on a worker thread.
struct WebExtensionEngine::PreparedPackage {
    ExtensionContextConfiguration configuration;
    ExtensionApiContext apiContext;
    std::vector<ContentScriptEntry> contentScripts;
    const ExtensionApiRegistry* registry = nullptr;
    // Results
    std::optional<Error> error;
    std::shared_ptr<const ExtensionResourceStore> files;
    std::map<std::string, std::string> contentFiles;
    std::vector<std::any> prepared;
};

namespace {

// Package reads share one worker, in the order the extensions load.
SequencedWorker& packageReads() {
    static auto* worker = new SequencedWorker();
    return *worker;
}

void preparePackage(WebExtensionEngine::PreparedPackage& job) {
    const auto& configuration = job.configuration;
    auto messages = std::make_shared<const ExtensionMessages>(
        ExtensionMessages::load(configuration.packagePath, configuration.manifest, "", configuration.uniqueIdentifier));
    auto files = ExtensionResourceStore::open(configuration.packagePath,
                                              ExtensionResourceStore::StyleSheetMessages{std::move(messages), configuration.baseURL});
    if (!files) {
        job.error = files.error();
        return;
    }
    job.files = *files;
    for (const auto& entry : job.contentScripts) {
        for (const auto* list : {&entry.js, &entry.css}) {
            for (const auto& file : *list) {
                if (job.contentFiles.count(file)) continue;
                if (auto text = job.files->read(file)) job.contentFiles[file] = text->bytes;
            }
        }
    }
    job.prepared = job.registry->prepare(job.apiContext);
}

}  // namespace

Status WebExtensionEngine::start(const ExtensionContextConfiguration& configuration) {
    if (extensions_.count(configuration.recordId)) return failure("The extension is already loaded.");
    auto extension = std::make_unique<Extension>();
    extension->configuration = configuration;
    extension->uuid = asciiLowercase(configuration.recordId);
    extension->channel = "quenmar-" + randomToken();
    auto* channels = &extension->channels;
    extension->ports = std::make_unique<ExtensionPorts>([channels](const std::string& token, const nlohmann::json& event) {
        channels->post([&](const std::string& candidate, const ExtensionFrameChannels::Frame&) { return candidate == token; }, event);
    });
    extension->startup = startingUp_;
    contentFilters_->setPrivateAccess(configuration.recordId, configuration.hasAccessToPrivateData);
    extension->apiContext = {configuration.recordId,
                             configuration.uniqueIdentifier,
                             configuration.manifest,
                             {configuration.grantedPermissions.begin(), configuration.grantedPermissions.end()},
                             {configuration.grantedMatchPatterns.begin(), configuration.grantedMatchPatterns.end()},
                             configuration.packagePath};
    extension->access = loadedAccess(MainLoopScheduler::shared().clock(), extension->apiContext.grantedPermissions,
                                     extension->apiContext.grantedOrigins);
    extension->apiContext.access = extension->access;
    extension->contentScripts = contentScriptEntries(configuration.manifest);
    // The background page: the manifest's own page, or one made for its scripts or service worker.
    std::map<std::string, std::string> generated;
    const auto& manifest = configuration.manifest;
    const auto background = manifest.value("background", nlohmann::json::object());
    if (background.is_object()) {
        std::string body;
        if (background.contains("service_worker") && background["service_worker"].is_string()) {
            const bool module = background.value("type", std::string()) == "module";
            // A worker's importScripts() runs each file at once, in order, at the top level, before it returns.
            body = "<script>self.importScripts = (...urls) => { for (const url of urls) { const address = new URL(String(url), location.href).href; "
                   "const request = new XMLHttpRequest(); request.open('GET', address, false); request.send(); "
                   "if (request.status !== 200) throw new DOMException('Failed to load ' + address, 'NetworkError'); "
                   "const script = document.createElement('script'); script.text = request.responseText + '\\n//# sourceURL=' + address; "
                   "document.head.appendChild(script); script.remove(); } };</script>\n<script" +
                   std::string(module ? " type=\"module\"" : "") + " src=\"/" + htmlEscape(background["service_worker"].get<std::string>()) +
                   "\"></script>\n";
        } else if (background.contains("scripts") && background["scripts"].is_array()) {
            for (const auto& script : background["scripts"])
                if (script.is_string()) body += "<script src=\"/" + htmlEscape(script.get<std::string>()) + "\"></script>\n";
        }
        if (!body.empty()) generated[kGeneratedBackgroundPage] = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" + body + "</body></html>\n";
    }
    extension->generated = ExtensionResourceStore::inMemory(std::move(generated));
    extension->loadToken = nextLoadToken_++;
    resourceGuard_->prepare(extension->uuid, configuration.manifest, configuration.baseURL);

    // Opening the archive and reading content scripts and message tables is file work: a worker does it,
    // and the extension starts once the result is back on the main loop.
    auto job = std::make_shared<PreparedPackage>(PreparedPackage{configuration, extension->apiContext, extension->contentScripts, registry_.get()});
    packageReads().postWithPlainReply(
        [job] {
            preparePackage(*job);
            return job;
        },
        [engine = this, recordId = configuration.recordId, token = extension->loadToken](const std::shared_ptr<PreparedPackage>& prepared) {
            if (sharedEngine == engine) engine->packagePrepared(recordId, token, *prepared);
        });
    pendingLoads_++;
    extensions_[configuration.recordId] = std::move(extension);
    return success();
}

void WebExtensionEngine::whenPackagesRead(std::function<void()> work) {
    if (pendingLoads_ == 0) {
        work();
        return;
    }
    afterPackagesRead_.push_back(std::move(work));
}

void WebExtensionEngine::packagePrepared(const std::string& recordId, std::uint64_t token, PreparedPackage& job) {
    pendingLoads_--;
    auto* extension = find(recordId);
    // Unloaded (or unloaded and loaded again) meanwhile: this result belongs to nobody.
    if (extension && extension->loadToken == token) {
        if (job.error) {
            QM_LOG_ERROR("Could not open the extension package: " + job.error->message);
            extension->errors.push_back(job.error->message);
            extension = nullptr;
        } else {
            extension->files = job.files;
            extension->contentFiles = std::move(job.contentFiles);
            registry_->extensionLoaded(extension->apiContext, std::move(job.prepared));
            extension->ready = true;
            installInTabs(*extension);
        }
    } else {
        extension = nullptr;
    }
    // Pages waiting for content scripts go on before the background page takes its share.
    if (pendingLoads_ == 0) {
        for (auto& work : std::exchange(afterPackagesRead_, {})) work();
    }
    if (!extension || find(recordId) != extension || extension->loadToken != token) return;
    // At the launch the first pages' documents go first: the background starts as soon as nothing holds
    // them any more (the extensions' content scripts and content rules are in place), in its own process.
    if (!extension->startup) return startBackground(*extension);
    DocumentGate::shared().whenOpen([engine = this, recordId, token] {
        if (sharedEngine != engine) return;
        auto* started = engine->find(recordId);
        if (started && started->loadToken == token && started->ready && !started->background) engine->startBackground(*started);
    });
}

void WebExtensionEngine::startBackground(Extension& extension) {
    const auto& manifest = extension.configuration.manifest;
    std::string page;
    if (extension.generated->read(kGeneratedBackgroundPage)) page = kGeneratedBackgroundPage;
    const auto background = manifest.value("background", nlohmann::json::object());
    if (background.is_object() && background.contains("page") && background["page"].is_string()) page = background["page"].get<std::string>();
    if (page.empty()) return;
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto settings = extensionPageSettings();
    auto session = makeWebViewConfiguration().session;
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), "settings", settings.get(),
                                              "user-content-manager", manager.get(), nullptr));
    extension.background = GObjectPtr<WebKitWebView>::adopt(view);
    install(extension, manager.get(), view, std::nullopt, false, true);
    extension.backgroundErrors = std::make_unique<BackgroundErrorLog>(manager.get(), view, extension.configuration.baseURL, [this] {
        if (runtime_) runtime_->errorsChanged();
    });
    extension.backgroundLoad = SignalConnection(
        view, g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                                   auto* engine = static_cast<WebExtensionEngine*>(self);
                                   if (event == WEBKIT_LOAD_COMMITTED) engine->viewCommitted(view);
                                   if (event != WEBKIT_LOAD_FINISHED) return;
                                   for (auto& [id, extension] : engine->extensions_)
                                       if (extension->background.get() == view) engine->backgroundLoaded(*extension);
                               }),
                               this));
    webkit_web_view_load_uri(view, (extension.configuration.baseURL + page).c_str());
}

void WebExtensionEngine::backgroundLoaded(Extension& extension) {
    if (extension.lifecycleSent) return;
    extension.lifecycleSent = true;
    extension.backgroundStart.started();
    const auto& configuration = extension.configuration;
    if (extension.startup) dispatchEvent(configuration.recordId, "runtime.onStartup", nlohmann::json::array());
    // Once per install and per new version; an extension turned on again hears nothing.
    if (configuration.installReason.empty()) return;
    nlohmann::json details = {{"reason", configuration.installReason}};
    if (!configuration.previousVersion.empty()) details["previousVersion"] = configuration.previousVersion;
    dispatchEvent(configuration.recordId, "runtime.onInstalled", nlohmann::json::array({details}));
}

Status WebExtensionEngine::stop(const std::string& recordId) {
    auto it = extensions_.find(recordId);
    if (it == extensions_.end()) return success();
    auto& extension = *it->second;
    if (pages_) pages_->closePages(recordId);
    if (passwordPopups_) passwordPopups_->close(recordId);
    extension.channels.failExchanges(kNoReceiverText);
    extension.backgroundStart.failAll(kNoReceiverText);
    extension.ports->clear();
    for (auto& binding : extension.bindings) uninstall(*binding);
    extension.bindings.clear();
    extension.backgroundLoad.disconnect();
    extension.backgroundErrors.reset();
    if (auto* view = extension.background.get()) {
        webkit_web_view_terminate_web_process(view);
    }
    extension.background.reset();
    resourceGuard_->forget(extension.uuid);
    registry_->extensionUnloaded(recordId);
    extensions_.erase(it);
    return success();
}

// --- Content managers ---

std::string WebExtensionEngine::pageScript(const Extension& extension, bool background) const {
    nlohmann::json bootstrap = {{"id", extension.configuration.uniqueIdentifier},
                                {"baseURL", extension.configuration.baseURL},
                                {"manifest", extension.configuration.manifest},
                                {"surfaceToken", randomToken()},
                                {"namespaces", registry_->describe(extension.apiContext, background ? ExtensionCaller::Surface::Background
                                                                                                    : ExtensionCaller::Surface::ExtensionPage)}};
    return "(() => {\nif (location.protocol !== \"webkit-extension:\" || location.host !== " + literal(extension.uuid) +
           ") return;\nconst bootstrap = " + literal(bootstrap) + ";\n(" + resourceText("api-builder.js") + ")(bootstrap, (" +
           resourceText("page-transport.js") + ")(" + literal(extension.channel) + "));\n})();\n";
}

std::string WebExtensionEngine::contentBridge(const Extension& extension) const {
    nlohmann::json bootstrap = {{"id", extension.configuration.uniqueIdentifier},
                                {"baseURL", extension.configuration.baseURL},
                                {"manifest", extension.configuration.manifest},
                                {"surfaceToken", randomToken()},
                                {"namespaces", registry_->describe(extension.apiContext, ExtensionCaller::Surface::ContentScript)}};
    if (auto runtime = bootstrap["namespaces"].find("runtime"); runtime != bootstrap["namespaces"].end())
        std::erase(runtime->at("methods").get_ref<nlohmann::json::array_t&>(), nlohmann::json("getBackgroundPage"));
    return "if (!globalThis.chrome || !globalThis.chrome.runtime || globalThis.chrome.runtime.id !== " + literal(extension.configuration.uniqueIdentifier) +
           ") {\nconst bootstrap = " + literal(bootstrap) + ";\n(" + resourceText("api-builder.js") + ")(bootstrap, (" +
           resourceText("content-transport.js") + ")(" + literal("quenmarContent-" + extension.uuid) + "));\n}\n";
}

std::string WebExtensionEngine::injectionBridge(const std::string& recordId) const {
    auto found = extensions_.find(recordId);
    return found == extensions_.end() ? std::string() : contentBridge(*found->second);
}

std::string WebExtensionEngine::contentScript(const Extension& extension, const ContentScriptEntry& entry) const {
    auto regexes = [](const std::vector<ExtensionMatchPattern>& patterns) {
        auto list = nlohmann::json::array();
        for (const auto& pattern : patterns) list.push_back(pattern.regexSource());
        return list;
    };
    std::string text = "(() => {\nconst href = location.href.split(\"#\")[0];\nconst any = (list) => list.some((source) => new RegExp(source).test(href));\n";
    const auto held = extension.access->current().origins;
    text += "if (!any(" + literal(regexes(parsePatterns({held.begin(), held.end()}))) + ") || !any(" + literal(regexes(entry.matches)) + ") || any(" +
            literal(regexes(entry.excludeMatches)) + ")) return;\n";
    text += contentBridge(extension);
    for (const auto& file : entry.css) {
        auto found = extension.contentFiles.find(file);
        if (found == extension.contentFiles.end()) continue;
        text += "try { const sheet = new CSSStyleSheet(); sheet.replaceSync(" + literal(found->second) +
                "); document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet]; } catch (error) { console.error(error); }\n";
    }
    // The files run at the world's top level in one evaluation: a separate one each would keep each file's
    // top-level const, let and class to itself, where the files of an entry share them.
    std::string files;
    for (const auto& file : entry.js) {
        auto found = extension.contentFiles.find(file);
        if (found == extension.contentFiles.end()) continue;
        files += found->second + "\n;\n";
    }
    if (!files.empty() && !entry.js.empty())
        text += "try { (0, eval)(" + literal(files + "//# sourceURL=" + extension.configuration.baseURL + entry.js.front()) +
                "); } catch (error) { console.error(error); }\n";
    text += "})";
    if (entry.runAt != ContentScriptEntry::RunAt::DocumentIdle) return text + "();\n";
    // Idle: once the page has loaded, or a short while after its document ended, whichever comes first.
    return "(() => {\nconst run = " + text + ";\nif (document.readyState === \"complete\") { run(); return; }\nlet done = false;\n"
           "const once = () => { if (done) return; done = true; run(); };\naddEventListener(\"load\", once, { once: true });\n"
           "setTimeout(once, " + std::to_string(kIdleDelayMilliseconds) + ");\n})();\n";
}

void WebExtensionEngine::install(Extension& extension, WebKitUserContentManager* manager, WebKitWebView* view, std::optional<std::int64_t> tabId,
                                 bool isPrivate, bool background) {
    auto binding = std::make_unique<Binding>();
    binding->engine = this;
    binding->recordId = extension.configuration.recordId;
    binding->view = view;
    binding->manager = GObjectPtr<WebKitUserContentManager>::retain(manager);
    binding->tabId = tabId;
    binding->isPrivate = isPrivate;
    binding->background = background;
    resourceGuard_->attach(extension.uuid, manager);
    auto addScript = [&](const std::string& source, const char* world, bool allFrames, bool atStart, const gchar* const* allow) {
        auto* script = world ? webkit_user_script_new_for_world(source.c_str(), allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                atStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                                world, allow, nullptr)
                             : webkit_user_script_new(source.c_str(), allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      atStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                      allow, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        binding->scripts.push_back(script);
    };
    auto addHandler = [&](const std::string& name, const std::string& world, const char* surface) {
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), world.c_str())) return false;
        binding->handlers.emplace_back(name, world);
        binding->surfaces.push_back(surface);
        const auto signal = "script-message-with-reply-received::" + name;
        // The handler that received a message tells its surface: each exists in one world only.
        const auto fromPage = +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
            auto* binding = static_cast<Binding*>(data);
            binding->engine->received(*binding, false, value, reply);
            return TRUE;
        };
        const auto fromContent = +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
            auto* binding = static_cast<Binding*>(data);
            binding->engine->received(*binding, true, value, reply);
            return TRUE;
        };
        binding->signals.push_back(g_signal_connect(manager, signal.c_str(),
                                                    std::string(surface) == "content" ? G_CALLBACK(fromContent) : G_CALLBACK(fromPage),
                                                    binding.get()));
        return true;
    };

    // Extension pages: the relay in the extension's own world, the API in the page's world.
    const std::string pattern = extension.configuration.baseURL + "*";
    const gchar* allow[] = {pattern.c_str(), nullptr};
    const auto relayWorld = "quenmar-extension-" + extension.uuid;
    const auto pageHandler = "quenmarPage-" + extension.uuid;
    addHandler(pageHandler, relayWorld, "page");
    addScript("(" + resourceText("page-relay.js") + ")(" + literal(extension.uuid) + ", " + literal(pageHandler) + ", " + literal(extension.channel) + ");",
              relayWorld.c_str(), true, true, allow);
    addScript(pageScript(extension, background), nullptr, true, true, allow);
    // In tabs, the extension's pages embedded in websites get the frame adaptations (action popups asked
    // for through the bridge); the script itself keeps to embedded extension frames.
    if (tabId) addScript(BrowserExtensionCompatibility::extensionFrameScript(), nullptr, true, true, allow);
    // The extension's own pages (background, popups, options) get every adaptation before their scripts
    // run; a service worker's wrapper imports the same script, which adapts each API object once.
    else addScript(BrowserExtensionCompatibility::compatibilityScript(), nullptr, true, true, allow);

    // Content scripts, in tabs only, and in private tabs only with private access.
    // The handler is there even without manifest scripts, for the scripts the extension injects later.
    if (tabId && (!isPrivate || extension.configuration.hasAccessToPrivateData)) {
        addHandler("quenmarContent-" + extension.uuid, "quenmar-content-" + extension.uuid, "content");
        addContentScripts(extension, *binding);
    }
    // The extension's own pages read from the hosts it holds without those hosts' leave.
    if (!tabId) setCrossOriginAllowlist(view, crossOriginAllowlist(extension.access->current().origins));
    extension.bindings.push_back(std::move(binding));
}

void WebExtensionEngine::addContentScripts(Extension& extension, Binding& binding) {
    const auto contentWorld = "quenmar-content-" + extension.uuid;
    for (const auto& entry : extension.contentScripts) {
        if (entry.mainWorld) continue;  // scripts in the page's own world would hand it the extension's API
        auto* script = webkit_user_script_new_for_world(contentScript(extension, entry).c_str(),
                                                        entry.allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        entry.runAt == ContentScriptEntry::RunAt::DocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                                                                : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                        contentWorld.c_str(), nullptr, nullptr);
        webkit_user_content_manager_add_script(binding.manager.get(), script);
        binding.contentScripts.push_back(script);
    }
}

void WebExtensionEngine::removeContentScripts(Binding& binding) {
    for (auto* script : binding.contentScripts) {
        webkit_user_content_manager_remove_script(binding.manager.get(), script);
        webkit_user_script_unref(script);
    }
    binding.contentScripts.clear();
}

void WebExtensionEngine::hostAccessChanged(Extension& extension) {
    const auto allowlist = crossOriginAllowlist(extension.access->current().origins);
    for (auto& binding : extension.bindings) {
        if (!binding->tabId) {
            setCrossOriginAllowlist(binding->view, allowlist);
            continue;
        }
        // The scripts carry the hosts they may run on: the next load of a page follows the new grants.
        if (binding->contentScripts.empty()) continue;
        removeContentScripts(*binding);
        addContentScripts(extension, *binding);
    }
}

void WebExtensionEngine::uninstall(Binding& binding) {
    auto* manager = binding.manager.get();
    for (auto id : binding.signals) g_signal_handler_disconnect(manager, id);
    binding.signals.clear();
    for (const auto& [name, world] : binding.handlers)
        webkit_user_content_manager_unregister_script_message_handler(manager, name.c_str(), world.c_str());
    binding.handlers.clear();
    for (auto* script : binding.scripts) {
        webkit_user_content_manager_remove_script(manager, script);
        webkit_user_script_unref(script);
    }
    binding.scripts.clear();
    removeContentScripts(binding);
    resourceGuard_->detach(asciiLowercase(binding.recordId), manager);
}

void WebExtensionEngine::installInTabs(Extension& extension) {
    if (!extension.ready) return;
    for (auto& [view, tab] : tabs_) {
        if (tab->isPrivate && !extension.configuration.hasAccessToPrivateData) continue;
        install(extension, webkit_web_view_get_user_content_manager(view), view, tab->id, tab->isPrivate, false);
    }
}

void WebExtensionEngine::attachTab(WebKitWebView* view, bool isPrivate) {
    if (tabs_.count(view)) return;
    auto tab = std::make_unique<Tab>();
    tab->view = view;
    tab->id = nextTabId_++;
    tab->isPrivate = isPrivate;
    g_object_weak_ref(G_OBJECT(view), weakTabGone, this);
    tab->committed = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                                          if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebExtensionEngine*>(self)->viewCommitted(view);
                                      }),
                                      this);
    auto& attached = *tab;
    tabs_[view] = std::move(tab);
    contentFilters_->attachTab(view, isPrivate);
    observeTabRequests(view, attached.id, isPrivate,
                       {[this] { return sharedEngine == this && webRequest_ && webRequest_->hasListeners(); },
                        [this](const WebRequestObservation& request) { deliverRequest(request); }});
    contextMenus_->attach(view, isPrivate);
    // Each private tab's own session is a cookie store of its own.
    auto* session = webkit_web_view_get_network_session(view);
    if (auto* cookies = findExtensionApi<CookiesApi>(registry_->modules()); cookies && isPrivate && session)
        cookies->privateTabAttached(session, attached.id, [session] {
            return std::make_unique<WebKitCookieJar>(GObjectPtr<WebKitNetworkSession>::retain(session));
        });
    for (auto& [id, extension] : extensions_) {
        if (!extension->ready || (attached.isPrivate && !extension->configuration.hasAccessToPrivateData)) continue;
        install(*extension, webkit_web_view_get_user_content_manager(view), view, attached.id, attached.isPrivate, false);
    }
}

void WebExtensionEngine::dropDocuments(Extension& extension, const void* view) {
    std::vector<std::string> gone;
    for (const auto& [token, frame] : extension.channels.frames())
        if (frame.owner == view) gone.push_back(token);
    extension.channels.dropOwner(view);
    for (const auto& token : gone) extension.ports->frameGone(token);
}

void WebExtensionEngine::forgetView(WebKitWebView* view) {
    for (auto& [id, extension] : extensions_) {
        dropDocuments(*extension, view);
        auto& bindings = extension->bindings;
        for (auto it = bindings.begin(); it != bindings.end();) {
            if ((*it)->view == view) {
                // The content manager may outlive its view; leave it clean.
                uninstall(**it);
                it = bindings.erase(it);
            } else {
                ++it;
            }
        }
    }
    contentFilters_->forgetTab(view);
    contextMenus_->forget(view);
    resourceGuard_->viewGone(view);
    tabPages_.forget(view);
    if (auto tab = tabs_.find(view); tab != tabs_.end())
        if (auto* cookies = findExtensionApi<CookiesApi>(registry_->modules())) cookies->tabGone(tab->second->id);
    tabs_.erase(view);
}

void WebExtensionEngine::viewCommitted(WebKitWebView* view) {
    // A new document: the old page's listeners are gone with it.
    for (auto& [id, extension] : extensions_) dropDocuments(*extension, view);
    tabPages_.committed(view, webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
}

std::size_t WebExtensionEngine::backgroundViewCount() const {
    std::size_t count = 0;
    for (const auto& [id, extension] : extensions_)
        if (extension->background) ++count;
    return count;
}

std::size_t WebExtensionEngine::readyBackgroundCount() const {
    std::size_t count = 0;
    for (const auto& [id, extension] : extensions_)
        if (extension->background && extension->lifecycleSent) ++count;
    return count;
}

std::size_t WebExtensionEngine::userScriptCount() const {
    std::size_t count = 0;
    for (const auto& [id, extension] : extensions_)
        for (const auto& binding : extension->bindings) count += binding->scripts.size() + binding->contentScripts.size();
    return count;
}

nlohmann::json WebExtensionEngine::tabArgument(const std::string& recordId, WebKitWebView* view) {
    const auto tabId = view ? tabIdOf(view) : std::nullopt;
    auto* tabs = findExtensionApi<TabsApi>(registry_->modules());
    return tabId && tabs ? tabs->tabArgument(recordId, *tabId) : nlohmann::json();
}

nlohmann::json WebExtensionEngine::senderTab(const ExtensionCaller& caller) {
    const auto tabId = caller.tabId.value_or(-1);
    auto* tabs = findExtensionApi<TabsApi>(registry_->modules());
    auto tab = tabs && caller.tabId ? tabs->tabArgument(caller.recordId, tabId) : nlohmann::json();
    return tab.is_object() ? tab : nlohmann::json{{"id", tabId}};
}

std::optional<std::int64_t> WebExtensionEngine::tabIdOf(WebKitWebView* view) const {
    auto found = tabs_.find(view);
    if (found == tabs_.end()) return std::nullopt;
    return found->second->id;
}

WebKitWebView* WebExtensionEngine::tabView(std::int64_t tabId) const {
    for (const auto& [view, tab] : tabs_)
        if (tab->id == tabId) return view;
    return nullptr;
}

bool WebExtensionEngine::hasAccessToPrivateData(const std::string& recordId) const {
    auto found = extensions_.find(recordId);
    return found != extensions_.end() && found->second->configuration.hasAccessToPrivateData;
}

std::string WebExtensionEngine::contentWorldName(const std::string& recordId) const { return "quenmar-content-" + asciiLowercase(recordId); }

void WebExtensionEngine::sendToTab(const std::string& recordId, std::int64_t tabId, std::optional<std::int64_t> frameId, const nlohmann::json& message,
                                   const nlohmann::json& sender, ExtensionApiReply reply) {
    auto* extension = find(recordId);
    if (!extension) return reply(failure(kNoReceiverText));
    auto filter = [&](const std::string&, const ExtensionFrameChannels::Frame& target) {
        return target.caller.surface == ExtensionCaller::Surface::ContentScript && target.caller.tabId == tabId &&
               (!frameId || target.caller.frameId == frameId);
    };
    std::size_t receivers = 0;
    for (const auto& [token, target] : extension->channels.frames())
        if (filter(token, target)) ++receivers;
    if (!receivers) return reply(failure(kNoReceiverText));
    const auto id = extension->channels.beginExchange(receivers, std::move(reply));
    extension->channels.post(filter, {{"name", "runtime.onMessage"}, {"args", {message, sender}}, {"responseId", id}});
}

// --- Messages from documents ---

namespace {

// A reply the engine owes a document. Answers travel as the reply's error text, which needs no script
// context in this process; the bridge scripts read it back as JSON. A reply dropped unanswered (the
// document or extension went away) is closed on destruction.
class PendingReply {
public:
    explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
    ~PendingReply() {
        if (reply_) send("{\"closed\":true}");
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    void send(const std::string& text) {
        if (!reply_) return;
        webkit_script_message_reply_return_error_message(reply_, text.c_str());
        webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    }

private:
    WebKitScriptMessageReply* reply_;
};

}  // namespace

void WebExtensionEngine::received(Binding& binding, bool fromContentWorld, JSCValue* value, WebKitScriptMessageReply* incoming) {
    auto reply = std::make_shared<PendingReply>(incoming);
    auto answer = [reply](const std::string& text) { reply->send(text); };
    auto refuse = [reply](const std::string& text) { reply->send(nlohmann::json{{"error", text}}.dump()); };
    nlohmann::json message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string() || !message.contains("frame") || !message["frame"].is_string()) {
        refuse("Malformed message.");
        return;
    }
    auto* extension = find(binding.recordId);
    if (!extension) {
        refuse("The extension is not loaded.");
        return;
    }
    // Which handler received the message tells the surface: the relay's exists only in the extension's
    // own documents, the content world's only in tabs. What the message says can never raise it.
    ExtensionCaller caller;
    caller.recordId = binding.recordId;
    caller.document = message["frame"].get<std::string>();
    caller.uniqueIdentifier = extension->configuration.uniqueIdentifier;
    caller.tabId = binding.tabId;
    caller.isPrivate = binding.isPrivate;
    caller.url = message.value("url", std::string());
    caller.frameId = message.value("top", false) ? 0 : static_cast<std::int64_t>(std::hash<std::string>()(message["frame"].get<std::string>()) & 0x7fffffff);
    ExtensionCallerFacts facts;
    facts.world = fromContentWorld ? ExtensionCallerFacts::World::content : ExtensionCallerFacts::World::page;
    facts.background = binding.background;
    facts.tabId = binding.tabId;
    facts.isPrivate = binding.isPrivate;
    const char* address = binding.tabId ? webkit_web_view_get_uri(binding.view) : nullptr;
    facts.viewURL = tabPages_.shownURL(binding.view).value_or(address ? address : "");
    facts.documentURL = caller.url;
    auto surface = decideExtensionCaller(extension->configuration.baseURL, facts, extension->configuration.hasAccessToPrivateData,
                                         [&](const std::string& url) { return hasHostAccess(binding.recordId, url); });
    if (!surface) {
        refuse(surface.error().message);
        return;
    }
    caller.surface = *surface;
    const auto frame = message["frame"].get<std::string>();
    const auto kind = message["kind"].get<std::string>();
    if (kind == "listen") {
        extension->channels.listen(frame, caller, binding.view, [answer](const nlohmann::json& events) { answer(events.dump()); });
        return;
    }
    if (kind != "call" || !message.contains("name") || !message["name"].is_string()) {
        refuse("Malformed message.");
        return;
    }
    extension->channels.touch(frame, caller, binding.view);
    handleCall(binding, caller, frame, message["name"].get<std::string>(), message.value("args", nlohmann::json::array()),
               [answer](Result<nlohmann::json> result) {
                   if (result) answer(nlohmann::json{{"value", *result}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                   else answer(nlohmann::json{{"error", result.error().message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
               });
}

void WebExtensionEngine::handleCall(Binding& binding, const ExtensionCaller& caller, const std::string& frame, const std::string& name,
                                    const nlohmann::json& arguments, ExtensionApiReply reply) {
    auto* extension = find(caller.recordId);
    if (!extension) return reply(failure("The extension is not loaded."));
    const auto args = arguments.is_array() ? arguments : nlohmann::json::array();
    if (name == "runtime.sendMessage") {
        // A content script may run before the background does (at start, say): its message waits for it.
        const bool hasBackground = extension->generated->read(kGeneratedBackgroundPage) ||
                                   extension->configuration.manifest.value("background", nlohmann::json::object()).contains("page");
        if (caller.surface != ExtensionCaller::Surface::ContentScript || !hasBackground || extension->backgroundStart.hasStarted())
            return sendRuntimeMessage(*extension, caller, frame, args, std::move(reply));
        if (extension->ready && !extension->background) startBackground(*extension);
        auto shared = std::make_shared<ExtensionApiReply>(std::move(reply));
        extension->backgroundStart.whenStarted(
            [this, caller, frame, args, shared] {
                if (auto* loaded = find(caller.recordId)) sendRuntimeMessage(*loaded, caller, frame, args, std::move(*shared));
            },
            [shared](Error error) { (*shared)(std::move(error)); });
        return;
    }
    if (name == "runtime.getBackgroundPage") {
        if (caller.surface == ExtensionCaller::Surface::ContentScript) return reply(failure("This method is not available in content scripts."));
        if (extension->backgroundStart.hasStarted()) return backgroundPageCopy(*extension, caller, std::move(reply));
        auto shared = std::make_shared<ExtensionApiReply>(std::move(reply));
        extension->backgroundStart.whenStarted(
            [this, caller, shared] {
                if (auto* loaded = find(caller.recordId)) backgroundPageCopy(*loaded, caller, std::move(*shared));
            },
            [shared](Error error) { (*shared)(std::move(error)); });
        return;
    }
    if (name == "runtime.connect" || name == "tabs.connect" || name == "runtime.connectNative" || name == "runtime.portPost" ||
        name == "runtime.portDisconnect")
        return handlePortCall(*extension, caller, frame, name, args, std::move(reply));
    if (name == "runtime.respond") {
        if (args.size() >= 3 && args[0].is_string()) extension->channels.answerExchange(args[0].get<std::string>(), args[1], args[2].is_boolean() && args[2].get<bool>());
        return reply(nlohmann::json());
    }
    registry_->call(caller, extension->apiContext, name, args, std::move(reply));
}

void WebExtensionEngine::sendRuntimeMessage(Extension& extension, const ExtensionCaller& caller, const std::string& frame, const nlohmann::json& args,
                                            ExtensionApiReply reply) {
    // (extensionId?, message, options?): only the extension's own documents receive it.
    nlohmann::json message;
    if (args.size() >= 2 && args[0].is_string() && args[0].get<std::string>() == extension.configuration.uniqueIdentifier) message = args[1];
    else if (args.size() >= 2 && args[0].is_string()) return reply(failure(kNoReceiverText));
    else if (!args.empty()) message = args[0];
    nlohmann::json sender = {{"id", caller.uniqueIdentifier}, {"url", caller.url}};
    if (caller.surface == ExtensionCaller::Surface::ContentScript) {
        sender["tab"] = senderTab(caller);
        sender["frameId"] = caller.frameId.value_or(0);
    }
    auto filter = [&](const std::string& token, const ExtensionFrameChannels::Frame& target) {
        return token != frame && target.caller.surface != ExtensionCaller::Surface::ContentScript;
    };
    std::size_t receivers = 0;
    for (const auto& [token, target] : extension.channels.frames())
        if (filter(token, target)) ++receivers;
    const auto id = extension.channels.beginExchange(receivers, std::move(reply));
    if (receivers) extension.channels.post(filter, {{"name", "runtime.onMessage"}, {"args", {message, sender}}, {"responseId", id}});
}

void WebExtensionEngine::backgroundPageCopy(Extension& extension, const ExtensionCaller&, ExtensionApiReply reply) {
    // A service worker is no page.
    const auto version = extension.configuration.manifest.value("manifest_version", 2);
    if (version >= 3) return reply(failure("You do not have a background page."));
    auto filter = [](const std::string&, const ExtensionFrameChannels::Frame& target) {
        return target.caller.surface == ExtensionCaller::Surface::Background && target.caller.frameId == 0;
    };
    std::size_t receivers = 0;
    for (const auto& [token, target] : extension.channels.frames())
        if (filter(token, target)) ++receivers;
    if (!receivers) return reply(failure("You do not have a background page."));
    const auto id = extension.channels.beginExchange(receivers, std::move(reply));
    extension.channels.post(filter, {{"name", "runtime.getBackgroundPage"}, {"args", nlohmann::json::array()}, {"responseId", id}});
}

void WebExtensionEngine::handlePortCall(Extension& extension, const ExtensionCaller& caller, const std::string& frame, const std::string& name,
                                        const nlohmann::json& args, ExtensionApiReply reply) {
    if (args.empty() || !args[0].is_string()) return reply(failure("Malformed message."));
    const auto id = args[0].get<std::string>();
    auto& ports = *extension.ports;
    if (name == "runtime.portPost") {
        ports.post(id, frame, args.size() > 1 ? args[1] : nlohmann::json());
        return reply(nlohmann::json());
    }
    if (name == "runtime.portDisconnect") {
        ports.disconnect(id, frame, args.size() > 1 && args[1].is_boolean() && args[1].get<bool>());
        return reply(nlohmann::json());
    }
    const bool fromContent = caller.surface == ExtensionCaller::Surface::ContentScript;
    const auto info = args.back().is_object() ? args.back() : nlohmann::json::object();
    const auto target = args.size() > 1 && !args[1].is_object() ? args[1] : nlohmann::json();
    if (name == "runtime.connectNative") {
        if (fromContent) return reply(failure("This method is not available in content scripts."));
        if (!target.is_string()) return reply(failure("Invalid native messaging host name."));
        const auto recordId = extension.configuration.recordId;
        auto port = std::make_shared<NativePort>(
            target.get<std::string>(),
            [this, recordId, id](const nlohmann::json& message) {
                if (auto* loaded = find(recordId)) loaded->ports->externalMessage(id, message);
            },
            [this, recordId, id](std::optional<std::string> error) {
                if (auto* loaded = find(recordId)) loaded->ports->externalDisconnect(id, error);
            });
        if (auto opened = ports.openExternal(id, frame, {[port](const nlohmann::json& message) { port->posted(message); },
                                                         [port] { port->closedByExtension(); }});
            !opened)
            return reply(opened.error());
        if (!runtime_) return reply(failure(InternalBridge::kNotSupportedText));
        runtime_->connectNative(recordId, port, [port](std::optional<Error> error) {
            if (error) port->disconnect(error);
        });
        return reply(nlohmann::json());
    }
    nlohmann::json sender = {{"id", caller.uniqueIdentifier}, {"url", caller.url}};
    std::vector<std::string> receivers;
    if (name == "tabs.connect") {
        // To the content scripts of one tab (one frame of it when asked).
        if (fromContent) return reply(failure("This method is not available in content scripts."));
        if (!target.is_number_integer()) return reply(failure("No tab with id: " + target.dump() + "."));
        const auto tabId = target.get<std::int64_t>();
        const auto frameId = info.contains("frameId") && info["frameId"].is_number_integer() ? std::optional(info["frameId"].get<std::int64_t>()) : std::nullopt;
        for (const auto& [token, other] : extension.channels.frames())
            if (other.caller.surface == ExtensionCaller::Surface::ContentScript && other.caller.tabId == tabId &&
                (!frameId || other.caller.frameId == frameId))
                receivers.push_back(token);
    } else {
        // runtime.connect reaches the extension's own pages and background, never content scripts.
        if (target.is_string() && target.get<std::string>() != extension.configuration.uniqueIdentifier) return reply(failure(kNoReceiverText));
        if (fromContent) {
            sender["tab"] = senderTab(caller);
            sender["frameId"] = caller.frameId.value_or(0);
        }
        for (const auto& [token, other] : extension.channels.frames())
            if (other.caller.surface != ExtensionCaller::Surface::ContentScript) receivers.push_back(token);
    }
    const auto portName = info.contains("name") && info["name"].is_string() ? info["name"].get<std::string>() : std::string();
    auto opened = ports.open(id, frame, receivers, portName, sender);
    if (!opened) return reply(opened.error());
    reply(nlohmann::json());
}

void WebExtensionEngine::dispatchEvent(const std::string& recordId, const std::string& eventName, const nlohmann::json& arguments) {
    auto* extension = find(recordId);
    if (!extension) return;
    const auto apiNamespace = eventName.substr(0, eventName.find('.'));
    auto* module = registry_->find(apiNamespace);
    const bool toContent = module && module->availableToContentScripts() && apiNamespace != "runtime";
    extension->channels.post(
        [&](const std::string&, const ExtensionFrameChannels::Frame& frame) {
            return toContent || frame.caller.surface != ExtensionCaller::Surface::ContentScript;
        },
        {{"name", eventName}, {"args", arguments}});
}

void WebExtensionEngine::deliverRequest(const WebRequestObservation& request) {
    const auto deliveries = webRequest_->deliveries(request, [&](const std::string& recordId) {
        auto* extension = find(recordId);
        return extension && extension->ready && (!request.incognito || extension->configuration.hasAccessToPrivateData);
    });
    for (const auto& delivery : deliveries) {
        auto* extension = find(delivery.recordId);
        // Listeners of a document that is gone go with it.
        if (!extension || !extension->channels.frames().count(delivery.document)) {
            webRequest_->forgetDocument(delivery.recordId, delivery.document);
            continue;
        }
        extension->channels.post([&](const std::string& token, const ExtensionFrameChannels::Frame&) { return token == delivery.document; },
                                 {{"name", delivery.eventName}, {"args", nlohmann::json::array({delivery.details})}, {"listeners", delivery.listeners}});
    }
}

// --- Queries and commands of the manager ---

std::vector<std::string> WebExtensionEngine::errors(const std::string& recordId) const {
    auto it = extensions_.find(recordId);
    if (it == extensions_.end()) return {};
    auto errors = it->second->errors;
    if (const auto& log = it->second->backgroundErrors) {
        const auto logged = log->errors();
        errors.insert(errors.end(), logged.begin(), logged.end());
    }
    return errors;
}

void WebExtensionEngine::setAccessToPrivateData(const std::string& recordId, bool allowed) {
    auto* extension = find(recordId);
    if (!extension || extension->configuration.hasAccessToPrivateData == allowed) return;
    extension->configuration.hasAccessToPrivateData = allowed;
    contentFilters_->setPrivateAccess(recordId, allowed);
    if (auto* cookies = findExtensionApi<CookiesApi>(registry_->modules())) cookies->privateAccessChanged();
    // Private tabs gain or lose the extension's scripts at once.
    auto& bindings = extension->bindings;
    for (auto it = bindings.begin(); it != bindings.end();) {
        if ((*it)->isPrivate) {
            dropDocuments(*extension, (*it)->view);
            uninstall(**it);
            it = bindings.erase(it);
        } else {
            ++it;
        }
    }
    if (!allowed || !extension->ready) return;
    for (auto& [view, tab] : tabs_)
        if (tab->isPrivate) install(*extension, webkit_web_view_get_user_content_manager(view), view, tab->id, true, false);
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
    if (it == extensions_.end()) return false;
    state.grantedPermissions = it->second->access->permissionsUntil();
    state.grantedMatchPatterns = it->second->access->originsUntil();
    return true;
}

void WebExtensionEngine::closeExtensionPages(const std::string& recordId) {
    if (pages_) pages_->closePages(recordId);
    if (passwordPopups_) passwordPopups_->close(recordId);
}

void WebExtensionEngine::closePrivatePasswordPopups(const std::string& recordId) {
    if (passwordPopups_) passwordPopups_->closeWhereNotAllowed(recordId);
}

bool WebExtensionEngine::isBundledPasswords(const std::string& recordId) const {
    auto* manager = runtime_ ? runtime_->owner() : nullptr;
    return manager && manager->isBundledPasswordsExtension(recordId);
}

void WebExtensionEngine::openPasswordPopup(const std::string& recordId, std::optional<PasswordPairingSource> pairing, ExtensionApiReply reply) {
    auto* extension = find(recordId);
    const auto popup = extension ? currentPopup(recordId) : std::nullopt;
    if (!popup || popup->empty()) return reply(extensionFailure(ExtensionFailureCode::unavailablePage, InternalBridge::kUnavailablePageText));
    auto path = *popup;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    passwordPopups_->request(recordId, extension->configuration.baseURL, extension->configuration.baseURL + path,
                             std::move(pairing), [reply = std::move(reply)](Status shown) {
                                 if (shown) reply(nlohmann::json());
                                 else reply(shown.error());
                             });
}

void WebExtensionEngine::waitForStorageWrites() {
    for (const auto& module : registry_->modules()) {
        if (auto* storage = dynamic_cast<StorageApi*>(module.get())) storage->waitForWrites();
    }
}

void WebExtensionEngine::removeData(const std::string& uniqueIdentifier) { registry_->removeData(uniqueIdentifier, nullptr); }

Status WebExtensionEngine::openOptionsWindow(const std::string& recordId, const std::string& url) {
    return pages_->openOptions(recordId, url, displayName(recordId));
}

std::string WebExtensionEngine::displayName(const std::string& recordId) {
    if (auto* manager = runtime_ ? runtime_->owner() : nullptr)
        for (const auto& record : manager->records())
            if (record.id == recordId) return record.name;
    auto* extension = find(recordId);
    return extension ? extension->configuration.manifest.value("name", std::string()) : std::string();
}

GObjectPtr<WebKitWebView> WebExtensionEngine::makePageView(const std::string& recordId) {
    auto* extension = find(recordId);
    if (!extension || !extension->ready) return {};
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto settings = extensionPageSettings();
    // The page joins the web process of the background, which already runs: a process of its own would
    // have to start first, which takes a good part of a second.
    auto* background = extension->background.get();
    auto session = makeWebViewConfiguration().session;
    auto view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
        background ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", background, "settings", settings.get(), "user-content-manager", manager.get(), nullptr)
                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), "settings", settings.get(), "user-content-manager",
                                  manager.get(), nullptr)));
    install(*extension, manager.get(), view.get(), std::nullopt, false, false);
    // Its bindings and documents go with the view.
    g_object_weak_ref(G_OBJECT(view.get()), +[](gpointer self, GObject* gone) {
        if (sharedEngine == self) static_cast<WebExtensionEngine*>(self)->forgetView(reinterpret_cast<WebKitWebView*>(gone));
    }, this);
    return view;
}

std::optional<std::string> WebExtensionEngine::currentPopup(const std::string& recordId) {
    ActionApi* action = nullptr;
    for (const auto& module : registry_->modules())
        if (auto* candidate = dynamic_cast<ActionApi*>(module.get())) action = candidate;
    if (!action) return std::string();
    auto* view = ExtensionPageWindows::currentTabView();
    const auto state = action->model().state(recordId, view ? tabIdOf(view) : std::nullopt);
    if (!state) return std::string();
    if (!state->enabled) return std::nullopt;
    return state->popup;
}

Status WebExtensionEngine::openPopup(const std::string& recordId) {
    auto* extension = find(recordId);
    const auto popup = extension ? currentPopup(recordId) : std::nullopt;
    if (!popup || popup->empty()) return extensionFailure(ExtensionFailureCode::unavailablePage, InternalBridge::kUnavailablePageText);
    auto path = *popup;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    auto* view = ExtensionPageWindows::currentTabView();
    extension->popupTab = view ? tabIdOf(view) : std::nullopt;
    if (isBundledPasswords(recordId)) {
        passwordPopups_->present(recordId, extension->configuration.baseURL, extension->configuration.baseURL + path, [](Status shown) {
            if (!shown) QM_LOG_ERROR("Could not show the password popup: " + shown.error().message);
        });
        return success();
    }
    return pages_->presentPopup(recordId, extension->configuration.baseURL + path);
}

void WebExtensionEngine::actionUpdated(const std::string& recordId) {
    auto* extension = find(recordId);
    if (!extension || !pages_) return;
    auto* view = ExtensionPageWindows::currentTabView();
    const auto tab = view ? tabs_.find(view) : tabs_.end();
    const auto popup = currentPopup(recordId);
    ActionPopupFacts facts;
    facts.uniqueIdentifier = extension->configuration.uniqueIdentifier;
    facts.popupVisible = pages_->isPopupVisible(recordId);
    facts.popupTab = extension->popupTab;
    facts.currentTab = view ? tabIdOf(view) : std::nullopt;
    facts.presentsPopup = popup && !popup->empty();
    facts.tabIsPrivate = tab != tabs_.end() && tab->second->isPrivate;
    facts.hasPrivateAccess = hasAccessToPrivateData(recordId);
    if (!closesPopupAndPerformsAction(facts)) return;
    pages_->closePopup(recordId);
    performAction(recordId);
}

void WebExtensionEngine::runCommand(const std::string& recordId, const std::string& name) {
    if (!find(recordId)) return;
    if (name == "_execute_action" || name == "_execute_browser_action" || name == "_execute_page_action") return performAction(recordId);
    dispatchEvent(recordId, "commands.onCommand", nlohmann::json::array({name, tabArgument(recordId, ExtensionPageWindows::currentTabView())}));
}

void WebExtensionEngine::performAction(const std::string& recordId) {
    const auto popup = currentPopup(recordId);
    if (!popup) return;  // disabled for this tab
    if (!popup->empty()) {
        if (auto shown = openPopup(recordId); !shown) QM_LOG_ERROR("Could not show the extension's popup: " + shown.error().message);
        return;
    }
    dispatchEvent(recordId, "action.onClicked", nlohmann::json::array());
    dispatchEvent(recordId, "browserAction.onClicked", nlohmann::json::array());
}

}  // namespace quenmar
