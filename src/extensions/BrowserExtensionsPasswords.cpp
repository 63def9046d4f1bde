// The password-manager choice: the switch, and the shipped password-manager package that it installs,
// repairs and keeps in line with the choice.
#include <algorithm>

#include "extensions/BrowserExtensions.h"
#include "extensions/BundledPasswordsPackage.h"
#include "extensions/ExtensionStoreFolder.h"
#include "extensions/LocalExtensionImport.h"
#include "foundation/Checks.h"
#include "foundation/FileOperations.h"
#include "foundation/JsonConventions.h"

namespace quenmar {
namespace {

// Only the last path component goes into the message, so the user sees a file name and not the
// whole store path.
Error fileExists(const std::string& path) { return Error{"The file \"" + lastPathComponent(path) + "\" couldn't be saved because a file with the same name already exists.", 516}; }

}  // namespace

// Returns a pointer into records_, or null when no record carries the store identifier. Callers
// copy the record before a co_await, because records_ can change while a step is suspended.
const ExtensionRecord* BrowserExtensions::passwordsRecord() const {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const ExtensionRecord& r) { return r.storeIdentifier == passwordsStoreIdentifier_; });
    return it == records_.end() ? nullptr : &*it;
}

std::string BrowserExtensions::packageFolder(const std::string& id) const { return joinPath(directory_, id); }

// Completes at once when no restore is running; otherwise the continuation waits in
// restoreWaiters_. The value is true in both cases and says nothing about success, so the caller
// checks installedMetadataError_ afterwards.
StepAwaiter<bool> BrowserExtensions::restoreFinished() {
    return nextStep<bool>([this](std::function<void(bool)> done) {
        if (!isRestoring_) return done(true);
        restoreWaiters_.push_back([done = std::move(done)] { done(true); });
    });
}

StepAwaiter<Status> BrowserExtensions::loadRecord(const ExtensionRecord& record) {
    return nextStep<Status>([this, record](std::function<void(Status)> done) { loadContext(record, std::move(done)); });
}

// The choice is turned into JSON here and the worker receives finished bytes, so the job reads no
// changing state. It does hold a pointer to files_, which therefore has to outlive the job.
StepAwaiter<Status> BrowserExtensions::writePasswordAgent(PasswordAgent agent) {
    return nextStep<Status>([this, agent](std::function<void(Status)> done) {
        const std::string bytes = nlohmann::json(passwordAgentRawValue(agent)).dump();
        worker_.run<Ok>(nullptr,
                        [files = &files_, folder = directory_, bytes](const std::atomic<bool>&) -> Status {
                            QM_TRY_STATUS(files->createDirectories(folder));
                            return writeFileAtomically(*files, joinPath(folder, kPasswordAgentFileName), bytes);
                        },
                        std::move(done));
    });
}

// --- The switch ---

void BrowserExtensions::selectPasswordAgent(PasswordAgent agent, Completion done) { runSelectPasswordAgent(agent, std::move(done)); }

