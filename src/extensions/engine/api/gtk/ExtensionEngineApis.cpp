/*
 * Builds the engine around one hooks object, which creates the API namespaces and then joins them
 * to the WebKit and GTK objects that serve them. Once the namespaces are registered, it looks up
 * those it must talk to, keeps plain pointers to them and hands out callbacks that lead back into
 * the engine. From then on tab calls fan out to the content filters, the request observer, the
 * context menus and the cookies, while request steps, menu choices and key commands travel the
 * other way. Registration must come before the first tab call, because it makes the objects those
 * calls use unchecked.
 */
#include "extensions/engine/api/gtk/ExtensionEngineApis.h"

#include "extensions/engine/ExtensionApiRegistry.h"
#include "extensions/engine/api/ActionApi.h"
#include "extensions/engine/api/CommandsApi.h"
#include "extensions/engine/api/ContextMenusApi.h"
#include "extensions/engine/api/CookiesApi.h"
#include "extensions/engine/api/DeclarativeNetRequestApi.h"
#include "extensions/engine/api/PermissionsApi.h"
#include "extensions/engine/api/StandardExtensionApis.h"
#include "extensions/engine/api/StorageApi.h"
#include "extensions/engine/api/TabsApi.h"
#include "extensions/engine/api/WebRequestApi.h"
#include "extensions/engine/api/gtk/ExtensionCommandKeys.h"
#include "extensions/engine/api/gtk/ExtensionContextMenus.h"
#include "extensions/engine/api/gtk/ExtensionPermissionDialog.h"
#include "extensions/engine/api/gtk/TabRequestObserver.h"
#include "extensions/engine/api/gtk/WebKitContentFilters.h"
#include "extensions/engine/api/gtk/WebKitCookieJar.h"

namespace quenmar {
namespace {

// Any namespace may be absent from the module list, so the pointers to them are tested before use.
// The content filters, context menus and permission prompt are made in any case.
class EngineApiWiring final : public ExtensionApiHooks {
public:
    explicit EngineApiWiring(WebExtensionEngine::ModuleFactory makeModules) : makeModules_(std::move(makeModules)) {}

    std::vector<std::unique_ptr<ExtensionApi>> makeModules(ExtensionEventSink& events) override {
        // An empty factory gives an engine without extra namespaces instead of a call through an
        // empty std::function, which would throw.
        return makeModules_ ? makeModules_(events) : std::vector<std::unique_ptr<ExtensionApi>>();
    }

