// Installation: the local road, the store road and the pipeline they share.
#include <algorithm>

#include "extensions/BrowserExtensions.h"
#include "extensions/ChromeWebStore.h"
#include "extensions/CompatibilityScripts.h"
#include "extensions/CrxPackage.h"
#include "extensions/ExtensionApproval.h"
#include "extensions/ExtensionStoreFolder.h"
#include "extensions/LocalExtensionImport.h"
#include "base/BrowserSettings.h"
#include "foundation/Checks.h"
#include "foundation/FileOperations.h"
#include "foundation/JsonConventions.h"
#include "foundation/StringLists.h"

namespace quenmar {
namespace {

// Tests only that a key is present, so {"action": {}} counts as having an action even though its
// value is empty.
bool hasAnyKey(const nlohmann::json& manifest, std::initializer_list<const char*> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return manifest.contains(key); });
}

}  // namespace

// Fills the part of the record that is shown to the person. The id, resourceName, storeIdentifier
// and the enabled and private flags are set by runPipeline, which calls this before it builds the
// approval text from the record.
void BrowserExtensions::describePackage(ExtensionRecord& record, const ExtensionPackageInfo& package, const std::string& fallbackName) {
    record.name = displayableText(package.displayName.value_or(fallbackName));
    // Falls back in two steps: the display version, then the plain version, then an empty string.
    // A package with version "2.1" and no display version is recorded as "2.1".
    record.version = displayableText(package.displayVersion.value_or(package.version.value_or("")));
    record.summary = displayableText(package.displayDescription.value_or(""));
    // Works on a copy because the package is const. Names that the compatibility layer bridges for
    // this manifest are appended before sorting, so a permission that is both requested and
    // bridged is listed once.
    auto permissions = package.requestedPermissions;
    for (const auto& name : BrowserExtensionCompatibility::bridgedPermissions(package.manifest)) permissions.push_back(name);
    record.permissions = sortedUnique(permissions);
    record.websiteAccess = sortedUnique(package.matchPatterns);
    record.hasOptions = package.hasOptionsPage;
    // Any one of the three manifest keys is enough, since the toolbar button has gone by different
    // names across manifest versions.
    record.hasAction = hasAnyKey(package.manifest, {"action", "browser_action", "page_action"});
    record.optionalPermissions = optionalPermissions(package.manifest);
}

// Without a store identifier there is nothing to compare, so the same local package can be
// installed twice, each time under its own id. The installation steps repeat this check after
// their waits, because the installed list may have changed in the meantime.
std::optional<Error> BrowserExtensions::duplicateCheck(const std::optional<std::string>& storeIdentifier) const {
    if (storeIdentifier && installedStoreIdentifiers().count(*storeIdentifier)) return invalidPackage(kAlreadyInstalledText);
    return std::nullopt;
}

// Takes the single installation slot. A refusal changes no state, so a caller must pair
// endInstallation with a successful return and must not call it after an error, which could
// release a slot held by another installation.
Status BrowserExtensions::beginInstallation(const std::optional<std::string>& storeIdentifier) {
    if (installedMetadataError_) return *installedMetadataError_;
    if (auto duplicate = duplicateCheck(storeIdentifier)) return *duplicate;
    if (isInstalling_) return invalidPackage(kBusyText);
    isInstalling_ = true;
    // A local installation holds the slot without adding an identifier here.
    if (storeIdentifier) installingChromeWebStoreIDs_.insert(*storeIdentifier);
    scheduleChangeNotification();
    return success();
}

// Releases the slot taken by beginInstallation. Clearing the whole set fits the rule that one
// installation runs at a time.
void BrowserExtensions::endInstallation() {
    isInstalling_ = false;
    installingChromeWebStoreIDs_.clear();
    scheduleChangeNotification();
}

void BrowserExtensions::discardUnfinishedPackage(const std::string& folder) {
    // Runs without the installation's cancel flag, because this cleanup is needed most after a
    // cancellation. The outcome is dropped: the installation has already failed and reports its
    // own error.
    worker_.run<Ok>(nullptr, [folder](const std::atomic<bool>&) { return removeItemRecursively(folder); }, [](Status) {});
}

