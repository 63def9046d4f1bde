/*
 * Keeps the set of loaded extensions and joins three parties: the runner that executes them, the
 * manager that holds their records, and native messaging. load adds to contexts_ once the runner
 * has started an extension, unload removes the entry once the runner has stopped it, and the
 * methods that open pages, run actions or send native messages refuse a record that is not there.
 * Native messaging asks back through an owner object whether an extension may use it. Questions
 * about records go to the manager and get empty answers when none is set.
 */
#include "extensions/runtime/BrowserExtensionRuntime.h"

#include <algorithm>
#include <chrono>

#include "extensions/BrowserExtensions.h"
#include "extensions/ExtensionFailure.h"
#include "extensions/runtime/NativeMessagingWorker.h"
#include "foundation/Dialogs.h"

namespace quenmar {

namespace {

constexpr const char* kUnavailablePageText = "Enable this extension before opening its controls.";
constexpr const char* kPrivateAccessDeniedText = "Allow this extension in Private Tabs before opening it on a private tab.";

// A loaded extension as native messaging knows it: by its record, under its name; a reload makes a new one,
// so consent given to the old one does not carry over.
class RuntimeNativeContext final : public ExtensionContext {
public:
    RuntimeNativeContext(std::string recordId, std::string name) : recordId(std::move(recordId)), name_(std::move(name)) {}
    std::string displayName() const override { return name_; }
    const std::string recordId;

private:
    std::string name_;
};

// The manager decides which extension may use native messaging, and as which record.
class ManagerNativeOwner final : public NativeMessagingOwner {
public:
    explicit ManagerNativeOwner(const BrowserExtensionRuntime& runtime) : runtime_(runtime) {}
    // Answers for the contexts that load creates; a context of another type, or a runtime without
    // a manager, is refused as unavailable. The manager is fetched on each call instead of being
    // stored, so a change of manager takes effect at once.
    Result<NativeMessagingIdentity> nativeMessagingStoreIdentifier(const ExtensionContext& context) override {
        auto* manager = runtime_.owner();
        const auto* native = dynamic_cast<const RuntimeNativeContext*>(&context);
        if (!manager || !native) return extensionFailure(ExtensionFailureCode::unavailablePage, kUnavailablePageText);
        QM_TRY(auto identity, manager->nativeMessagingStoreIdentifier(native->recordId));
        return NativeMessagingIdentity{identity.first, identity.second};
    }

private:
    // The runtime has to outlive this object; by default it holds it itself, through nativeOwner_.
    const BrowserExtensionRuntime& runtime_;
};

}  // namespace

// What is kept for a loaded extension: the configuration it started with, later updated by
// setAccessToPrivateData, and the context object to which native messaging ties consent.
struct BrowserExtensionRuntime::Context {
    ExtensionContextConfiguration configuration;
    std::shared_ptr<RuntimeNativeContext> nativeContext;
};

BrowserExtensionRuntime::BrowserExtensionRuntime(std::unique_ptr<ExtensionContextRunner> runner, Options options)
    : options_(std::move(options)), runner_(std::move(runner)) {
    // Native messaging refers to the owner weakly, so this shared pointer keeps it alive; without
    // it new sessions would be refused as unavailable.
    nativeOwner_ = options_.nativeMessagingOwner ? options_.nativeMessagingOwner : std::make_shared<ManagerNativeOwner>(*this);
    if (!options_.terminateHostProcesses) options_.terminateHostProcesses = [] { NativeMessagingWorker::terminateAllForApplicationExit(); };
}

BrowserExtensionRuntime::~BrowserExtensionRuntime() {
    // What runs stops first; it may still hand native messages to the sessions on its way out.
    runner_.reset();
    if (nativeMessaging_) nativeMessaging_->closeAllSessions();
}

// Created on first use, so the approval callback is not requested, nor the shared dialogs touched,
// until something needs native messaging.
BrowserExtensionNativeMessaging& BrowserExtensionRuntime::nativeMessaging() {
    if (!nativeMessaging_) {
        auto approve = options_.approveNativeMessaging ? options_.approveNativeMessaging() : dialogsNativeMessagingApproval(Dialogs::shared());
        nativeMessaging_ = std::make_unique<BrowserExtensionNativeMessaging>(nativeOwner_, options_.nativeMessagingSearchDirectories,
                                                                             std::move(approve));
    }
    return *nativeMessaging_;
}

// The runner starts before anything is stored. If it fails, its error is returned and the record
// still counts as not loaded, so load can be called again.
Status BrowserExtensionRuntime::load(const ExtensionContextConfiguration& configuration) {
    if (contexts_.count(configuration.recordId)) return failure("The extension is already loaded.");
    QM_TRY_STATUS(runner_->start(configuration));
    auto context = std::make_unique<Context>();
    context->configuration = configuration;
    const auto& manifest = configuration.manifest;
    // A missing name, or one that is not a string, becomes empty; the consent question then uses
    // its general wording for the extension.
    const auto name = manifest.contains("name") && manifest["name"].is_string() ? manifest["name"].get<std::string>() : std::string();
    context->nativeContext = std::make_shared<RuntimeNativeContext>(configuration.recordId, name);
    contexts_[configuration.recordId] = std::move(context);
    return success();
}

// Unloading a record that is not loaded succeeds, so a repeated call has no effect.
Status BrowserExtensionRuntime::unload(const std::string& recordId) {
    if (!contexts_.count(recordId)) return success();
    // A failed stop changes nothing: the context stays, and so do its sessions.
    QM_TRY_STATUS(runner_->stop(recordId));
    // Approvals are keyed by the address of the native context, so they are dropped here, before
    // the context is released below.
    if (nativeMessaging_) nativeMessaging_->closeSessions(recordId);
    contexts_.erase(recordId);
    return success();
}

// Takes options_ui.page if it is a string and otherwise options_page; an empty string in
// options_ui.page ends the search without falling back. The parts are joined as they are, so the
// separator has to come from one of them: a base ending in "ext/" and the page "options.html" end
// in "ext/options.html".
std::string BrowserExtensionRuntime::optionsPageURL(const nlohmann::json& manifest, const std::string& baseURL) {
    if (!manifest.is_object()) return {};
    std::string page;
    if (auto ui = manifest.find("options_ui"); ui != manifest.end() && ui->is_object() && ui->contains("page") && (*ui)["page"].is_string())
        page = (*ui)["page"].get<std::string>();
    else if (auto options = manifest.find("options_page"); options != manifest.end() && options->is_string())
        page = options->get<std::string>();
    if (page.empty()) return {};
    return baseURL + page;
}

// Builds a fresh snapshot on each call, part from the stored configuration and part from the
// runner. No value means the extension is not loaded.
std::optional<ExtensionContextState> BrowserExtensionRuntime::context(const std::string& recordId) const {
    auto it = contexts_.find(recordId);
    if (it == contexts_.end()) return std::nullopt;
    const auto& configuration = it->second->configuration;
    const auto& manifest = configuration.manifest;
    ExtensionContextState state;
    state.isLoaded = true;
    if (auto version = manifest.find("version"); version != manifest.end() && version->is_string()) state.version = version->get<std::string>();
    // The runner's own account of the grants comes first. If it gives none, the grants from the
    // configuration are listed instead, with Date::max() as their date.
    if (!runner_->describeGrants(recordId, state)) {
        for (const auto& permission : configuration.grantedPermissions) state.grantedPermissions[permission] = Date::max();
        for (const auto& pattern : configuration.grantedMatchPatterns) state.grantedMatchPatterns[pattern] = Date::max();
    }
    if (auto url = optionsPageURL(manifest, configuration.baseURL); !url.empty()) state.optionsPageURL = url;
    state.manifest = manifest;
    state.errors = runner_->errors(recordId);
    return state;
}

void BrowserExtensionRuntime::setAccessToPrivateData(const std::string& recordId, bool allowed) {
    auto it = contexts_.find(recordId);
    // Unknown records and unchanged values stop here, so the runner hears of real changes alone.
    // The flag stored below is also the one performAction checks.
    if (it == contexts_.end() || it->second->configuration.hasAccessToPrivateData == allowed) return;
    it->second->configuration.hasAccessToPrivateData = allowed;
    runner_->setAccessToPrivateData(recordId, allowed);
}

// A permission counts if the configuration lists it or the runner reports it, so grants the runner
// holds beyond the configuration are seen as well.
bool BrowserExtensionRuntime::isPermissionGranted(const std::string& recordId, const std::string& permission) const {
    auto it = contexts_.find(recordId);
    if (it == contexts_.end()) return false;
    const auto& granted = it->second->configuration.grantedPermissions;
    return std::find(granted.begin(), granted.end(), permission) != granted.end() || runner_->isPermissionGranted(recordId, permission);
}

// An extension that is not loaded and one without an options page end alike: both leave url empty
// and give the unavailable failure.
Status BrowserExtensionRuntime::openOptionsPage(const std::string& recordId) {
    auto it = contexts_.find(recordId);
    const auto url = it == contexts_.end() ? std::string() : optionsPageURL(it->second->configuration.manifest, it->second->configuration.baseURL);
    if (url.empty()) return extensionFailure(ExtensionFailureCode::unavailablePage, kUnavailablePageText);
    return runner_->openOptionsWindow(recordId, url);
}

Status BrowserExtensionRuntime::performAction(const std::string& recordId) {
    auto it = contexts_.find(recordId);
    if (it == contexts_.end()) return extensionFailure(ExtensionFailureCode::unavailablePage, kUnavailablePageText);
    // If the runner cannot tell whether the current tab is private, the action goes ahead as on a
    // regular tab.
    if (runner_->currentTabIsPrivate().value_or(false) && !it->second->configuration.hasAccessToPrivateData)
        return extensionFailure(ExtensionFailureCode::privateAccessDenied, kPrivateAccessDeniedText);
    runner_->performAction(recordId);
    return success();
}

// Notes are kept apart from contexts_, so they can be read for an extension that is not loaded,
// and unload leaves them in place.
std::set<std::string> BrowserExtensionRuntime::compatibilityNotes(const std::string& recordId) const {
    auto it = compatibilityNotes_.find(recordId);
    return it == compatibilityNotes_.end() ? std::set<std::string>() : it->second;
}

std::optional<nlohmann::json> BrowserExtensionRuntime::managementInfo(const std::string& recordId) const {
    return owner_ ? owner_->managementInfo(recordId, std::chrono::system_clock::now()) : std::nullopt;
}

std::optional<std::string> BrowserExtensionRuntime::storeIdentifier(const std::string& recordId) const {
    return owner_ ? owner_->storeIdentifier(recordId) : std::nullopt;
}

// Searches the manager's records rather than contexts_, so a record is found whether or not its
// extension is loaded.
std::optional<std::string> BrowserExtensionRuntime::recordName(const std::string& recordId) const {
    if (owner_)
        for (const auto& record : owner_->records())
            if (record.id == recordId) return record.name;
    return std::nullopt;
}

bool BrowserExtensionRuntime::isBundledPasswords(const std::string& recordId) const {
    return owner_ && owner_->isBundledPasswordsExtension(recordId);
}

// Returns true the first time a key is noted for a record. Repeats leave the set as it is and
// schedule no notification, so callers can report the same key as often as it comes up.
bool BrowserExtensionRuntime::recordCompatibilityNote(const std::string& recordId, const std::string& key) {
    const bool added = compatibilityNotes_[recordId].insert(key).second;
    if (added && owner_) owner_->scheduleChangeNotification();
    return added;
}

void BrowserExtensionRuntime::errorsChanged() {
    if (owner_) owner_->scheduleChangeNotification();
}

// For an unknown record the failure is delivered before this call returns; for a loaded one the
// reply comes later, from the session that send opens or from its refusal.
void BrowserExtensionRuntime::sendNativeMessage(const std::string& recordId, const nlohmann::json& message, std::optional<std::string> hostName,
                                                BrowserExtensionNativeMessaging::Reply reply) {
    auto it = contexts_.find(recordId);
    if (it == contexts_.end()) return reply(extensionFailure(ExtensionFailureCode::unavailablePage, kUnavailablePageText));
    nativeMessaging().send(message, std::move(hostName), it->second->nativeContext, std::move(reply));
}

// No host name is passed here, unlike in sendNativeMessage: connect reads it from the port.
void BrowserExtensionRuntime::connectNative(const std::string& recordId, std::shared_ptr<ExtensionMessagePort> port,
                                            std::function<void(std::optional<Error>)> completion) {
    auto it = contexts_.find(recordId);
    if (it == contexts_.end()) return completion(extensionFailure(ExtensionFailureCode::unavailablePage, kUnavailablePageText));
    nativeMessaging().connect(std::move(port), it->second->nativeContext, std::move(completion));
}

// Ends the host processes directly, then closes the sessions so that outstanding replies are
// answered and ports disconnected. Native messaging that has not been used is not created just for
// this.
void BrowserExtensionRuntime::applicationWillTerminate() {
    options_.terminateHostProcesses();
    if (nativeMessaging_) nativeMessaging_->closeAllSessions();
}

}  // namespace quenmar