// Works in the order package, loaded state, record flag, choice file, and moves the choice in
// memory last. A failure on the way leaves selectedPasswordAgent_ at its old value and, once a
// record is involved, undoes the earlier steps.
DetachedSteps BrowserExtensions::runSelectPasswordAgent(PasswordAgent agent, Completion done) {
    if (!runtimeEnabled_ || !engine_) co_return done(extensionFailure(ExtensionFailureCode::unsupportedSystem, kUnavailableText));
    // These early refusals call done directly. Going through finish would clear
    // isChangingPasswordAgent_ while the change that set it is still running.
    if (isChangingPasswordAgent_ || isInstalling_) co_return done(invalidPackage(kBusyText));
    isChangingPasswordAgent_ = true;
    scheduleChangeNotification();
    // Every exit after the flag is set goes through here, otherwise later switches would stay
    // refused as busy. A cancelled change is reported to the caller but leaves no lasting error
    // text.
    const auto finish = [&](Status status) {
        if (!status && !isExtensionFailure(status.error(), ExtensionFailureCode::cancelled)) passwordAgentSelectionError_ = status.error().message;
        isChangingPasswordAgent_ = false;
        scheduleChangeNotification();
        done(std::move(status));
    };
    const auto chosen = [&] {
        selectedPasswordAgent_ = agent;
        passwordAgentPreferenceError_.reset();
        passwordAgentSelectionError_.reset();
    };

    // The busy flag is already set, so a second switch that arrives during this wait is refused
    // instead of interleaving with this one.
    auto step1 = restoreFinished();
    co_await step1;
    if (installedMetadataError_) co_return finish(*installedMetadataError_);
    if (agent == PasswordAgent::applePasswords) {
        // Passes the choice in force so far, not the requested one. When switching over from
        // another agent this is false: the package is installed or repaired as disabled, and the
        // flag turns true further down, after the load has succeeded.
        auto step2 = ensureBundledPasswords(selectedPasswordAgent_ == PasswordAgent::applePasswords && !passwordAgentPreferenceError_);
        Status ensured = co_await step2;
        if (!ensured) co_return finish(ensured.error());
    }

    const ExtensionRecord* found = passwordsRecord();
    // Without a record there is nothing to unload or flag. Leaving the shipped package then needs
    // just the choice file, while choosing it cannot succeed.
    if (!found) {
        if (agent == PasswordAgent::applePasswords) co_return finish(missingExtension());
        auto step3 = writePasswordAgent(agent);
        Status written = co_await step3;
        if (!written) co_return finish(written.error());
        chosen();
        co_return finish(success());
    }

    // A copy, since the pointer may not survive the co_awaits below. It also keeps the old
    // isEnabled for the way back.
    const ExtensionRecord saved = *found;
    const std::string id = saved.id;
    // Taken before anything changes, so that the undo can tell a context it must bring back from
    // one it must remove.
    const bool wasLoaded = engine_->hasContext(id);
    Status changed = success();
    if (agent == PasswordAgent::applePasswords) {
        auto step4 = loadRecord(saved);
        changed = co_await step4;
    } else {
        // The pending load is cancelled before the context is looked up, so that it doesn't bring
        // the extension back after the unload. Pages are closed once the unload has succeeded;
        // after a failed one they stay open.
        cancelPendingLoad(id);
        if (engine_->hasContext(id)) {
            changed = engine_->unload(id);
            if (changed) engine_->closeExtensionPages(id);
        }
    }
    // The record is looked up again because it may have been removed during the load. In that case
    // no flag is saved and the choice is still written.
    if (changed) {
        if (ExtensionRecord* record = findRecord(id)) {
            record->isEnabled = agent == PasswordAgent::applePasswords;
            auto step5 = saveRecords();
            changed = co_await step5;
        }
    }
    // The choice file comes after the records, so a failed save of the flag leaves the previous
    // choice on disk.
    if (changed) {
        auto step6 = writePasswordAgent(agent);
        changed = co_await step6;
    }
    if (!changed) {
        // The record's flag, its stored copy and its loaded state go back to what they were.
        if (ExtensionRecord* record = findRecord(id)) record->isEnabled = saved.isEnabled;
        // The result is dropped: the caller is told about the failure that started the undo, not
        // about a second one met while undoing.
        auto step7 = saveRecords();
        (void)co_await step7;
        // Acts only where the loaded state differs from wasLoaded. A failed reload is noted under
        // the record's id unless it was cancelled or the record has gone, which would leave a
        // failure entry with no record.
        if (wasLoaded && !engine_->hasContext(id)) {
            auto step8 = loadRecord(saved);
            Status reloaded = co_await step8;
            if (!reloaded && !isExtensionFailure(reloaded.error(), ExtensionFailureCode::cancelled) && findRecord(id)) {
                failures_[id] = reloaded.error().message;
            }
        } else if (!wasLoaded && engine_->hasContext(id)) {
            (void)engine_->unload(id);
            engine_->closeExtensionPages(id);
        }
        co_return finish(changed.error());
    }
    // Runs before finish so that done already finds the new choice in memory and the old error
    // texts cleared.
    chosen();
    failures_.erase(id);
    finish(success());
}

// --- The shipped package ---

StepAwaiter<Status> BrowserExtensions::ensureBundledPasswords(bool enabled) {
    return nextStep<Status>([this, enabled](std::function<void(Status)> done) { runEnsureBundledPasswords(enabled, std::move(done)); });
}

