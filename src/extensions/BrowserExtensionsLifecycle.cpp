// Enabling, disabling, private access, removal, options page and action of installed extensions.
#include <algorithm>

#include "extensions/BrowserExtensions.h"
#include "extensions/ExtensionStoreFolder.h"
#include "foundation/AsciiText.h"
#include "foundation/Checks.h"
#include "foundation/FileOperations.h"
#include "foundation/JsonConventions.h"
#include "foundation/Logger.h"
#include "foundation/StorageNotices.h"

namespace quenmar {
namespace {

const char* const kChooseInSettings = "Choose your password manager in Settings.";

Error bundledExtension() { return extensionFailure(ExtensionFailureCode::bundledExtension, "Built-in extensions cannot be disabled or removed."); }
Error unavailablePage() { return extensionFailure(ExtensionFailureCode::unavailablePage, "Enable this extension before opening its controls."); }

}  // namespace

// After success a caller may use engine_ and dereference findRecord(id), but only until its next
// wait, since the record can be removed while it is suspended.
Status BrowserExtensions::entryChecks(const std::string& id) const {
    if (!runtimeEnabled_ || !engine_) return extensionFailure(ExtensionFailureCode::unsupportedSystem, kUnavailableText);
    if (!findRecord(id)) return missingExtension();
    return success();
}

void BrowserExtensions::setEnabled(bool enabled, const std::string& id, Completion done) { runSetEnabled(enabled, id, std::move(done)); }

// Enabling loads the extension first and then saves the flag; disabling stops it first and then
// saves. Either way a load or unload that fails leaves the stored flag as it was.
DetachedSteps BrowserExtensions::runSetEnabled(bool enabled, std::string id, Completion done) {
    if (auto checked = entryChecks(id); !checked) co_return done(checked.error());
    // Only disabling is refused here; a request to enable the bundled extension goes on to the
    // next check.
    if (!enabled && isBundledPasswordsRecord(*findRecord(id))) co_return done(bundledExtension());
    if (findRecord(id)->storeIdentifier == passwordsStoreIdentifier_) co_return done(invalidPackage(kChooseInSettings));
    // A second request during a running change reports success and does nothing; the change
    // already under way decides the outcome.
    if (operationIDs_.count(id)) co_return done(success());
    operationIDs_.insert(id);
    const auto exit = [&](Status status) {
        // The id is released before done runs, so the completion may start another change to the
        // same extension.
        operationIDs_.erase(id);
        scheduleChangeNotification();
        done(std::move(status));
    };
    // A copy, not a pointer: records_ may grow or shrink during the waits, which would leave a
    // pointer into it dangling. It also keeps the earlier flag for restoring.
    const ExtensionRecord saved = *findRecord(id);

    if (enabled) {
        auto step1 = nextStep<Status>([&](std::function<void(Status)> step) { loadContext(saved, std::move(step)); });
        Status loaded = co_await step1;
        if (!loaded) {
            // A cancelled load is not noted in failures_. If the extension was disabled before, a
            // context that exists anyway is unloaded; if it was enabled, its context stays.
            if (isExtensionFailure(loaded.error(), ExtensionFailureCode::cancelled)) {
                if (!saved.isEnabled && engine_->hasContext(id)) {
                    if (auto unloaded = engine_->unload(id); !unloaded) co_return exit(unloaded.error());
                    engine_->closeExtensionPages(id);
                }
                co_return exit(cancellationFailure());
            }
            failures_[id] = loaded.error().message;
            co_return exit(loaded.error());
        }
        failures_.erase(id);
        ExtensionRecord* record = findRecord(id);
        // The record may have been removed during the load. There is then no flag to store, and
        // the request ends as a success.
        if (!record) co_return exit(success());
        record->isEnabled = true;
        auto step2 = saveRecords();
        Status written = co_await step2;
        if (!written) {
            if (ExtensionRecord* again = findRecord(id)) again->isEnabled = saved.isEnabled;
            if (engine_->hasContext(id)) {
                (void)engine_->unload(id);
            } else if (saved.isEnabled) {
                auto step3 = nextStep<Status>([&](std::function<void(Status)> step) { loadContext(saved, std::move(step)); });
                (void)co_await step3;
            }
            co_return exit(written.error());
        }
        co_return exit(success());
    }

    // Comes before the context check, so that a load still under way does not bring the extension
    // up after it has been switched off.
    cancelPendingLoad(id);
    if (engine_->hasContext(id)) {
        // If the engine cannot unload it, the method stops before touching the flag, so the record
        // still says enabled, as the running state does.
        if (auto unloaded = engine_->unload(id); !unloaded) co_return exit(unloaded.error());
        engine_->closeExtensionPages(id);
    }
    ExtensionRecord* record = findRecord(id);
    if (!record) co_return exit(success());
    record->isEnabled = false;
    auto step4 = saveRecords();
    Status written = co_await step4;
    if (!written) {
        if (ExtensionRecord* again = findRecord(id)) again->isEnabled = saved.isEnabled;
        // The flag is back to enabled, so the extension is loaded again to match it. The result of
        // that load is dropped, as the caller is told about the failed save.
        if (saved.isEnabled) {
            auto step5 = nextStep<Status>([&](std::function<void(Status)> step) { loadContext(saved, std::move(step)); });
            (void)co_await step5;
        }
        co_return exit(written.error());
    }
    exit(success());
}

void BrowserExtensions::setAllowsPrivateTabs(bool allowed, const std::string& id, Completion done) {
    runSetAllowsPrivateTabs(allowed, id, std::move(done));
}

DetachedSteps BrowserExtensions::runSetAllowsPrivateTabs(bool allowed, std::string id, Completion done) {
    if (auto checked = entryChecks(id); !checked) co_return done(checked.error());
    if (operationIDs_.count(id)) co_return done(success());
    ExtensionRecord* record = findRecord(id);
    // Kept so that a failed save can restore the earlier choice. The record is then looked up
    // again by id, because this pointer may not survive the wait.
    const auto before = record->allowsPrivateTabs;
    record->allowsPrivateTabs = allowed;
    auto step6 = saveRecords();
    Status written = co_await step6;
    if (!written) {
        if (ExtensionRecord* again = findRecord(id)) again->allowsPrivateTabs = before;
        co_return done(written.error());
    }
    // The engine learns of the change only after it has been saved, so a failed save needs no
    // undoing there. An extension without a context has just its stored flag changed.
    if (engine_->hasContext(id)) engine_->setAccessToPrivateData(id, allowed);
    if (!allowed) engine_->closePrivatePasswordPopups(id);
    scheduleChangeNotification();
    done(success());
}

void BrowserExtensions::removeExtension(const std::string& id, Completion done) { runRemove(id, std::move(done)); }

// Takes the record out of the list and saves that first, then unloads the extension, clears its
// data and deletes its files. Nothing that cannot be restored is destroyed until both the save and
// the unload have succeeded. It also works without an engine, in which case the engine steps are
// skipped.
DetachedSteps BrowserExtensions::runRemove(std::string id, Completion done) {
    // A record in the middle of another change says so, rather than claiming it is gone.
    if (operationIDs_.count(id)) co_return done(invalidPackage(kBusyText));
    const ExtensionRecord* found = findRecord(id);
    if (!found) co_return done(missingExtension());
    if (isBundledPasswordsRecord(*found)) co_return done(bundledExtension());
    if (found->storeIdentifier == passwordsStoreIdentifier_) co_return done(invalidPackage(kChooseInSettings));

    // Held for the whole removal so that an enable cannot start on a record on its way out.
    operationIDs_.insert(id);
    // The position is worked out from the pointer before the erase makes that pointer invalid. For
    // the third record this gives 2.
    const auto index = static_cast<std::size_t>(found - records_.data());
    const ExtensionRecord record = *found;
    QM_ASSERT_MAIN_THREAD();
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
    // The list may have become shorter during a wait, so the position is capped at its end: index
    // 4 in a list that now holds 3 records inserts at 3.
    const auto putBack = [&] { records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(std::min(index, records_.size())), record); };
    auto step7 = saveRecords();
    Status written = co_await step7;
    if (!written) {
        putBack();
        operationIDs_.erase(id);
        co_return done(written.error());
    }