    void modulesRegistered(WebExtensionEngine& engine, ExtensionApiRegistry& registry) override {
        // Set before anything else, since the callbacks made below go through engine_ when they
        // run.
        engine_ = &engine;
        const auto& modules = registry.modules();
        contentFilters_ = std::make_unique<WebKitContentFilters>([this](const std::string& id, const std::string& text) { engine_->addError(id, text); });
        if (auto* rules = findExtensionApi<DeclarativeNetRequestApi>(modules)) rules->setSink(contentFilters_.get());
        for (const auto& module : modules)
            if (auto* webRequest = dynamic_cast<WebRequestApi*>(module.get())) webRequest_ = webRequest;
        // This pointer is kept for actionPopup, which reads the same model that is observed below.
        for (const auto& module : modules)
            if (auto* action = dynamic_cast<ActionApi*>(module.get())) action_ = action;
        // The observer drops the tab id it is given: the engine is told only which extension's
        // action changed.
        if (auto* action = findExtensionApi<ActionApi>(modules))
            action->model().observe([this](const std::string& recordId, std::optional<std::int64_t>) { engine_->actionUpdated(recordId); });
        cookies_ = findExtensionApi<CookiesApi>(modules);
        // Asked anew at each use, so a change of the user's choice counts without setting the
        // callback again.
        if (cookies_) cookies_->setPrivateAccess([this](const std::string& id) { return engine_->hasAccessToPrivateData(id); });
        tabs_ = findExtensionApi<TabsApi>(modules);
        for (const auto& module : modules)
            if (auto* storage = dynamic_cast<StorageApi*>(module.get())) storages_.push_back(storage);
        ExtensionContextMenus::Environment menus;
        auto* contextMenus = findExtensionApi<ContextMenusApi>(modules);
        // A null list stands for a missing namespace; the menus object is made either way, so
        // tabAttached and tabGone need no check for it.
        menus.items = [contextMenus]() -> ExtensionContextMenuItems* { return contextMenus ? &contextMenus->items() : nullptr; };
        menus.name = [this](const std::string& id) { return engine_->displayName(id); };
        menus.allowedInPrivate = [this](const std::string& id) { return engine_->hasAccessToPrivateData(id); };
        menus.clicked = [this](const std::string& id, WebKitWebView* view, const nlohmann::json& info) {
            // Both events carry the same two arguments, the click info and the tab as this
            // extension may see it. They are sent under both names because an extension can listen
            // on either namespace.
            const auto arguments = nlohmann::json::array({info, engine_->tabArgument(id, view)});
            engine_->dispatchEvent(id, "contextMenus.onClicked", arguments);
            engine_->dispatchEvent(id, "menus.onClicked", arguments);
        };
        contextMenus_ = std::make_unique<ExtensionContextMenus>(std::move(menus));
        // The key handler works on the namespace's own command table, so it exists only when that
        // namespace does and must be released before it.
        if (auto* commands = findExtensionApi<CommandsApi>(modules))
            commandKeys_ = std::make_unique<ExtensionCommandKeys>(commands->table(), [this](const std::string& id, const std::string& name) {
                engine_->runCommand(id, name);
            });
        // Run-time requests for more access ask the user.
        permissionPrompt_ = std::make_unique<ExtensionPermissionDialog>([this](const std::string& id) { return engine_->displayName(id); },
                                                                        [this](const std::string& id) { return engine_->hasContext(id); });
        for (const auto& module : modules)
            if (auto* permissions = dynamic_cast<PermissionsApi*>(module.get())) {
                // Remembered so that engineClosing can take the prompt away again.
                permissions_.push_back(permissions);
                permissions->setPrompt(permissionPrompt_.get());
                // The grants live in the extension's access; what WebKit was told of its hosts follows them.
                permissions->setGrantsChangedHandler([this](const std::string& id, const ExtensionPermissionSet&, const ExtensionPermissionSet&) {
                    engine_->hostAccessChanged(id);
                });
            }
    }

    void engineClosing() override {
        // The namespaces hold the prompt as a plain pointer. It has to be cleared before
        // releaseModules destroys the dialog, or a late request would call into a freed object.
        for (auto* permissions : permissions_) permissions->setPrompt(nullptr);
    }

    // The menus and the key handler reach into namespace data (the item list, the command table),
    // so they are dropped here and not left until this object's own end. The content filters stay,
    // because namespaces still point to them as their sink.
    void releaseModules() override {
        permissionPrompt_.reset();
        commandKeys_.reset();
        contextMenus_.reset();
    }

    void tabAttached(WebKitWebView* view, std::int64_t tabId, bool isPrivate) override {
        contentFilters_->attachTab(view, isPrivate);
        // The observer lives as long as the view, which may be longer than this object. The engine
        // pointer is therefore copied into the closure and compared with the shared engine first;
        // only when they match are members of this object read. The report callback has no check
        // of its own and relies on this one being asked just before it.
        observeTabRequests(view, tabId, isPrivate,
                           {[this, engine = engine_] { return WebExtensionEngine::shared() == engine && webRequest_ && webRequest_->hasListeners(); },
                            [this](const WebRequestObservation& request) { deliverRequest(request); }});
        contextMenus_->attach(view, isPrivate);
        // Each private tab's own session is a cookie store of its own.
        auto* session = webkit_web_view_get_network_session(view);
        // The factory carries a bare session pointer and takes a reference only when it runs, so
        // it must run while the session lives. The cookie jar it makes then keeps the session
        // alive by itself.
        if (cookies_ && isPrivate && session)
            cookies_->privateTabAttached(session, tabId, [session] {
                return std::make_unique<WebKitCookieJar>(GObjectPtr<WebKitNetworkSession>::retain(session));
            });
    }

