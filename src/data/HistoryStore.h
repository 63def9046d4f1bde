#pragma once
// The browsing history: "items.json" in the data folder, most recent first, changed only through
// read-modify-writes under the store's locks.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/HistoryChanges.h"
#include "data/QMItem.h"
#include "foundation/FileOperations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/Url.h"

namespace quenmar {

inline constexpr const char* kSystemServiceHistoryDidChange = "SystemServiceHistoryDidChange";

using HistoryTransform = std::function<bool(HistoryList&)>;

template <typename T>
class StoreWriter;

// The history of one data folder ("Data"); nothing as folder stands for a missing data directory.
// Changes go to the folder's one history writer, off the calling thread: a visit never waits for the
// store's lock or for the file's rewrite. Changes made within a short delay of each other, or while a
// write runs, share one write; reading, flush and quitting write them at once. The items of a snapshot
// are never changed afterwards.
class HistoryStore {
public:
    explicit HistoryStore(std::optional<std::string> dataFolder, FileOperations& files = FileOperations::system(),
                          const Clock& clock = SystemClock::shared(), NotificationCenter& center = NotificationCenter::defaultCenter(),
                          Scheduler& scheduler = MainLoopScheduler::shared());

    // Reads the file once the changes queued before have landed, blocking the caller. Fails without a data
    // folder or when the store cannot be locked or read; a damaged file is set aside and reads as empty.
    Result<HistoryList> load() const;
    // The list as this process last read or wrote it, without touching the disk; nothing before that.
    HistorySnapshot cached() const;
    // On the scheduler's loop: the cached list, else the file as read by the writer, or why it could not be read.
    void loadInBackground(std::function<void(Result<HistorySnapshot>)> done) const;
    // The changes from a list this store handed out to the latest one; nothing when unknown (read it all).
    std::optional<HistoryChanges> changesSince(const HistorySnapshot& list) const;
    // Queues the change, written with those that come within the store's write delay (on the scheduler's
    // clock). After the write landed, the change notification is posted on the scheduler's
    // loop, once for the changes that landed together, when a transform changed the list; what each
    // transform changed is in changesSince by then.
    void update(HistoryTransform transform) const;
    bool insertVisit(const QMItemRef& item, HistoryList& list) const;
    void setTitle(const std::string& title, const Url& url) const;
    void remove(const std::vector<Url>& urls) const;
    // Blocks until the changes queued so far have landed, writing those that wait now.
    void flush() const;
    // Blocks until the writes already started have landed; changes waiting for the delay stay waiting (tests).
    void waitForStartedWrites() const;

private:
    std::optional<std::string> dataFolder_;
    FileOperations& files_;
    const Clock& clock_;
    NotificationCenter& center_;
    Scheduler& scheduler_;
    std::shared_ptr<StoreWriter<HistoryList>> writer_;
    std::shared_ptr<HistoryChangeLog> changeLog_;
    std::shared_ptr<bool> notificationPending_ = std::make_shared<bool>(false);
};

namespace SystemService {
// The process's history store, in the shared data directory; it posts on the default center.
const HistoryStore& sharedHistoryStore();
// The process's history.
Result<HistoryList> loadHistory();
// The shared history as last read or written, without touching the disk; nothing before that.
HistorySnapshot cachedHistory();
std::optional<HistoryChanges> sharedHistoryChangesSince(const HistorySnapshot& list);
// The cached history, else the file read off the main thread; the answer comes on the main loop.
void loadHistoryInBackground(std::function<void(Result<HistorySnapshot>)> done);
// What a window shows of a history it could not read: nothing, with the reason in the log.
HistorySnapshot historyOrEmpty(const Result<HistorySnapshot>& read);
void updateHistory(const HistoryTransform& transform);
void setHistoryTitle(const std::string& title, const Url& url);
void removeHistory(const std::vector<Url>& urls);

// The transforms and rules, usable inside updateHistory.
bool insertVisit(const QMItemRef& item, HistoryList& list, Date now);
HistoryList pruneHistory(HistoryList list, Date now);
bool setHistoryTitle(const std::string& title, const Url& url, HistoryList& list);
bool removeHistoryEntries(HistoryList& list, const std::function<bool(const QMItem&)>& predicate);
// Gives "url" entries that were written without a visit date the modification date of their file.
bool repairHistory(HistoryList& list, const std::string& source, Date now);
}  // namespace SystemService

}  // namespace quenmar