std::shared_ptr<ExtensionOperation> BrowserExtensions::installPackage(const std::string& path, const void* window, Completion done) {
    auto operation = std::make_shared<ExtensionOperation>();
    runLocalInstall(path, window, operation, std::move(done));
    return operation;
}

// The parameters are taken by value so that they live in the coroutine's own frame; a reference to
// the caller's string could dangle after the first wait.
DetachedSteps BrowserExtensions::runLocalInstall(std::string path, const void* window, std::shared_ptr<ExtensionOperation> operation, Completion done) {
    if (!runtimeEnabled_ || !engine_) co_return done(extensionFailure(ExtensionFailureCode::unsupportedSystem, kUnavailableText));
    if (isChangingPasswordAgent_) co_return done(invalidPackage(kBusyText));
    // From here on the slot is held, so each later path has to reach endInstallation. The two
    // refusals above come first and have nothing to release.
    if (auto begun = beginInstallation(std::nullopt); !begun) co_return done(begun.error());
    auto step1 = nextStep<Status>([&](std::function<void(Status)> step) {
        // The fixed window is wrapped in a function because the pipeline asks for its window only
        // when the approval dialog is due. The two true values ask for approval and enable the
        // extension.
        runPipeline(path, [window] { return window; }, std::nullopt, true, true, operation, std::move(step));
    });
    Status installed = co_await step1;
    // The slot is released before done runs, so a completion that starts another installation is
    // not turned away as busy.
    endInstallation();
    done(installed);
}

// The early refusals call done before this method returns, so a caller must be ready for its
// completion to run before it holds the operation. The operation it then receives has no work
// behind it.
std::shared_ptr<ExtensionOperation> BrowserExtensions::installFromChromeWebStore(const std::string& link, const void* window,
                                                                                 WindowSource approveWindow, Completion done) {
    auto operation = std::make_shared<ExtensionOperation>();
    // An empty approveWindow falls back to the window given at the start. Otherwise the function
    // is kept and called later, so it can name whichever window suits once the download is over.
    WindowSource source = approveWindow ? std::move(approveWindow) : WindowSource([window] { return window; });
    if (isChangingPasswordAgent_) {
        done(invalidPackage(kBusyText));
        return operation;
    }
    if (!runtimeEnabled_ || !engine_) {
        done(extensionFailure(ExtensionFailureCode::unsupportedSystem, kUnavailableText));
        return operation;
    }
    // The link is parsed before the slot is taken, so a bad link leaves no installing state
    // behind.
    auto identifier = chromeWebStoreIdentifier(link);
    if (!identifier) {
        done(identifier.error());
        return operation;
    }
    if (auto begun = beginInstallation(*identifier); !begun) {
        done(begun.error());
        return operation;
    }
    runStoreInstall(*identifier, std::move(source), operation, std::move(done));
    return operation;
}

