#include "data/HistoryStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <set>

#include "data/ProtectedFile.h"
#include "data/SystemService.h"
#include "foundation/Logger.h"

namespace quenmar {
namespace {

constexpr std::size_t kPruneThreshold = 1000;
constexpr double kMaximumAge = 5'184'000;  // 60 days

Error noDataFolder() { return failure("The data folder does not exist.", ENOENT); }

std::optional<Date> modificationDate(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

}  // namespace

HistoryStore::HistoryStore(std::optional<std::string> dataFolder, FileOperations& files, const Clock& clock, NotificationCenter& center)
    : dataFolder_(std::move(dataFolder)), files_(files), clock_(clock), center_(center) {}

HistoryList HistoryStore::load() const {
    if (!dataFolder_) {
        Logger::print("Unable to read history; existing files have been preserved: " + noDataFolder().message);
        return {};
    }
    const ProtectedFile::Location location("items.json", *dataFolder_, files_);
    const Date now = clock_.now();
    auto read = ProtectedFile::read<HistoryList>(
        location, [now](HistoryList& list, const std::string& source) { return SystemService::repairHistory(list, source, now); });
    if (!read) {
        Logger::print("Unable to read history; existing files have been preserved: " + read.error().message);
        return {};
    }
    return read->value_or(HistoryList{});
}

void HistoryStore::update(const HistoryTransform& transform) const {
    if (!dataFolder_) {
        Logger::print("Unable to save history: " + noDataFolder().message);
        return;
    }
    const ProtectedFile::Location location("items.json", *dataFolder_, files_);
    const Date now = clock_.now();
    auto modified = ProtectedFile::modify<HistoryList>(
        location, [now](HistoryList& list, const std::string& source) { return SystemService::repairHistory(list, source, now); },
        [] { return HistoryList{}; }, [&](HistoryList& list) -> Result<bool> { return transform(list); });
    if (!modified) {
        Logger::print("Unable to save history: " + modified.error().message);
        return;
    }
    if (modified->changed) center_.post(kSystemServiceHistoryDidChange);
}

bool HistoryStore::insertVisit(const QMItemRef& item, HistoryList& list) const { return SystemService::insertVisit(item, list, clock_.now()); }

void HistoryStore::setTitle(const std::string& title, const Url& url) const {
    if (isBlank(title)) return;
    update([&](HistoryList& list) { return SystemService::setHistoryTitle(title, url, list); });
}

void HistoryStore::remove(const std::vector<Url>& urls) const {
    std::set<std::string> keys;
    for (const auto& url : urls) {
        if (auto key = SystemService::historyKey(url)) keys.insert(*key);
    }
    if (keys.empty()) return;
    update([&](HistoryList& list) {
        return SystemService::removeHistoryEntries(list, [&](const QMItem& item) {
            const auto key = item.historyKey();
            return key && keys.count(*key) > 0;
        });
    });
}

namespace SystemService {

namespace {
HistoryStore sharedStore() { return HistoryStore(dataDirectory("Data")); }
}  // namespace

HistoryList loadHistory() { return sharedStore().load(); }
void updateHistory(const HistoryTransform& transform) { sharedStore().update(transform); }
void setHistoryTitle(const std::string& title, const Url& url) { sharedStore().setTitle(title, url); }
void removeHistory(const std::vector<Url>& urls) { sharedStore().remove(urls); }

bool insertVisit(const QMItemRef& item, HistoryList& list, Date now) {
    const auto address = item->urlString();
    std::erase_if(list, [&](const QMItemRef& entry) {
        return entry->uuid() == item->uuid() || (entry->type() == item->type() && entry->urlString() == address);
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
    for (const auto& entry : list) {
        if (entry->type() != kind || entry->urlString() != url.str()) continue;
        if (entry->title == title) return false;
        entry->title = title;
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