    if (engine_) {
        if (engine_->hasContext(id)) {
            // The shortened list is already on disk at this point, so putting the record back in
            // memory is not enough and the list is saved again.
            if (auto unloaded = engine_->unload(id); !unloaded) {
                putBack();
                auto step8 = saveRecords();
                (void)co_await step8;
                operationIDs_.erase(id);
                co_return done(unloaded.error());
            }
            engine_->closeExtensionPages(id);
        }
        // The data key is the store identifier or, for a record without one, the id in lower case:
        // "A1B2" becomes "a1b2".
        engine_->removeData(record.storeIdentifier.value_or(asciiLowercase(record.id)));
    }

    // The package leaves its folder name at once and is deleted once a load still reading it has ended.
    const std::string packageFolder = joinPath(directory_, id);
    const std::string removalFolder = joinPath(directory_, kRemovedPrefix + makeUuid());
    // The rename result is ignored because deleteFiles tries both names, so the files are found
    // whether or not the move worked.
    worker_.run<Ok>(nullptr, [packageFolder, removalFolder](const std::atomic<bool>&) -> Status {
        (void)FileOperations::system().rename(packageFolder, removalFolder);
        return success();
    }, [](Status) {});
    // The paths are captured by value because this function may run from a pending load's end,
    // after the coroutine and its locals are gone.
    const auto deleteFiles = [this, packageFolder, removalFolder] {
        worker_.run<Ok>(nullptr, [packageFolder, removalFolder](const std::atomic<bool>&) -> Status {
            (void)removeItemRecursively(packageFolder);
            (void)removeItemRecursively(removalFolder);
            return success();
        }, [](Status) {});
    };
    // Files that a load may still be reading are not deleted under it: the load is cancelled and
    // the deletion is queued for its end. Without a pending load the deletion starts now.
    if (auto pending = pendingLoads_.find(id); pending != pendingLoads_.end()) {
        pending->second->cancelled->cancel();
        pending->second->afterEnd.push_back(deleteFiles);
    } else {
        deleteFiles();
    }

