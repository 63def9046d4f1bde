#include "data/HistoryStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>

#include "data/ProtectedFile.h"
#include "data/StoreWriter.h"
#include "data/SystemService.h"
#include "foundation/Checks.h"
#include "foundation/Logger.h"
#include "foundation/MainLoopStallLog.h"

namespace quenmar {
namespace {

constexpr std::size_t kPruneThreshold = 1000;
constexpr double kMaximumAge = 5'184'000;  // 60 days
// A visit's record, its title and what else a page load changes come within a moment of each other: they
// wait for one rewrite of the file (46 MB with its backup at 100,000 items) rather than one each.
constexpr double kWriteDelaySeconds = 0.5;

Error noDataFolder() { return failure("The data folder does not exist.", ENOENT); }

std::optional<Date> modificationDate(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

// One log per writer, kept with it for the life of the process.
std::shared_ptr<HistoryChangeLog> changeLogOf(StoreWriter<HistoryList>& writer) {
    static auto* mutex = new std::mutex;
    static auto* logs = new std::vector<std::pair<const void*, std::shared_ptr<HistoryChangeLog>>>;
    std::lock_guard lock(*mutex);
    for (const auto& [known, log] : *logs) {
        if (known == &writer) return log;
    }
    auto log = std::make_shared<HistoryChangeLog>();
    writer.setEditsLanded([log](const HistorySnapshot& startedFrom, const HistorySnapshot& result) {
        // One comparison for all the edits of a write (a visit, its titles): each list copied and compared
        // for every edit cost the writer more than the edits themselves with a long history.
        if (startedFrom && result) {
            auto change = history_changes::between(*startedFrom, *result);
            if (!change.removed.empty() || !change.inserted.empty()) log->record(std::move(change));
        }
        log->seal(startedFrom, result);
    });
    logs->emplace_back(&writer, log);
    return log;
}

}  // namespace

HistoryStore::HistoryStore(std::optional<std::string> dataFolder, FileOperations& files, const Clock& clock, NotificationCenter& center,
                           Scheduler& scheduler)
    : dataFolder_(std::move(dataFolder)), files_(files), clock_(clock), center_(center), scheduler_(scheduler) {
    if (!dataFolder_) return;
    // The writer is shared by every store of this folder and outlives them: its repair takes the system's time.
    writer_ = sharedStoreWriter<HistoryList>(
        ProtectedFile::Location("items.json", *dataFolder_, files_),
        [](HistoryList& list, const std::string& source) { return SystemService::repairHistory(list, source, SystemClock::shared().now()); },
        [] { return HistoryList{}; }, true);
    changeLog_ = changeLogOf(*writer_);
    writer_->setWriteDelay(kWriteDelaySeconds, scheduler_);
    // The first visit after the read finds the item it replaces by address: resolved with the read, outside
    // the lock, it need not resolve every item itself.
    writer_->setReadPrepared([](const HistoryList& list) {
        for (const auto& item : list) (void)item->urlString();
    });
}

Result<HistoryList> HistoryStore::load() const {
    if (!writer_) return noDataFolder();
    QM_TRY(const auto read, writer_->readNow());
    return *read;
}

HistorySnapshot HistoryStore::cached() const { return writer_ ? writer_->current() : nullptr; }

std::optional<HistoryChanges> HistoryStore::changesSince(const HistorySnapshot& list) const {
    if (!changeLog_) return std::nullopt;
    return changeLog_->since(list);
}

void HistoryStore::loadInBackground(std::function<void(Result<HistorySnapshot>)> done) const {
    if (auto value = cached()) {
        scheduler_.post([done = std::move(done), value] { done(value); });
        return;
    }
    if (!writer_) {
        scheduler_.post([done = std::move(done)] { done(noDataFolder()); });
        return;
    }
    writer_->read(std::move(done), &scheduler_);
}

void HistoryStore::update(HistoryTransform transform) const {
    QM_ASSERT_MAIN_THREAD();
    if (!writer_) {
        Logger::print("Unable to save history: " + noDataFolder().message);
        return;
    }
    writer_->update(
        // What it changed is logged for the whole write when it lands, even by one that says it changed nothing.
        std::move(transform),
        [center = &center_, scheduler = &scheduler_, pending = notificationPending_](const Result<bool>& changed) {
            if (!changed) {
                Logger::print("Unable to save history: " + changed.error().message);
                return;
            }
            if (!*changed || *pending) return;
            // Runs after the other answers of the same write: one notification for them all.
            *pending = true;
            scheduler->post([center, pending] {
                *pending = false;
                const MainLoopSection section("history-changed");
                center->post(kSystemServiceHistoryDidChange);
            });
        },
        &scheduler_);
}

void HistoryStore::flush() const {
    if (writer_) writer_->flush();
}

void HistoryStore::waitForStartedWrites() const {
    if (writer_) writer_->waitForStartedWrites();
}

bool HistoryStore::insertVisit(const QMItemRef& item, HistoryList& list) const { return SystemService::insertVisit(item, list, clock_.now()); }

void HistoryStore::setTitle(const std::string& title, const Url& url) const {
    if (isBlank(title)) return;
    update([title, url](HistoryList& list) { return SystemService::setHistoryTitle(title, url, list); });
}

void HistoryStore::remove(const std::vector<Url>& urls) const {
    std::set<std::string> keys;
    for (const auto& url : urls) {
        if (auto key = SystemService::historyKey(url)) keys.insert(*key);
    }
    if (keys.empty()) return;
    update([keys = std::move(keys)](HistoryList& list) {
        return SystemService::removeHistoryEntries(list, [&](const QMItem& item) {
            const auto key = item.historyKey();
            return key && keys.count(*key) > 0;
        });
    });
}

namespace SystemService {

// One store for the process, so that every window shares its writer and what it last read.
const HistoryStore& sharedHistoryStore() {
    static const auto* store = new HistoryStore(dataDirectory("Data"));
    return *store;
}

Result<HistoryList> loadHistory() { return sharedHistoryStore().load(); }
HistorySnapshot cachedHistory() { return sharedHistoryStore().cached(); }
std::optional<HistoryChanges> sharedHistoryChangesSince(const HistorySnapshot& list) { return sharedHistoryStore().changesSince(list); }
void loadHistoryInBackground(std::function<void(Result<HistorySnapshot>)> done) { sharedHistoryStore().loadInBackground(std::move(done)); }
void updateHistory(const HistoryTransform& transform) { sharedHistoryStore().update(transform); }
void setHistoryTitle(const std::string& title, const Url& url) { sharedHistoryStore().setTitle(title, url); }
void removeHistory(const std::vector<Url>& urls) { sharedHistoryStore().remove(urls); }

HistorySnapshot historyOrEmpty(const Result<HistorySnapshot>& read) {
    if (read) return *read;
    Logger::print("Unable to read history; existing files have been preserved: " + read.error().message);
    return std::make_shared<const HistoryList>();
}

bool insertVisit(const QMItemRef& item, HistoryList& list, Date now) {
    // As isSameEntry, with the item's own address resolved once rather than once for every entry.
    const auto address = item->urlString();
    std::erase_if(list, [&](const QMItemRef& entry) {
        return entry->uuid() == item->uuid() || (entry->type() == item->type() && entry->hasAddress(address));
    });
    item->lastVisitedAt = now;
    list.insert(list.begin(), item);
    list = pruneHistory(std::move(list), now);
    return true;
}

HistoryList pruneHistory(HistoryList list, Date now) {
    if (list.size() <= kPruneThreshold) return list;
    const Date cutoff = now - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(kMaximumAge));
    std::erase_if(list, [&](const QMItemRef& entry) {
        return entry->lastVisitedAt && *entry->lastVisitedAt < cutoff && entry->historyKey().has_value();
    });
    return list;
}

bool setHistoryTitle(const std::string& title, const Url& url, HistoryList& list) {
    const std::string kind = url.isFile() ? "file" : "url";
    for (auto& entry : list) {
        if (entry->type() != kind || entry->urlString() != url.str()) continue;
        if (entry->title == title) return false;
        // A new item: the old one may be in a list a window holds.
        auto retitled = std::make_shared<QMItem>(*entry);
        retitled->title = title;
        entry = std::move(retitled);
        return true;
    }
    return false;
}

bool removeHistoryEntries(HistoryList& list, const std::function<bool(const QMItem&)>& predicate) {
    const auto before = list.size();
    std::erase_if(list, [&](const QMItemRef& entry) { return predicate(*entry); });
    return list.size() != before;
}

bool repairHistory(HistoryList& list, const std::string& source, Date now) {
    std::vector<QMItemRef> undated;
    for (const auto& entry : list) {
        if (!entry->lastVisitedAt && entry->type() == "url" && entry->historyKey()) undated.push_back(entry);
    }
    if (undated.empty()) return false;
    const Date date = modificationDate(source).value_or(now);
    for (const auto& entry : undated) entry->lastVisitedAt = date;
    return true;
}

}  // namespace SystemService
}  // namespace quenmar