// Downloads the package, verifies it, writes the archive to a staging folder and hands that path
// to the shared pipeline. The slot is already held on entry, so each exit calls endInstallation
// before done.
DetachedSteps BrowserExtensions::runStoreInstall(std::string identifier, WindowSource window, std::shared_ptr<ExtensionOperation> operation,
                                                 Completion done) {
    const auto configuration = ChromeWebStoreConfiguration::fromSettings(BrowserSettings::shared());
    const std::string url = chromeWebStoreDownloadURL(identifier, configuration);
    auto step2 = nextStep<Result<std::string>>([&](std::function<void(Result<std::string>)> step) {
        // Lets a cancellation stop the download itself. It is cleared once the wait ends, so a
        // later cancel does not reach into a finished download.
        operation->cancelRunningStep = downloadChromeExtension(url, std::move(step));
    });
    auto downloaded = co_await step2;
    operation->cancelRunningStep = nullptr;
    if (!downloaded) {
        endInstallation();
        co_return done(downloaded.error());
    }
    // A download can still succeed although the person cancelled meanwhile, so the flag is checked
    // separately from the result.
    if (operation->isCancelled()) {
        endInstallation();
        co_return done(cancellationFailure());
    }
    if (auto duplicate = duplicateCheck(identifier)) {
        endInstallation();
        co_return done(*duplicate);
    }

    // The verified archive waits in a private folder inside the store, never in a shared temporary one.
    const std::string staging = joinPath(directory_, kStagingPrefix + makeUuid());
    // The shared pointer lets the worker function be copied without copying the package bytes. The
    // worker empties the string after verification, so the package and the extracted archive are
    // not both held during the write.
    auto package = std::make_shared<std::string>(std::move(downloaded).value());
    auto step3 = onFileWorker<std::string>(
        operation->flag, [package, identifier, staging, folder = directory_](const std::atomic<bool>&) -> Result<std::string> {
            // Verification against the requested identifier comes before any folder is made or
            // byte written, so a package that fails it leaves nothing on disk.
            auto archive = verifiedChromeWebStoreArchive(*package, identifier);
            package->clear();
            if (!archive) return archive.error();
            // The store folder may not exist yet when this is the first installation, and the
            // staging folder is created inside it.
            QM_TRY_STATUS(FileOperations::system().createDirectories(folder));
            QM_TRY_STATUS(createPrivateFolder(staging));
            const std::string path = joinPath(staging, kImportedArchiveName);
            QM_TRY_STATUS(writePrivateFile(path, *archive));
            return path;
        });
    auto written = co_await step3;
    Status installed = written ? Status(success()) : Status(written.error());
    // When the worker failed, the pipeline is skipped and its error goes straight to the shared
    // cleanup below.
    if (written) {
        auto step4 = nextStep<Status>([&](std::function<void(Status)> step) {
            runPipeline(*written, window, identifier, true, true, operation, std::move(step));
        });
        installed = co_await step4;
    }
    // The staging folder goes whatever happened (it may not exist when its creation failed).
    worker_.run<Ok>(nullptr, [staging](const std::atomic<bool>&) { return removeItemRecursively(staging); }, [](Status) {});
    // The removal of the staging folder is only queued at this point; neither the slot nor the
    // completion waits for it.
    endInstallation();
    done(installed);
}