    failures_.erase(id);
    if (engine_) engine_->forgetCompatibilityNotes(id);
    // Released only after the engine state and notes are cleared, and before done, so the
    // completion does not find this id still busy.
    operationIDs_.erase(id);
    scheduleChangeNotification();
    done(success());
}

Status BrowserExtensions::openOptionsPage(const std::string& id) {
    // A context exists only while the extension is loaded, so a disabled one gets the message
    // asking to enable it first.
    if (engine_ && engine_->hasContext(id)) return engine_->openOptionsPage(id);
    return unavailablePage();
}

Status BrowserExtensions::performAction(const std::string& id) {
    if (engine_ && engine_->hasContext(id)) return engine_->performAction(id);
    return unavailablePage();
}

void BrowserExtensions::sweepLeftovers() {
    // With an unreadable list, records_ may lack installed extensions, and their folders would
    // look like leftovers.
    if (installedMetadataError_) return;
    std::set<std::string> ids;
    // The worker receives its own copy of the ids, so it does not read records_, which belongs to
    // the main thread.
    for (const auto& record : records_) ids.insert(record.id);
    worker_.run<Ok>(nullptr, [files = &files_, folder = directory_, ids](const std::atomic<bool>&) -> Status {
        // While a set-aside list may still name them, folders without a record are the person's to keep.
        sweepStoreFolder(folder, ids, files->exists(joinPath(folder, kUnreadableInstalledFileName)));
        return success();
    }, [](Status) {});
}

// Moves an unreadable list out of the way under another name so its contents survive when a new
// list is saved. After a successful move no error is stored, and installation can go on.
void BrowserExtensions::setAsideInstalledList(const std::string& path, const Error& error) {
    Logger::print("Unable to read the list of installed extensions: " + error.message);
    const auto keptAt = joinPath(directory_, kUnreadableInstalledFileName);
    if (auto moved = files_.rename(path, keptAt); !moved) {
        // Left in place, it must not be replaced by a list that lacks what it holds.
        Logger::print("Unable to set aside the list of installed extensions: " + moved.error().message);
        // This stored error makes beginInstallation refuse and sweepLeftovers return at once.
        installedMetadataError_ = error;
        return;
    }
    StorageNotices::shared().extensionsListSetAside(path, keptAt);
}

}  // namespace quenmar