    void tabGone(WebKitWebView* view, std::optional<std::int64_t> tabId) override {
        contentFilters_->forgetTab(view);
        contextMenus_->forget(view);
        // Without an id the cookie namespace has nothing to look the tab up by, so only the
        // view-keyed parts are cleaned up.
        if (tabId && cookies_) cookies_->tabGone(*tabId);
    }

    void extensionStarting(const std::string& recordId, bool privateAccess) override { contentFilters_->setPrivateAccess(recordId, privateAccess); }

    void privateAccessChanged(const std::string& recordId, bool allowed) override {
        // The filters change in the open private tabs first; the cookie namespace is then told
        // only that something changed and can ask through the callback set in modulesRegistered.
        contentFilters_->setPrivateAccess(recordId, allowed);
        if (cookies_) cookies_->privateAccessChanged();
    }

    nlohmann::json tabArgument(const std::string& recordId, std::int64_t tabId) override {
        // A null JSON value stands for the tab when there is no tabs namespace.
        return tabs_ ? tabs_->tabArgument(recordId, tabId) : nlohmann::json();
    }

    // Three outcomes are kept apart: nothing when the action is disabled, an empty string when
    // there is no action namespace or no state for the extension, and otherwise the popup the
    // state holds for this tab.
    std::optional<std::string> actionPopup(const std::string& recordId, std::optional<std::int64_t> tabId) override {
        if (!action_) return std::string();
        const auto state = action_->model().state(recordId, tabId);
        if (!state) return std::string();
        if (!state->enabled) return std::nullopt;
        return state->popup;
    }

    void waitForStorageWrites() override {
        // Goes through the storage namespaces one after another, so it returns after the last of
        // them has returned.
        for (auto* storage : storages_) storage->waitForWrites();
    }

private:
    // One step of a tab's request, to the webRequest listeners that want it.
    void deliverRequest(const WebRequestObservation& request) {
        // The filter is asked per extension with the request's private flag, so one request can
        // reach some extensions and not others.
        const auto deliveries =
            webRequest_->deliveries(request, [&](const std::string& recordId) { return engine_->seesRequests(recordId, request.incognito); });
        for (const auto& delivery : deliveries) {
            const nlohmann::json event = {{"name", delivery.eventName}, {"args", nlohmann::json::array({delivery.details})}, {"listeners", delivery.listeners}};
            // A failed post means the document can no longer be reached, so its listeners are
            // dropped and later requests skip it. The loop runs over its own list of deliveries,
            // not over the listeners being changed.
            if (!engine_->postToDocument(delivery.recordId, delivery.document, event)) webRequest_->forgetDocument(delivery.recordId, delivery.document);
        }
    }

    WebExtensionEngine::ModuleFactory makeModules_;
    // Null until modulesRegistered; not owned, since the engine owns these hooks.
    WebExtensionEngine* engine_ = nullptr;
    // Gone after the namespaces that put rules into it: the engine keeps these hooks longer than its registry.
    std::unique_ptr<WebKitContentFilters> contentFilters_;
    WebRequestApi* webRequest_ = nullptr;  // the namespaces are the registry's
    ActionApi* action_ = nullptr;
    CookiesApi* cookies_ = nullptr;
    TabsApi* tabs_ = nullptr;
    std::vector<StorageApi*> storages_;
    std::vector<PermissionsApi*> permissions_;
    std::unique_ptr<ExtensionContextMenus> contextMenus_;
    std::unique_ptr<ExtensionCommandKeys> commandKeys_;
    std::unique_ptr<ExtensionPermissionDialog> permissionPrompt_;
};

}  // namespace

std::unique_ptr<WebExtensionEngine> makeWebExtensionEngine(const WebExtensionEngine::ModuleFactory& makeModules) {
    // Ownership of the hooks passes to the engine here, while the hooks learn of the engine only
    // later, in modulesRegistered.
    return std::make_unique<WebExtensionEngine>(std::make_unique<EngineApiWiring>(makeModules));
}

}  // namespace quenmar
