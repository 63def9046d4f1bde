/*
 * Keeps the records of installed extensions in memory, brings enabled ones into the engine and
 * answers questions about them. The constructor reads the record list and the password-manager
 * choice; runRestore then walks the records and hands each enabled one to loadContext, which runs
 * runLoad. There a file worker reads and prepares the package, makeContext turns the record into
 * an engine configuration, and the engine loads it. The loading steps are coroutines that other
 * work can interleave with, so records are looked up again by id after a wait. Snapshots, native
 * messaging checks and management info combine the stored record with the engine's live context,
 * if there is one.
 */
#include "extensions/BrowserExtensions.h"

#include <glib.h>

#include <algorithm>

#include "extensions/BrowserExtensionCompatibility.h"
#include "extensions/ChromeExtensionDownload.h"
#include "extensions/CompatibilityScripts.h"
#include "extensions/ExtensionApproval.h"
#include "extensions/ExtensionConfirmation.h"
#include "extensions/ExtensionStoreFolder.h"
#include "extensions/LocalExtensionImport.h"
#include "foundation/AsciiText.h"
#include "foundation/Checks.h"
#include "foundation/Dialogs.h"
#include "foundation/FileOperations.h"
#include "foundation/JsonConventions.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StringLists.h"

namespace quenmar {
namespace {

// The instance lives in a function-local static, created at first use, and is returned by
// reference so that setShared can replace it. The pointer is null until then.
std::unique_ptr<BrowserExtensions>& sharedInstance() {
    static std::unique_ptr<BrowserExtensions> instance;
    return instance;
}

// Matched only at the start of an engine error; snapshots() replaces such an error by the warning
// below instead of showing it as a failure.
const char* const kPromotionalPrefix = "Error: [ipm]: No remote configuration. (";
const char* const kPromotionalWarning = "Extension promotional messages are unavailable because their remote configuration could not be loaded.";

}  // namespace

// The flag is set first, so a step that ends during its own cancellation already sees it. The
// callback is moved to a local before the call, so it may replace or clear the member without
// destroying the function that is running.
void ExtensionOperation::cancel() {
    flag->cancel();
    if (auto step = std::move(cancelRunningStep)) step();
}

// With runtimeEnabled false the engine is dropped even if one was given, so a test of engine_
// covers both cases. Members are initialised in declaration order, which places scheduler_ before
// worker_, whose constructor takes it.
BrowserExtensions::BrowserExtensions(Options options)
    : directory_(std::move(options.directory)),
      runtimeEnabled_(options.runtimeEnabled),
      scheduler_(options.scheduler ? *options.scheduler : MainLoopScheduler::shared()),
      engine_(options.runtimeEnabled ? options.engine : nullptr),
      files_(options.files ? *options.files : FileOperations::system()),
      notifications_(options.notifications ? *options.notifications : NotificationCenter::defaultCenter()),
      bundledPasswordsPath_(std::move(options.bundledPasswordsPath)),
      passwordsStoreIdentifier_(options.bundledPasswordsIdentifier.empty() ? kPasswordsStoreIdentifier
                                                                          : std::move(options.bundledPasswordsIdentifier)),
      worker_(scheduler_) {
    // The returned function holds its own copy of the operation handle, so it can cancel the
    // transfer after this call has returned.
    downloadChromeExtension = [](const std::string& url, std::function<void(Result<std::string>)> done) -> std::function<void()> {
        auto operation = ChromeExtensionDownload::fetchFromStore(url, std::move(done));
        return [operation] { operation->cancel(); };
    };
    // Passing the address of the flag is enough because the preparation is synchronous and ends
    // before the caller's reference does. A manifest that is not a JSON object is refused before
    // any package work.
    preparePackage = [](const std::string& packagePath, const nlohmann::json& manifest, const std::atomic<bool>& cancelled) -> Result<std::string> {
        if (!manifest.is_object()) return invalidPackage(kInvalidManifestText);
        BrowserExtensionCompatibility::PreparationOptions options;
        options.cancelled = &cancelled;
        return BrowserExtensionCompatibility::preparePackage(packagePath, manifest, options);
    };
    // Only button index 0 counts as consent; any other index answers false.
    approveInstallation = [](const std::string& title, const std::string& detail, const void* window,
                             std::function<void(bool)> done) -> std::function<void()> {
        auto alert = confirmationAlert(title, detail, kInstallExtensionButton);
        alert.parent = window;
        return Dialogs::shared().showWithdrawableAlert(alert, [done = std::move(done)](int button) { done(button == 0); });
    };

    const auto installed = joinPath(directory_, kInstalledFileName);
    if (auto loaded = loadExtensionRecords(files_, installed)) {
        records_ = std::move(loaded).value();
    } else {
        // The extensions stay in their folders; installing goes on with an empty list, saved in its place.
        setAsideInstalledList(installed, loaded.error());
    }
    // A small file, read once at start.
    const auto agent = joinPath(directory_, kPasswordAgentFileName);
    // Without the file the choice stays at its default, applePasswords, and no error is set.
    if (files_.exists(agent)) {
        auto bytes = files_.readFile(agent, 4096);
        auto decoded = bytes ? decodePasswordAgent(*bytes) : Result<PasswordAgent>(bytes.error());
        if (decoded) {
            selectedPasswordAgent_ = *decoded;
        } else {
            // The default choice stays in place, but the stored error overrules it: runRestore
            // then neither installs nor synchronises the password manager and skips its record.
            passwordAgentPreferenceError_ = decoded.error();
        }
    }
}

// Cut before the members are destroyed, because closures queued by nextTurn and
// scheduleChangeNotification reach this object through the anchor.
BrowserExtensions::~BrowserExtensions() { anchor_.cut(); }

std::string BrowserExtensions::defaultDirectory() { return joinPath(joinPath(g_get_user_data_dir(), "org.quenmar.Quenmar"), "WebExtensions"); }

// Returns a borrowed pointer: null before setShared, and dangling once a later setShared has
// replaced the manager.
BrowserExtensions* BrowserExtensions::shared() { return sharedInstance().get(); }

void BrowserExtensions::setShared(std::unique_ptr<BrowserExtensions> manager) { sharedInstance() = std::move(manager); }

// Records without a store identifier, which is optional, are left out, so the set can be smaller
// than the list of records.
std::set<std::string> BrowserExtensions::installedStoreIdentifiers() const {
    std::set<std::string> out;
    for (const auto& record : records_) {
        if (record.storeIdentifier) out.insert(*record.storeIdentifier);
    }
    return out;
}

// A cancelled load keeps its entry until it has ended, but no longer counts as pending.
bool BrowserExtensions::hasPendingLoad(const std::string& id) const {
    auto it = pendingLoads_.find(id);
    return it != pendingLoads_.end() && !it->second->cancelled->isCancelled();
}

// The pointer leads into the records_ vector, so adding or removing a record can invalidate it.
// Don't keep it across a co_await; look the id up again.
ExtensionRecord* BrowserExtensions::findRecord(const std::string& id) {
    QM_ASSERT_MAIN_THREAD();
    auto it = std::find_if(records_.begin(), records_.end(), [&](const ExtensionRecord& record) { return record.id == id; });
    return it == records_.end() ? nullptr : &*it;
}

const ExtensionRecord* BrowserExtensions::findRecord(const std::string& id) const {
    return const_cast<BrowserExtensions*>(this)->findRecord(id);
}

// Needs a configured package path as well as the matching identifier. A record without a store
// identifier never matches, since an empty optional is unequal to any string.
bool BrowserExtensions::isBundledPasswordsRecord(const ExtensionRecord& record) const {
    return bundledPasswordsPath_.has_value() && record.storeIdentifier == passwordsStoreIdentifier_;
}

StepAwaiter<Status> BrowserExtensions::saveRecords() {
    QM_ASSERT_MAIN_THREAD();
    return nextStep<Status>([this](std::function<void(Status)> done) {
        // While this error is set nothing is written and the caller receives the error, so the
        // list on disk stays as it is.
        if (installedMetadataError_) return done(*installedMetadataError_);
        // Encoded now, so the file holds the records as they are at this call; the worker keeps writes in order.
        auto bytes = encodeExtensionRecords(records_);
        // The job gets copies of the folder and the encoded bytes, so the worker thread never
        // reads records_. It has no cancellation flag: a save is not tied to the load or
        // installation that asked for it.
        worker_.run<Ok>(nullptr,
                        [files = &files_, folder = directory_, bytes = std::move(bytes)](const std::atomic<bool>&) -> Status {
                            QM_TRY_STATUS(files->createDirectories(folder));
                            return writeFileAtomically(*files, joinPath(folder, kInstalledFileName), bytes);
                        },
                        std::move(done));
    });
}

// Lets the main loop handle other events before the coroutine goes on. The result is always true
// and carries no information.
StepAwaiter<bool> BrowserExtensions::nextTurn() {
    return nextStep<bool>([this](std::function<void(bool)> done) {
        scheduler_.post(anchor_.ref().bind([done = std::move(done)](BrowserExtensions&) { done(true); }));
    });
}

void BrowserExtensions::scheduleChangeNotification() {
    if (changeNotificationScheduled_) return;
    changeNotificationScheduled_ = true;
    scheduler_.post(anchor_.ref().bind([](BrowserExtensions& self) {
        // Cleared before posting, so an observer that causes another change while handling this
        // one can queue a new notification.
        self.changeNotificationScheduled_ = false;
        self.notifications_.post(kDidChangeNotification, &self);
    }));
}

std::vector<ExtensionSnapshot> BrowserExtensions::snapshots() const {
    std::vector<ExtensionSnapshot> out;
    for (const auto& record : records_) {
        ExtensionSnapshot snapshot;
        snapshot.id = record.id;
        snapshot.name = displayableText(record.name);
        snapshot.version = displayableText(record.version);
        snapshot.summary = displayableText(record.summary);
        snapshot.isEnabled = record.isEnabled;
        snapshot.allowsPrivateTabs = record.allowsPrivateTabs.value_or(false);
        snapshot.permissions = record.permissions;
        snapshot.websiteAccess = record.websiteAccess;
        snapshot.hasOptions = record.hasOptions;
        snapshot.hasAction = record.hasAction;
        snapshot.isBundled = isBundledPasswordsRecord(record);
        // Unlike isBundled, this holds for the password-manager record even when no shipped
        // package is configured.
        snapshot.isPasswordAgent = record.storeIdentifier == passwordsStoreIdentifier_;

        std::optional<std::string> errorText;
        if (auto it = failures_.find(record.id); it != failures_.end()) errorText = displayableText(it->second, true);
        std::vector<std::string> warnings;
        if (engine_) {
            const auto& texts = BrowserExtensionCompatibility::noteTexts();
            for (const auto& code : engine_->compatibilityNotes(record.id)) {
                // A note code without a known text is dropped.
                if (auto text = texts.find(code); text != texts.end()) warnings.push_back(text->second);
            }
            if (auto context = engine_->context(record.id)) {
                std::string collected;
                for (const auto& error : context->errors) {
                    if (error.rfind(kPromotionalPrefix, 0) == 0) {
                        warnings.push_back(kPromotionalWarning);
                        continue;
                    }
                    if (!collected.empty()) collected += "\n";
                    collected += displayableText(error);
                }
                // Errors from the live context replace the stored load failure; if all of them
                // were promotional, the stored failure remains.
                if (!collected.empty()) errorText = collected;
            }
        }
        snapshot.errorMessage = errorText;
        snapshot.compatibilityWarnings = sortedUnique(warnings);

        // The order matters: a pending load counts as loading even if an older failure is still
        // stored, and a password manager that is not selected never looks as if it were waiting.
        if (!runtimeEnabled_ || !engine_) {
            snapshot.isLoading = false;
        } else if (hasPendingLoad(record.id)) {
            snapshot.isLoading = true;
        } else if (snapshot.isPasswordAgent && (passwordAgentPreferenceError_ || selectedPasswordAgent_ != PasswordAgent::applePasswords)) {
            snapshot.isLoading = false;
        } else if (!record.isEnabled || engine_->hasContext(record.id) || failures_.count(record.id)) {
            snapshot.isLoading = false;
        } else {
            // Enabled, but with neither context, failure nor pending load: still waiting its turn.
            // With three enabled records at start-up, the second and third end up here while the
            // first is loading.
            snapshot.isLoading = true;
        }
        out.push_back(std::move(snapshot));
    }
    return out;
}

// Without an engine the page's controller is set to null. The frame script is added only if the
// page lacks it, so configuring the same page twice does not duplicate it.
void BrowserExtensions::configure(ExtensionPageConfiguration& page) const {
    page.setExtensionController(engine_ ? engine_->controller() : nullptr);
    if (!engine_ || !engine_->controller()) return;
    const auto script = engine_->extensionFrameScript();
    if (!script.empty() && !page.hasUserScript(script)) page.addUserScript(script);
}

ExtensionContextConfiguration BrowserExtensions::makeContext(const ExtensionRecord& record, const std::string& packagePath,
                                                            const nlohmann::json& manifest) const {
    ExtensionContextConfiguration context;
    context.recordId = record.id;
    context.uniqueIdentifier = record.storeIdentifier.value_or(asciiLowercase(record.id));
    context.baseURL = "webkit-extension://" + asciiLowercase(record.id) + "/";
    context.packagePath = packagePath;
    context.manifest = manifest;
    // What the manifest declares; optional permissions wait for the user.
    context.grantedPermissions = record.permissions;
    for (const auto& pattern : record.websiteAccess) {
        // Invalid patterns are skipped without an error; they stay in the record but are not
        // granted.
        if (isValidMatchPattern(pattern)) context.grantedMatchPatterns.push_back(pattern);
    }
    context.hasAccessToPrivateData = record.allowsPrivateTabs.value_or(false);
    return context;
}

// --- Start-up and loading ---

bool BrowserExtensions::hasExtensionsToRestore() const {
    if (!runtimeEnabled_ || !engine_) return false;
    // Counts even when no record exists yet, because runRestore calls ensureBundledPasswords
    // before it goes through the records.
    if (bundledPasswordsPath_ && !passwordAgentPreferenceError_ && selectedPasswordAgent_ == PasswordAgent::applePasswords) return true;
    return std::any_of(records_.begin(), records_.end(), [](const ExtensionRecord& record) { return record.isEnabled; });
}

void BrowserExtensions::restoreInstalledExtensions(std::function<void()> done) {
    if (!runtimeEnabled_ || !engine_) {
        if (done) done();
        return;
    }
    runRestore(std::move(done));
}

// The password manager comes first, so a record added or changed by that step is seen by the loop
// below. A failure there is stored as text and does not stop the other extensions from loading.
DetachedSteps BrowserExtensions::runRestore(std::function<void()> done) {
    isRestoring_ = true;
    sweepLeftovers();
    if (!passwordAgentPreferenceError_) {
        if (selectedPasswordAgent_ == PasswordAgent::applePasswords) {
            auto ensure = ensureBundledPasswords(true);
            if (Status ensured = co_await ensure; !ensured) bundledPasswordsError_ = ensured.error().message;
        }
        auto sync = syncBundledPasswordsState();
        if (Status synced = co_await sync; !synced) passwordAgentSelectionError_ = synced.error().message;
    }
    // Only ids are collected, because records_ can change while the loop waits; each record is
    // looked up again on its turn, and one removed meanwhile is skipped.
    std::vector<std::string> ids;
    for (const auto& record : records_) ids.push_back(record.id);
    for (const auto& id : ids) {
        auto step1 = nextTurn();
        co_await step1;
        const ExtensionRecord* record = findRecord(id);
        if (!record || !record->isEnabled) continue;
        if (record->storeIdentifier == passwordsStoreIdentifier_ &&
            (passwordAgentPreferenceError_ || selectedPasswordAgent_ != PasswordAgent::applePasswords)) {
            continue;
        }
        // A copy in the coroutine's frame, since the pointer into records_ may not outlive the
        // wait.
        const ExtensionRecord copy = *record;
        auto step2 = nextStep<Status>([&](std::function<void(Status)> step) { loadContext(copy, std::move(step)); });
        Status loaded = co_await step2;
        // A cancelled load is not a failure to show, and a record removed during its load must not
        // leave a failure text behind.
        if (!loaded && !isExtensionFailure(loaded.error(), ExtensionFailureCode::cancelled) && findRecord(id)) {
            failures_[id] = loaded.error().message;
        }
        scheduleChangeNotification();
    }
    scheduleChangeNotification();
    isRestoring_ = false;
    // The flag is already cleared and the list is emptied before the waiters run, so a waiter that
    // registers another one does not alter the vector being iterated.
    for (auto& waiter : std::exchange(restoreWaiters_, {})) waiter();
    if (done) done();
}

// There are four outcomes: already loaded succeeds at once, a live load is joined, a cancelled one
// is followed by a fresh attempt, and otherwise a new load starts.
void BrowserExtensions::loadContext(const ExtensionRecord& record, Completion done) {
    if (engine_ && engine_->hasContext(record.id)) return done(success());
    if (auto it = pendingLoads_.find(record.id); it != pendingLoads_.end()) {
        if (!it->second->cancelled->isCancelled()) {
            it->second->waiters.push_back(std::move(done));
        } else {
            // A load being cancelled: start afresh once it has ended.
            it->second->afterEnd.push_back([this, record, done = std::move(done)]() mutable { loadContext(record, std::move(done)); });
        }
        return;
    }
    if (!engine_) return done(Error{kUnavailableText, static_cast<int>(ExtensionFailureCode::unsupportedSystem)});
    auto load = std::make_shared<PendingLoad>();
    load->token = makeUuid();
    load->waiters.push_back(std::move(done));
    // Registered before runLoad is called, so its completion finds the entry even if it comes
    // immediately.
    pendingLoads_[record.id] = load;
    runLoad(record, load->cancelled, [this, id = record.id, load](Status status) {
        // The entry goes before any callback runs, so an afterEnd function calling loadContext no
        // longer finds the cancelled load. The token check keeps a newer load under the same id
        // from being erased.
        if (auto it = pendingLoads_.find(id); it != pendingLoads_.end() && it->second->token == load->token) pendingLoads_.erase(it);
        // runLoad reports success when the record has vanished; if the load was also cancelled and
        // no context exists, waiters must hear of the cancellation instead.
        if (status && load->cancelled->isCancelled() && engine_ && !engine_->hasContext(id)) status = cancellationFailure();
        for (auto& waiter : load->waiters) waiter(status);
        for (auto& next : load->afterEnd) next();
    });
}

// Only raises the flag. The entry stays until runLoad notices and completes, which is why
// loadContext has to handle a cancelled entry.
void BrowserExtensions::cancelPendingLoad(const std::string& id) {
    if (auto it = pendingLoads_.find(id); it != pendingLoads_.end()) it->second->cancelled->cancel();
}

// Takes the record by value, because a coroutine goes on after the caller's reference may be gone.
// Cancellation and the record's existence are checked again after the package is read and after it
// is prepared, so neither a cancelled load nor a removed record reaches the engine.
DetachedSteps BrowserExtensions::runLoad(ExtensionRecord record, CancellationRef cancelled, Completion done) {
    if (cancelled->isCancelled()) co_return done(cancellationFailure());
    const std::string resourcePath = joinPath(joinPath(directory_, record.id), record.resourceName);
    auto step3 = onFileWorker<ExtensionPackageInfo>(
        cancelled, [resourcePath](const std::atomic<bool>&) { return readExtensionPackage(resourcePath); });
    auto package = co_await step3;
    if (!package) co_return done(package.error());
    if (cancelled->isCancelled()) co_return done(cancellationFailure());
    if (!findRecord(record.id)) co_return done(success());

    // A package whose version changed on disk since it was last loaded is an update.
    std::string previousVersion;
    {
        // Valid only up to the co_await on the save; after that the record is found again by id.
        ExtensionRecord* current = findRecord(record.id);
        std::vector<std::string> permissions = current->permissions;
        for (const auto& name : BrowserExtensionCompatibility::bridgedPermissions(package->manifest)) permissions.push_back(name);
        permissions = sortedUnique(permissions);
        const auto optional = optionalPermissions(package->manifest);
        const auto version = displayableText(package->displayVersion.value_or(package->version.value_or("")));
        // Compares what the package says now with the record and saves only on a difference, so an
        // unchanged extension loads without a write.
        if (permissions != current->permissions || current->optionalPermissions != optional || version != current->version) {
            const ExtensionRecord before = *current;
            current->permissions = permissions;
            current->optionalPermissions = optional;
            current->version = version;
            auto step4 = saveRecords();
            Status saved = co_await step4;
            if (!saved) {
                // The save failed, so the three fields go back to their old values and memory
                // agrees with the list on disk. The load ends with the save's error.
                if (ExtensionRecord* again = findRecord(record.id)) {
                    again->permissions = before.permissions;
                    again->optionalPermissions = before.optionalPermissions;
                    again->version = before.version;
                }
                co_return done(saved.error());
            }
            // Set only after a successful save. Going from "1.2" to "1.3" leaves "1.2" here and
            // the engine is told of an update; if only permissions changed, or the old version was
            // empty, it stays empty and no install reason is set.
            if (version != before.version) previousVersion = before.version;
        }
    }

    const nlohmann::json manifest = package->manifest;
    // The callback is copied into the job, so the owner can replace preparePackage while the
    // worker is using the old one.
    auto step5 = onFileWorker<std::string>(cancelled, [prepare = preparePackage, resourcePath, manifest](const std::atomic<bool>& flag) {
        return prepare(resourcePath, manifest, flag);
    });
    auto prepared = co_await step5;
    if (!prepared) co_return done(prepared.error());
    if (cancelled->isCancelled()) co_return done(cancellationFailure());
    // Looked up again so that the context reflects the record as it is now, including private
    // access changed during the preparation.
    const ExtensionRecord* current = findRecord(record.id);
    if (!current) co_return done(success());
    auto context = makeContext(*current, *prepared, manifest);
    if (!previousVersion.empty()) {
        context.installReason = "update";
        context.previousVersion = previousVersion;
    }
    co_return done(engine_->load(context));
}

// --- Queries of the runtime ---

std::optional<std::string> BrowserExtensions::storeIdentifier(const std::string& id) const {
    // An unknown id and a record without a store identifier both give nullopt.
    const auto* record = findRecord(id);
    return record ? record->storeIdentifier : std::nullopt;
}

// The checks run from general to specific: the extension is loaded, has a valid store identifier,
// has declared the permission and holds it at this moment. The first one that fails decides the
// error.
Result<std::pair<std::string, std::string>> BrowserExtensions::nativeMessagingStoreIdentifier(const std::string& id) const {
    const Error unavailable = extensionFailure(ExtensionFailureCode::unavailablePage, "Enable this extension before opening its controls.");
    if (!runtimeEnabled_ || !engine_) return unavailable;
    auto context = engine_->context(id);
    if (!context || !context->isLoaded) return unavailable;
    const auto* record = findRecord(id);
    if (!record) return unavailable;
    // Hosts name the extensions they answer by store identifier: without one nothing else matters.
    if (!record->storeIdentifier || !isValidStoreIdentifier(*record->storeIdentifier)) {
        return invalidPackage("Native messaging requires an extension installed from the Chrome Web Store.");
    }
    const auto lists = [&](const std::vector<std::string>& list) { return std::find(list.begin(), list.end(), "nativeMessaging") != list.end(); };
    // An optional declaration is enough here, but the engine must still report the permission as
    // granted below.
    if (!lists(record->permissions) && !lists(record->optionalPermissions.value_or(std::vector<std::string>{}))) {
        return invalidPackage("This extension did not request native messaging permission.");
    }
    if (!engine_->isPermissionGranted(id, "nativeMessaging")) return invalidPackage("Native messaging permission has been revoked or expired.");
    return std::pair{record->id, *record->storeIdentifier};
}

// Stricter than isBundledPasswordsRecord: the extension must also be loaded and currently allowed
// to use native messaging.
bool BrowserExtensions::isBundledPasswordsExtension(const std::string& id) const {
    if (!bundledPasswordsPath_) return false;
    auto eligible = nativeMessagingStoreIdentifier(id);
    return eligible && eligible->second == passwordsStoreIdentifier_;
}

std::optional<nlohmann::json> BrowserExtensions::managementInfo(const std::string& id, Date now) const {
    const auto* record = findRecord(id);
    if (!record) return std::nullopt;
    const auto context = engine_ ? engine_->context(id) : std::nullopt;
    nlohmann::json info = nlohmann::json::object();
    // The same rule as uniqueIdentifier in makeContext, so both give the extension the same id.
    info["id"] = record->storeIdentifier.value_or(asciiLowercase(record->id));
    info["name"] = record->name;
    info["shortName"] = record->name;
    info["version"] = context && !context->version.empty() ? context->version : record->version;
    info["description"] = record->summary;
    // Reports whether the extension is loaded in the engine, not the record's isEnabled; an
    // enabled extension that failed to load gives false.
    info["enabled"] = context && context->isLoaded;
    info["mayDisable"] = true;
    info["type"] = "extension";
    info["installType"] = record->resourceName == kImportedFolderName ? "development" : "normal";
    std::vector<std::string> permissions;
    std::vector<std::string> hosts;
    if (context) {
        const bool requested = std::find(record->permissions.begin(), record->permissions.end(), "nativeMessaging") != record->permissions.end();
        for (const auto& [name, expiry] : context->grantedPermissions) {
            // A grant that expires exactly at now is already left out. nativeMessaging also has to
            // be among the record's required permissions; granted as an optional one, it is not
            // listed.
            if (expiry > now && (name != "nativeMessaging" || requested)) permissions.push_back(name);
        }
        // These come from the manifest and have no expiry to check; duplicates of granted names
        // disappear in sortedUnique below.
        for (const auto& name : BrowserExtensionCompatibility::bridgedPermissions(context->manifest)) permissions.push_back(name);
        for (const auto& [pattern, expiry] : context->grantedMatchPatterns) {
            if (expiry > now) hosts.push_back(pattern);
        }
        if (context->optionsPageURL) info["optionsUrl"] = *context->optionsPageURL;
        if (auto homepage = context->manifest.find("homepage_url"); homepage != context->manifest.end() && homepage->is_string()) {
            info["homepageUrl"] = *homepage;
        }
    }
    // Without a context both lists are written as empty arrays, so the keys are present either
    // way.
    info["permissions"] = sortedUnique(permissions);
    info["hostPermissions"] = sortedUnique(hosts);
    return info;
}

}  // namespace quenmar
