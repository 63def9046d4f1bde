#pragma once
// The extension manager: the installed records and their store folder, start-up loading, installation
// (local packages and store links), enabling, disabling, private access and removal, the snapshots the
// interface shows and the queries of the extension runtime. Lives on the main loop; file work goes to
// its one file worker, extensions run in the injected engine.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/AsyncSteps.h"
#include "extensions/ExtensionEngine.h"
#include "extensions/ExtensionFileWorker.h"
#include "extensions/ExtensionPackageReader.h"
#include "extensions/ExtensionRecord.h"
#include "foundation/Result.h"
#include "foundation/WeakReference.h"

namespace quenmar {

class FileOperations;
class NotificationCenter;
class Scheduler;

// One installed extension as the interface shows it.
struct ExtensionSnapshot {
    std::string id;
    std::string name;
    std::string version;
    std::string summary;
    bool isEnabled = false;
    bool isLoading = false;
    bool allowsPrivateTabs = false;
    std::optional<std::string> errorMessage;
    std::vector<std::string> compatibilityWarnings;
    std::vector<std::string> permissions;
    std::vector<std::string> websiteAccess;
    bool hasOptions = false;
    bool hasAction = false;
    bool isBundled = false;
    bool isPasswordAgent = false;
};

// A running installation; cancelling reaches its file work, its download and its next step.
class ExtensionOperation {
public:
    void cancel();
    bool isCancelled() const { return flag->isCancelled(); }

    CancellationRef flag = Cancellation::make();
    std::function<void()> cancelRunningStep;
};

class BrowserExtensions {
public:
    using Completion = std::function<void(Status)>;
    // title, detail, parent window (opaque, may be null), answer; returns what closes the dialog without an
    // answer (empty when it cannot be closed that way).
    using ApproveInstallation =
        std::function<std::function<void()>(const std::string&, const std::string&, const void*, std::function<void(bool)>)>;
    // Starts fetching a store package; returns what cancels the transfer.
    using DownloadPackage = std::function<std::function<void()>(const std::string& url, std::function<void(Result<std::string>)>)>;
    // Runs on the file worker: the path of the package the engine is to load.
    using PreparePackage = std::function<Result<std::string>(const std::string& packagePath, const nlohmann::json& manifest,
                                                             const std::atomic<bool>& cancelled)>;
    using WindowSource = std::function<const void*()>;

    static constexpr const char* kDidChangeNotification = "BrowserExtensionsDidChange";
    static constexpr const char* kInstalledFileName = "installed.json";
    // Where a list of records that could not be read is kept.
    static constexpr const char* kUnreadableInstalledFileName = "installed.unreadable.json";
    static constexpr const char* kPasswordAgentFileName = "password-agent.json";
    static constexpr const char* kBusyText = "Another extension is being installed. Finish that installation before starting another.";
    static constexpr const char* kAlreadyInstalledText = "This Chrome extension is already installed. Remove it before installing a newer version.";
    static constexpr const char* kUnavailableText = "Extensions are not available in single-site apps.";

    struct Options {
        std::string directory;  // the store folder
        bool runtimeEnabled = true;
        Scheduler* scheduler = nullptr;
        ExtensionEngine* engine = nullptr;  // null: extensions are stored and listed but never run
        FileOperations* files = nullptr;    // null: the real file system
        NotificationCenter* notifications = nullptr;  // null: the default centre
        std::optional<std::string> bundledPasswordsPath;  // the shipped password-manager package, if any
        // The store identifier that package must carry; empty: the usual one.
        std::string bundledPasswordsIdentifier;
    };

    explicit BrowserExtensions(Options options);
    ~BrowserExtensions();
    BrowserExtensions(const BrowserExtensions&) = delete;
    BrowserExtensions& operator=(const BrowserExtensions&) = delete;

    // "<XDG data home>/org.quenmar.Quenmar/WebExtensions".
    static std::string defaultDirectory();
    static BrowserExtensions* shared();
    static void setShared(std::unique_ptr<BrowserExtensions> manager);

    // The owner may replace these; the defaults are the store download, the runtime preparation and
    // the confirmation alert with "Install Extension".
    DownloadPackage downloadChromeExtension;
    PreparePackage preparePackage;
    ApproveInstallation approveInstallation;