// Imports the source into a fresh folder, reads it, asks for approval, prepares it, loads it into
// the engine and finally writes the record. Cancellation and duplicates are checked again between
// the waits. The callers own the installation slot; this method neither takes nor releases it.
DetachedSteps BrowserExtensions::runPipeline(std::string source, WindowSource window, std::optional<std::string> storeIdentifier, bool asksApproval,
                                             bool enables, std::shared_ptr<ExtensionOperation> operation, Completion done) {
    const auto cancelled = operation->flag;
    // These first exits call done directly, as no package folder exists yet for finish to remove.
    if (auto duplicate = duplicateCheck(storeIdentifier)) co_return done(*duplicate);
    if (cancelled->isCancelled()) co_return done(cancellationFailure());

    // One identifier serves as both the record's id and the folder name. Removal and the leftover
    // sweep find a package's folder by this match, so the two must stay equal.
    const std::string id = makeUuid();
    const std::string folder = joinPath(directory_, id);
    bool committed = false;
    // Every exit from here removes the package folder unless the record was written.
    const auto finish = [&](Status status) {
        if (!committed) discardUnfinishedPackage(folder);
        done(std::move(status));
    };

    auto step5 = onFileWorker<std::string>(cancelled, [source, folder](const std::atomic<bool>&) -> Result<std::string> {
        QM_TRY_STATUS(FileOperations::system().createDirectories(folder));
        return importLocalExtension(source, folder);
    });
    auto imported = co_await step5;
    // A failed import may have left some files behind, hence finish rather than done.
    if (!imported) co_return finish(imported.error());
    const std::string resourceName = *imported;
    const std::string resourcePath = joinPath(folder, resourceName);

    auto step6 = onFileWorker<ExtensionPackageInfo>(cancelled, [resourcePath](const std::atomic<bool>&) {
        return readExtensionPackage(resourcePath);
    });
    auto package = co_await step6;
    if (!package) co_return finish(package.error());
    if (cancelled->isCancelled()) co_return finish(cancellationFailure());
    if (auto duplicate = duplicateCheck(storeIdentifier)) co_return finish(*duplicate);

    ExtensionRecord record;
    record.id = id;
    // The fallback name comes from the source path. For a store installation that is the staged
    // archive, not the link the person gave.
    describePackage(record, *package, deletingPathExtension(lastPathComponent(source)));
    record.resourceName = resourceName;
    record.storeIdentifier = storeIdentifier;
    // The password manager's store extension is recorded as disabled while another agent is
    // selected. With enables true and that identifier, any agent but applePasswords gives false,
    // so the engine load below is skipped but the record is still saved.
    record.isEnabled = enables && !(storeIdentifier == passwordsStoreIdentifier_ && selectedPasswordAgent_ != PasswordAgent::applePasswords);
    record.allowsPrivateTabs = false;

    if (asksApproval) {
        const auto text = installationApproval(record, package->errors);
        const void* parent = window ? window() : nullptr;
        auto step7 = nextStep<bool>([&](std::function<void(bool)> step) {
            auto withdraw = approveInstallation(text.title, text.detail, parent, step);
            // Cancelling the installation closes the dialog it opened; the answer is then "no".
            operation->cancelRunningStep = [withdraw = std::move(withdraw), step, &scheduler = scheduler_] {
                if (withdraw) withdraw();
                // The answer is posted rather than given at once, so the pipeline does not resume
                // inside this call and clear cancelRunningStep while that very function is still
                // running.
                scheduler.post([step] { step(false); });
            };
        });
        const bool approved = co_await step7;
        operation->cancelRunningStep = nullptr;
        // Both a withdrawn dialog and a refusal arrive as false. The flag tells them apart, so
        // each reports its own error.
        if (!approved && cancelled->isCancelled()) co_return finish(cancellationFailure());
        if (!approved) co_return finish(extensionFailure(ExtensionFailureCode::cancelled, "Extension installation was cancelled."));
    }
    if (cancelled->isCancelled()) co_return finish(cancellationFailure());
    if (auto duplicate = duplicateCheck(storeIdentifier)) co_return finish(*duplicate);

    const nlohmann::json manifest = package->manifest;
    auto step8 = onFileWorker<std::string>(cancelled, [prepare = preparePackage, resourcePath, manifest](const std::atomic<bool>& flag) {
        return prepare(resourcePath, manifest, flag);
    });
    auto prepared = co_await step8;
    if (!prepared) co_return finish(prepared.error());
    if (cancelled->isCancelled()) co_return finish(cancellationFailure());
    // Last check before the record is added. There is no wait between here and push_back, so no
    // other main-thread work can slip in a duplicate.
    if (auto duplicate = duplicateCheck(storeIdentifier)) co_return finish(*duplicate);

    auto context = makeContext(record, *prepared, manifest);
    context.installReason = "install";
    if (record.isEnabled) {
        // Loading comes before the record is written, so a package the engine rejects never
        // reaches the installed list.
        if (auto loaded = engine_->load(context); !loaded) co_return finish(loaded.error());
    }
    QM_ASSERT_MAIN_THREAD();
    records_.push_back(record);
    auto step9 = saveRecords();
    Status saved = co_await step9;
    if (!saved) {
        // Searches by id instead of dropping the last entry, because the list may have changed
        // while the save was pending.
        records_.erase(std::remove_if(records_.begin(), records_.end(), [&](const ExtensionRecord& r) { return r.id == id; }), records_.end());
        if (engine_->hasContext(id)) {
            (void)engine_->unload(id);
            engine_->closeExtensionPages(id);
        }
        // Whatever the extension stored while it was loaded goes with it.
        if (record.isEnabled) engine_->removeData(context.uniqueIdentifier);
        co_return finish(saved.error());
    }
    // Must be set before finish runs, or finish would delete the folder of the extension just
    // installed.
    committed = true;
    scheduleChangeNotification();
    finish(success());
}

}  // namespace quenmar
