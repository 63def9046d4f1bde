#pragma once
// What the extension manager needs of the engine that runs extensions: load and unload one extension's
// context, keep the contexts it loaded, close what an extension opened and drop its stored data, and
// attach page configurations. The manager owns the records; the engine owns the running contexts, keyed
// by record id. Everything is called on the main loop.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"
#include "foundation/Scheduler.h"

namespace quenmar {

// Everything an engine needs to make the context of one installed extension.
struct ExtensionContextConfiguration {
    std::string recordId;          // upper-case UUID
    std::string uniqueIdentifier;  // the store identifier, else the lower-case record id
    std::string baseURL;           // "webkit-extension://" + lower-case record id + "/"
    std::string packagePath;       // the prepared package (folder or ZIP archive)
    nlohmann::json manifest;       // the package's manifest object
    std::vector<std::string> grantedPermissions;    // granted without expiry
    std::vector<std::string> grantedMatchPatterns;  // granted without expiry; only patterns that parse
    bool hasAccessToPrivateData = false;
    // What the extension is told once it runs: "install", "update" (with the version it had), or nothing
    // when it only starts again.
    std::string installReason;
    std::string previousVersion;
};

// A loaded context as the manager's queries see it.
struct ExtensionContextState {
    bool isLoaded = false;
    std::string version;
    std::map<std::string, Date> grantedPermissions;    // name -> expiry
    std::map<std::string, Date> grantedMatchPatterns;  // pattern -> expiry
    std::optional<std::string> optionsPageURL;
    nlohmann::json manifest;
    std::vector<std::string> errors;  // the context's current problems, in order
};

// A page's web-view configuration, as far as extensions touch it.
class ExtensionPageConfiguration {
public:
    virtual ~ExtensionPageConfiguration() = default;
    // nullptr detaches the page from any engine.
    virtual void setExtensionController(const void* controller) = 0;
    virtual bool hasUserScript(const std::string& source) const = 0;
    // Injected at document start into all frames.
    virtual void addUserScript(const std::string& source) = 0;
};

class ExtensionEngine {
public:
    virtual ~ExtensionEngine() = default;

    // Makes and loads the context; on success the engine holds it under the record id.
    virtual Status load(const ExtensionContextConfiguration& configuration) = 0;
    // Unloads and forgets the context; an engine error leaves it loaded.
    virtual Status unload(const std::string& recordId) = 0;
    virtual bool hasContext(const std::string& recordId) const = 0;
    virtual std::optional<ExtensionContextState> context(const std::string& recordId) const = 0;
    virtual void setAccessToPrivateData(const std::string& recordId, bool allowed) = 0;
    // Whether the context has the permission granted now.
    virtual bool isPermissionGranted(const std::string& recordId, const std::string& permission) const = 0;

    // Closes the extension's options page, popups and other windows it opened.
    virtual void closeExtensionPages(const std::string& recordId) = 0;
    // Closes the extension's password popups that lie on private tabs.
    virtual void closePrivatePasswordPopups(const std::string& recordId) = 0;
    // Removes all data that the extension with this unique identifier stored; finishes on its own time.
    virtual void removeData(const std::string& uniqueIdentifier) = 0;

    // Both fail with the manager's failure texts (no options page, private tab without private access).
    virtual Status openOptionsPage(const std::string& recordId) = 0;
    virtual Status performAction(const std::string& recordId) = 0;

    // The compatibility note codes reported per record id; forgotten when the extension is removed.
    virtual std::set<std::string> compatibilityNotes(const std::string& recordId) const = 0;
    virtual void forgetCompatibilityNotes(const std::string& recordId) = 0;

    // The engine's controller for page configurations; nullptr when pages get none.
    virtual const void* controller() const = 0;
    // The script added to every page configuration that is attached to the controller.
    virtual std::string extensionFrameScript() const = 0;
};

// Keeps track of what is loaded and runs nothing: installed extensions are stored, listed and managed.
class NullExtensionEngine final : public ExtensionEngine {
public:
    Status load(const ExtensionContextConfiguration& configuration) override;
    Status unload(const std::string& recordId) override;
    bool hasContext(const std::string& recordId) const override { return contexts_.count(recordId) > 0; }
    std::optional<ExtensionContextState> context(const std::string& recordId) const override;
    void setAccessToPrivateData(const std::string& recordId, bool allowed) override;
    bool isPermissionGranted(const std::string& recordId, const std::string& permission) const override;
    void closeExtensionPages(const std::string&) override {}
    void closePrivatePasswordPopups(const std::string&) override {}
    void removeData(const std::string&) override {}
    Status openOptionsPage(const std::string& recordId) override;
    Status performAction(const std::string& recordId) override;
    std::set<std::string> compatibilityNotes(const std::string&) const override { return {}; }
    void forgetCompatibilityNotes(const std::string&) override {}
    const void* controller() const override { return nullptr; }
    std::string extensionFrameScript() const override { return {}; }

private:
    std::map<std::string, ExtensionContextConfiguration> contexts_;
};

}  // namespace quenmar