    const std::string& directory() const { return directory_; }
    bool runtimeEnabled() const { return runtimeEnabled_; }
    const std::vector<ExtensionRecord>& records() const { return records_; }
    const std::map<std::string, std::string>& failures() const { return failures_; }
    bool isInstalling() const { return isInstalling_; }
    const std::set<std::string>& installingChromeWebStoreIDs() const { return installingChromeWebStoreIDs_; }
    std::set<std::string> installedStoreIdentifiers() const;
    const std::optional<Error>& installedMetadataError() const { return installedMetadataError_; }
    const std::optional<Error>& passwordAgentPreferenceError() const { return passwordAgentPreferenceError_; }
    PasswordAgent selectedPasswordAgent() const { return selectedPasswordAgent_; }
    bool isChangingPasswordAgent() const { return isChangingPasswordAgent_; }
    // The text of the last failed password-manager change (or start-up sync); cleared by a successful change.
    const std::optional<std::string>& passwordAgentSelectionError() const { return passwordAgentSelectionError_; }
    // The text of the last failure to install or repair the shipped package.
    const std::optional<std::string>& bundledPasswordsError() const { return bundledPasswordsError_; }
    // The store identifier that marks the password-manager record.
    const std::string& passwordsStoreIdentifier() const { return passwordsStoreIdentifier_; }
    bool hasPendingLoad(const std::string& id) const;
    const std::set<std::string>& operationIDs() const { return operationIDs_; }

    std::vector<ExtensionSnapshot> snapshots() const;
    bool isBundledPasswordsRecord(const ExtensionRecord& record) const;
    // At most one "BrowserExtensionsDidChange" is queued at a time.
    void scheduleChangeNotification();
    void configure(ExtensionPageConfiguration& page) const;

    // Whether a restore would start anything: an enabled record, or the shipped password manager.
    bool hasExtensionsToRestore() const;
    // Loads every enabled record in order, one at a time; `done` runs after the last.
    void restoreInstalledExtensions(std::function<void()> done = nullptr);
    // Loads one record, joining a load already in flight.
    void loadContext(const ExtensionRecord& record, Completion done);

    // The local road: a folder, a ZIP or a CRX file.
    std::shared_ptr<ExtensionOperation> installPackage(const std::string& path, const void* window, Completion done);
    // The store road: approveWindow, when given, is asked for the dialog's window in place of `window`.
    std::shared_ptr<ExtensionOperation> installFromChromeWebStore(const std::string& link, const void* window, WindowSource approveWindow,
                                                                  Completion done);

    // Switches the password manager: installs, repairs, loads or unloads the password-manager extension
    // and writes the choice. A failure leaves the choice, the record and its loaded state as they were.
    void selectPasswordAgent(PasswordAgent agent, Completion done);

    void setEnabled(bool enabled, const std::string& id, Completion done);
    void setAllowsPrivateTabs(bool allowed, const std::string& id, Completion done);
    void removeExtension(const std::string& id, Completion done);
    Status openOptionsPage(const std::string& id);
    Status performAction(const std::string& id);

    // Queries of the runtime.
    std::optional<std::string> storeIdentifier(const std::string& id) const;
    // (record id, store identifier) of a loaded extension allowed to use native messaging.
    Result<std::pair<std::string, std::string>> nativeMessagingStoreIdentifier(const std::string& id) const;
    bool isBundledPasswordsExtension(const std::string& id) const;
    std::optional<nlohmann::json> managementInfo(const std::string& id, Date now) const;

    // Waits for queued file work (tests and the quit path).
    void waitForFileWork() { worker_.waitUntilIdle(); }

private:
    struct PendingLoad {
        std::string token;
        CancellationRef cancelled = Cancellation::make();
        std::vector<Completion> waiters;
        std::vector<std::function<void()>> afterEnd;
    };

    template <typename T>
    StepAwaiter<Result<T>> onFileWorker(CancellationRef cancelled, std::function<Result<T>(const std::atomic<bool>&)> work) {
        return nextStep<Result<T>>([this, cancelled, work = std::move(work)](std::function<void(Result<T>)> done) {
            worker_.run<T>(cancelled, work, std::move(done));
        });
    }
    StepAwaiter<Status> saveRecords();
    StepAwaiter<bool> nextTurn();

