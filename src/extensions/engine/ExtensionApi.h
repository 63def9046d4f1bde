#pragma once
// One namespace of the extension API (storage, alarms, i18n, ...) as the engine's bridge sees it. The
// bridge decides who is calling (never trusting the page), checks the namespace is available to that
// extension, and routes `chrome.<namespace>.<method>(...)` here; replies go back as a resolved promise
// or as runtime.lastError / a rejected promise with the error's text. Everything runs on the main loop.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace quenmar {

class ExtensionAccess;

// Where a call came from, as established by the engine (not by anything the caller sent).
struct ExtensionCaller {
    enum class Surface { Background, ExtensionPage, ContentScript };

    std::string recordId;          // upper-case UUID of the installed record
    std::string uniqueIdentifier;  // store identifier, else the lower-case record id
    Surface surface = Surface::Background;
    std::optional<std::int64_t> tabId;    // the tab of a content script or an extension page shown in a tab
    std::optional<std::int64_t> frameId;  // 0 for a top frame
    std::string url;                      // the calling document's address
    bool isPrivate = false;               // the calling page lies in a private window
    std::string document;                 // the calling document's channel token
};

// What a namespace may know about the extension it answers.
struct ExtensionApiContext {
    std::string recordId;
    std::string uniqueIdentifier;
    nlohmann::json manifest;
    std::set<std::string> grantedPermissions;
    std::set<std::string> grantedOrigins;  // host match patterns granted now
    std::string packagePath;  // the prepared package (folder or ZIP archive), for files such as _locales
    // What the extension holds from moment to moment, grants made while it runs included; shared by every
    // copy of the context. Without it, the sets above are all it holds.
    std::shared_ptr<ExtensionAccess> access;
    // Records a known limitation the extension ran into (a compatibility note key); the extensions list
    // shows it as a warning. Unset where nothing keeps notes.
    std::function<void(const std::string& key)> recordNote;
};

using ExtensionApiReply = std::function<void(Result<nlohmann::json>)>;

// Delivers an event to every surface of one extension (background, its pages and, where the namespace
// says so, its content scripts): `eventName` is "<namespace>.<event>", e.g. "alarms.onAlarm"; `arguments`
// is the array of listener arguments.
class ExtensionEventSink {
public:
    virtual ~ExtensionEventSink() = default;
    virtual void dispatchEvent(const std::string& recordId, const std::string& eventName,
                               const nlohmann::json& arguments) = 0;
};

class ExtensionApi {
public:
    virtual ~ExtensionApi() = default;

    // "storage", "alarms", "i18n", ...
    virtual std::string apiNamespace() const = 0;
    // Dotted below the namespace: "local.get", "create", "getMessage".
    virtual std::vector<std::string> methods() const = 0;
    // The methods the extension's scripts are given, of those above (all unless a permission decides).
    virtual std::vector<std::string> offeredMethods(const ExtensionApiContext&) const { return methods(); }
    // Dotted below the namespace: "onChanged", "onAlarm".
    virtual std::vector<std::string> events() const { return {}; }
    // Whether content scripts get this namespace (storage, i18n and runtime messaging do).
    virtual bool availableToContentScripts() const { return false; }
    // Whether the extension may use the namespace at all (e.g. "storage" permission declared).
    virtual bool isAvailable(const ExtensionApiContext& context) const = 0;

    // Synchronous values the JS side needs before any call (e.g. i18n's message table for getMessage,
    // which is synchronous in the API); merged into the page's bootstrap object under the namespace.
    virtual nlohmann::json bootstrap(const ExtensionApiContext&) const { return nlohmann::json::object(); }

    virtual void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
                      ExtensionApiReply reply) = 0;

    // File work the namespace needs when an extension loads (its message table, say). Runs on a worker
    // thread, so it may read only the context and the module's immutable settings; the result comes
    // back through extensionPrepared on the main loop, just before extensionLoaded.
    virtual std::any prepare(const ExtensionApiContext&) const { return {}; }
    virtual void extensionPrepared(const ExtensionApiContext&, std::any /*prepared*/) {}
    virtual void extensionLoaded(const ExtensionApiContext&) {}
    virtual void extensionUnloaded(const std::string& /*recordId*/) {}
    // Drops everything the extension stored; `done` runs on the main loop when it is gone.
    virtual void removeData(const std::string& /*uniqueIdentifier*/, std::function<void()> done) {
        if (done) done();
    }
};

}  // namespace quenmar