// Picks one of three paths: no record leads to an installation, a missing or damaged package to a
// repair, and an intact package to at most a change of the flag.
DetachedSteps BrowserExtensions::runEnsureBundledPasswords(bool enabled, Completion done) {
    // Having no runtime, engine or shipped package counts as success with nothing done. The switch
    // notices the absent record itself afterwards.
    if (!runtimeEnabled_ || !engine_ || !bundledPasswordsPath_) co_return done(success());
    if (installedMetadataError_) co_return done(*installedMetadataError_);
    const ExtensionRecord* found = passwordsRecord();
    if (!found) {
        // The installation takes over done and sets or clears bundledPasswordsError_ on its own,
        // so nothing may follow here.
        runInstallBundledPasswords(enabled, std::move(done));
        co_return;
    }
    const ExtensionRecord record = *found;
    const std::string target = joinPath(packageFolder(record.id), record.resourceName);
    auto step1 = onFileWorker<InstalledPackageState>(nullptr, [target](const std::atomic<bool>&) { return installedPackageState(target); });
    auto state = co_await step1;
    if (!state) co_return done(state.error());

    // A damaged package is replaced like a missing one rather than loaded and failing later.
    if (*state != InstalledPackageState::intact) {
        auto step2 = nextStep<Status>([&](std::function<void(Status)> step) { runRepairBundledPasswords(record, enabled, std::move(step)); });
        Status repaired = co_await step2;
        if (!repaired) co_return done(repaired.error());
        bundledPasswordsError_.reset();
        co_return done(success());
    }

    ExtensionRecord* current = findRecord(record.id);
    // Looked up afresh after the file check. If saving fails, the old flag is simply !enabled,
    // because this branch runs only when the two differed.
    if (current && current->isEnabled != enabled) {
        current->isEnabled = enabled;
        auto step3 = saveRecords();
        Status saved = co_await step3;
        if (!saved) {
            if (ExtensionRecord* again = findRecord(record.id)) again->isEnabled = !enabled;
            co_return done(saved.error());
        }
    }
    bundledPasswordsError_.reset();
    done(success());
}

// Copies the verified archive into staging and sends it through the same pipeline under the
// expected identifier. If beginInstallation refuses, endInstallation must not run, hence the
// direct done.
DetachedSteps BrowserExtensions::runInstallBundledPasswords(bool enabled, Completion done) {
    if (auto begun = beginInstallation(passwordsStoreIdentifier_); !begun) co_return done(begun.error());
    // The verified archive waits in a private folder inside the store, swept at start-up if left behind.
    const std::string staging = joinPath(directory_, kStagingPrefix + makeUuid());
    // Removal of the staging folder is queued without waiting, and its result is ignored.
    // endInstallation comes before done, so a caller may start another installation from its
    // completion.
    const auto finish = [&](Status status) {
        worker_.run<Ok>(nullptr, [staging](const std::atomic<bool>&) { return removeItemRecursively(staging); }, [](Status) {});
        if (status) {
            bundledPasswordsError_.reset();
        } else {
            bundledPasswordsError_ = status.error().message;
        }
        endInstallation();
        done(std::move(status));
    };

    // The worker gets copies of the paths and the identifier and touches no members. The package
    // is verified first, so an invalid one leaves no folder behind.
    auto step1 = onFileWorker<std::string>(nullptr, [source = *bundledPasswordsPath_, identifier = passwordsStoreIdentifier_, staging,
                                                     folder = directory_](const std::atomic<bool>&) -> Result<std::string> {
        QM_TRY(auto archive, readBundledPasswordsPackage(source, identifier));
        QM_TRY_STATUS(FileOperations::system().createDirectories(folder));
        QM_TRY_STATUS(createPrivateFolder(staging));
        const std::string path = joinPath(staging, kImportedArchiveName);
        QM_TRY_STATUS(writePrivateFile(path, archive));
        return path;
    });
    auto written = co_await step1;
    if (!written) co_return finish(written.error());

    auto operation = std::make_shared<ExtensionOperation>();
    auto step2 = nextStep<Status>([&](std::function<void(Status)> step) {
        runPipeline(*written, [] { return static_cast<const void*>(nullptr); }, passwordsStoreIdentifier_, false, enabled, operation, std::move(step));
    });
    Status installed = co_await step2;
    finish(installed);
}