    Status entryChecks(const std::string& id) const;
    std::optional<Error> duplicateCheck(const std::optional<std::string>& storeIdentifier) const;
    Status beginInstallation(const std::optional<std::string>& storeIdentifier);
    void endInstallation();
    ExtensionRecord* findRecord(const std::string& id);
    const ExtensionRecord* findRecord(const std::string& id) const;
    ExtensionContextConfiguration makeContext(const ExtensionRecord& record, const std::string& packagePath, const nlohmann::json& manifest) const;
    void discardUnfinishedPackage(const std::string& folder);
    void cancelPendingLoad(const std::string& id);
    void sweepLeftovers();
    // Moves an unreadable list of records out of the way, so that installing and saving go on; says so.
    void setAsideInstalledList(const std::string& path, const Error& error);
    // Name, version, summary, permissions, website access, options, action and optional permissions from the package.
    static void describePackage(ExtensionRecord& record, const ExtensionPackageInfo& package, const std::string& fallbackName);
    const ExtensionRecord* passwordsRecord() const;
    std::string packageFolder(const std::string& id) const;
    StepAwaiter<bool> restoreFinished();
    StepAwaiter<Status> ensureBundledPasswords(bool enabled);
    StepAwaiter<Status> syncBundledPasswordsState();
    StepAwaiter<Status> writePasswordAgent(PasswordAgent agent);
    StepAwaiter<Status> loadRecord(const ExtensionRecord& record);

    DetachedSteps runRestore(std::function<void()> done);
    DetachedSteps runLoad(ExtensionRecord record, CancellationRef cancelled, Completion done);
    DetachedSteps runPipeline(std::string source, WindowSource window, std::optional<std::string> storeIdentifier, bool asksApproval,
                              bool enables, std::shared_ptr<ExtensionOperation> operation, Completion done);
    DetachedSteps runLocalInstall(std::string path, const void* window, std::shared_ptr<ExtensionOperation> operation, Completion done);
    DetachedSteps runStoreInstall(std::string identifier, WindowSource window, std::shared_ptr<ExtensionOperation> operation, Completion done);
    DetachedSteps runSetEnabled(bool enabled, std::string id, Completion done);
    DetachedSteps runSetAllowsPrivateTabs(bool allowed, std::string id, Completion done);
    DetachedSteps runRemove(std::string id, Completion done);
    DetachedSteps runSelectPasswordAgent(PasswordAgent agent, Completion done);
    DetachedSteps runEnsureBundledPasswords(bool enabled, Completion done);
    DetachedSteps runInstallBundledPasswords(bool enabled, Completion done);
    DetachedSteps runRepairBundledPasswords(ExtensionRecord record, bool enabled, Completion done);
    DetachedSteps runSyncBundledPasswordsState(Completion done);

    std::string directory_;
    bool runtimeEnabled_;
    Scheduler& scheduler_;
    ExtensionEngine* engine_;
    FileOperations& files_;
    NotificationCenter& notifications_;
    std::optional<std::string> bundledPasswordsPath_;
    std::string passwordsStoreIdentifier_;

    std::set<std::string> installingChromeWebStoreIDs_;
    bool isInstalling_ = false;
    bool isChangingPasswordAgent_ = false;
    PasswordAgent selectedPasswordAgent_ = PasswordAgent::applePasswords;
    std::optional<Error> passwordAgentPreferenceError_;
    std::optional<std::string> passwordAgentSelectionError_;
    std::optional<std::string> bundledPasswordsError_;
    bool isRestoring_ = false;
    std::vector<std::function<void()>> restoreWaiters_;
    std::optional<Error> installedMetadataError_;
    std::vector<ExtensionRecord> records_;
    std::map<std::string, std::string> failures_;
    std::map<std::string, std::shared_ptr<PendingLoad>> pendingLoads_;
    std::set<std::string> operationIDs_;
    bool changeNotificationScheduled_ = false;
    WeakAnchor<BrowserExtensions> anchor_{this};
    ExtensionFileWorker worker_;
};

}  // namespace quenmar
