/*
 * Builds a title and a detail for each kind of storage trouble and queues them until someone takes
 * them. The reporting methods end in add, which drops a key told before, logs the text, appends
 * the notice to the pending list and posts a notification through the main loop scheduler. An
 * observer of that notification then collects the list with takePending. One mutex guards both the
 * told keys and the pending list.
 */
#include "foundation/StorageNotices.h"

#include <cerrno>
#include <utility>

#include "foundation/Localization.h"
#include "foundation/Logger.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"

namespace quenmar {
namespace {
std::string quoted(const std::string& text) { return "“" + text + "”"; }

// Replaces the first %1, then the first %2; a marker that a translation leaves out is skipped.
// "The text of %1 was kept in %2" with “a” and “b” gives "The text of “a” was kept in “b”".
std::string fill(std::string text, const std::string& first, const std::string& second = {}) {
    if (auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, first);
    if (auto at = text.find("%2"); at != std::string::npos) text.replace(at, 2, second);
    return text;
}

// "/data/items.json" gives "items.json"; a path without a slash comes back whole.
std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? path : path.substr(0, slash);
}
}  // namespace

StorageNotices& StorageNotices::shared() {
    // Never destroyed: store threads may report while static objects go away at exit.
    static auto* notices = new StorageNotices;
    return *notices;
}

bool StorageNotices::isOutOfSpace(int code) { return code == ENOSPC || code == EDQUOT; }

bool StorageNotices::isNotWritable(int code) { return code == EROFS || code == EACCES || code == EPERM; }

// A code in neither group, such as EIO, falls through and leaves neither a notice nor a log line.
void StorageNotices::writeFailed(const std::string& file, int code) {
    if (isOutOfSpace(code)) diskFull(file);
    else if (isNotWritable(code)) folderNotWritable(file);
}

void StorageNotices::storeFileSetAside(const std::string& file, const std::string& keptAt, bool restoredFromBackup) {
    StorageNotice notice;
    notice.title = fill(QM_TR("Quenmar couldn’t read %1", "Storage notice title: a data file name"), quoted(fileName(file)));
    notice.detail = fill(restoredFromBackup ? QM_TR("The file was moved to %1. Quenmar went on with its backup copy.", "Storage notice")
                                            : QM_TR("The file was moved to %1. Quenmar started a new one and saves to it as usual.", "Storage notice"),
                         quoted(keptAt));
    // The path is part of the key, so two damaged files give two notices, while the same file set
    // aside again in one run is not told again. The settings and extensions notices use the same
    // prefix and share this rule.
    add("set aside " + file, std::move(notice));
}

void StorageNotices::settingsFileSetAside(const std::string& file, const std::string& keptAt) {
    StorageNotice notice;
    notice.title = QM_TR("Quenmar couldn’t read its settings file", "Storage notice title");
    notice.detail = fill(QM_TR("The text of %1 was kept in %2. Quenmar saves the settings in use to the settings file as usual.", "Storage notice"),
                         quoted(file), quoted(keptAt));
    add("set aside " + file, std::move(notice));
}

void StorageNotices::extensionsListSetAside(const std::string& file, const std::string& keptAt) {
    StorageNotice notice;
    notice.title = QM_TR("Quenmar couldn’t read the list of installed extensions", "Storage notice title");
    notice.detail = fill(QM_TR("The list was moved to %1. The extension folders were left as they are; install an extension again to use it.",
                               "Storage notice"),
                         quoted(keptAt));
    add("set aside " + file, std::move(notice));
}

void StorageNotices::diskFull(const std::string& file) {
    StorageNotice notice;
    notice.title = QM_TR("Quenmar can’t save your data", "Storage notice title");
    notice.detail = fill(QM_TR("The disk that holds %1 is full. Files saved earlier are kept, and saving goes on once space is freed.", "Storage notice"),
                         quoted(folderOf(file)));
    // The key carries no path: a full disk tends to fail many saves in a row, and they give one
    // notice, which names the folder of the first file.
    add("disk full", std::move(notice));
}

void StorageNotices::folderNotWritable(const std::string& file) {
    StorageNotice notice;
    notice.title = QM_TR("Quenmar can’t save your data", "Storage notice title");
    notice.detail = fill(QM_TR("The folder %1 can’t be written to. Files saved earlier are kept, what you change is kept while Quenmar runs, "
                               "and saving goes on once the folder can be written to again.",
                               "Storage notice"),
                         quoted(folderOf(file)));
    // A key apart from the one for a full disk, so both troubles can be told in the same run.
    add("not writable", std::move(notice));
}

void StorageNotices::add(const std::string& key, StorageNotice notice) {
    {
        std::lock_guard lock(mutex_);
        // The insert reports false for a key already told; returning here also skips the log line
        // and the notification.
        if (!told_.insert(key).second) return;
        // Logged before the move below, which takes the strings out of the notice.
        Logger::print(notice.title + ". " + notice.detail);
        pending_.push_back(std::move(notice));
    }
    // Posted after the lock is released, because takePending locks the same non-recursive mutex.
    // Two quick reports post twice; the first takePending may collect both notices, and the second
    // then finds an empty list.
    MainLoopScheduler::shared().post([] { NotificationCenter::defaultCenter().post(kStorageNoticesDidChange); });
}

// Swaps in an empty list under the lock, so a notice goes to one caller. Its key stays in told_,
// so taking a notice does not let the same trouble be told again.
std::vector<StorageNotice> StorageNotices::takePending() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

// A notification already posted still arrives after this, so its observer must accept an empty
// list.
void StorageNotices::reset() {
    std::lock_guard lock(mutex_);
    told_.clear();
    pending_.clear();
}

bool StorageNotices::hasPending() const {
    std::lock_guard lock(mutex_);
    return !pending_.empty();
}

}  // namespace quenmar