// Stages and reads the new archive, saves the updated record, then renames the archive into place.
// If the save or the rename fails, the previous record is put back and saved again.
DetachedSteps BrowserExtensions::runRepairBundledPasswords(ExtensionRecord record, bool enabled, Completion done) {
    if (installedMetadataError_) co_return done(*installedMetadataError_);
    if (isInstalling_) co_return done(invalidPackage(kBusyText));
    isInstalling_ = true;
    scheduleChangeNotification();
    // A record in the middle of another change says so.
    if (operationIDs_.count(record.id)) {
        endInstallation();
        co_return done(invalidPackage(kBusyText));
    }
    // Marks the record as busy until exit erases the mark. The refusal above returns without exit,
    // because the mark it found belongs to another operation.
    operationIDs_.insert(record.id);

    const std::string folder = packageFolder(record.id);
    const std::string target = joinPath(folder, record.resourceName);
    const std::string archive = joinPath(folder, kImportedArchiveName);
    // A private folder beside the package holds the new archive under its final name until it moves into place.
    const std::string stagingFolder = joinPath(folder, kRepairStagingPrefix + makeUuid());
    const std::string staging = joinPath(stagingFolder, kImportedArchiveName);
    const auto exit = [&](Status status) {
        worker_.run<Ok>(nullptr, [stagingFolder](const std::atomic<bool>&) { return removeItemRecursively(stagingFolder); }, [](Status) {});
        operationIDs_.erase(record.id);
        endInstallation();
        done(std::move(status));
    };
    // Someone else put an intact package in place meanwhile: nothing is overwritten.
    const auto refuseIntact = [target, archive]() -> Status {
        for (const auto& path : {target, archive}) {
            QM_TRY(auto state, installedPackageState(path));
            if (state == InstalledPackageState::intact) return fileExists(path);
        }
        return success();
    };

    // The package details are read from the staged copy, which proves that what was written is
    // readable before the installed files or the record are touched.
    auto step1 = onFileWorker<ExtensionPackageInfo>(
        nullptr, [source = *bundledPasswordsPath_, identifier = passwordsStoreIdentifier_, folder, stagingFolder, staging,
                  refuseIntact](const std::atomic<bool>&) -> Result<ExtensionPackageInfo> {
            QM_TRY(auto bytes, readBundledPasswordsPackage(source, identifier));
            QM_TRY_STATUS(refuseIntact());
            QM_TRY_STATUS(FileOperations::system().createDirectories(folder));
            QM_TRY_STATUS(createPrivateFolder(stagingFolder));
            QM_TRY_STATUS(writePrivateFile(staging, bytes));
            return readExtensionPackage(staging);
        });
    auto package = co_await step1;
    if (!package) co_return exit(package.error());

    const ExtensionRecord* found = findRecord(record.id);
    if (!found) co_return exit(missingExtension());
    // Taken from the current record instead of the parameter, so an undo keeps changes made to the
    // record while the archive was being staged.
    const ExtensionRecord before = *found;
    ExtensionRecord updated = before;
    describePackage(updated, *package, before.name);
    updated.resourceName = kImportedArchiveName;
    updated.isEnabled = enabled;

    // Checked a second time, right before the record changes, since an intact package may have
    // appeared since the staging step.
    auto step2 = onFileWorker<Ok>(nullptr, [refuseIntact](const std::atomic<bool>&) { return refuseIntact(); });
    if (Status checked = co_await step2; !checked) co_return exit(checked.error());

    ExtensionRecord* current = findRecord(record.id);
    if (!current) co_return exit(missingExtension());
    *current = updated;
    auto step3 = saveRecords();
    Status committed = co_await step3;
    if (committed) {
        // The new archive takes the place of a damaged one in one step.
        auto step4 = onFileWorker<Ok>(nullptr, [staging, archive](const std::atomic<bool>&) -> Status {
            // A file can't be renamed over a folder, so a stray folder under the archive's name is
            // removed first. A damaged regular file needs no removal, as the rename replaces it.
            // Staging lies inside the same package folder, which keeps the rename within one file
            // system.
            if (FileOperations::system().isDirectory(archive)) {
                QM_TRY_STATUS(removeItemRecursively(archive));
            }
            return FileOperations::system().rename(staging, archive);
        });
        committed = co_await step4;
    }
    if (!committed) {
        if (ExtensionRecord* again = findRecord(record.id)) *again = before;
        auto step5 = saveRecords();
        (void)co_await step5;
        co_return exit(committed.error());
    }
    // A load failure noted for the damaged package no longer applies to the new one.
    failures_.erase(record.id);
    exit(success());
}

// --- Start-up ---

StepAwaiter<Status> BrowserExtensions::syncBundledPasswordsState() {
    return nextStep<Status>([this](std::function<void(Status)> done) { runSyncBundledPasswordsState(std::move(done)); });
}

// Brings the stored flags in line with the choice; it neither loads nor unloads anything. With the
// shipped package chosen, a matching record flagged false becomes true, and records that already
// agree are left alone.
DetachedSteps BrowserExtensions::runSyncBundledPasswordsState(Completion done) {
    const bool wanted = selectedPasswordAgent_ == PasswordAgent::applePasswords;
    std::vector<std::string> changed;
    QM_ASSERT_MAIN_THREAD();
    for (auto& record : records_) {
        if (record.storeIdentifier == passwordsStoreIdentifier_ && record.isEnabled != wanted) {
            record.isEnabled = wanted;
            changed.push_back(record.id);
        }
    }
    // When all flags agree, the records file is not rewritten.
    if (changed.empty()) co_return done(success());
    auto step1 = saveRecords();
    Status saved = co_await step1;
    if (!saved) {
        for (const auto& id : changed) {
            // Only flipped records are in the list, so !wanted is exactly the value each had
            // before.
            if (ExtensionRecord* record = findRecord(id)) record->isEnabled = !wanted;
        }
    }
    done(saved);
}

}  // namespace quenmar
