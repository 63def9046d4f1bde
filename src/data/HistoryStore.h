#pragma once
// The browsing history: "items.json" in the data folder, most recent first, changed only through
// read-modify-writes under the store's locks.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/QMItem.h"
#include "foundation/FileOperations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/Url.h"

namespace quenmar {

inline constexpr const char* kSystemServiceHistoryDidChange = "SystemServiceHistoryDidChange";

using HistoryList = std::vector<QMItemRef>;
using HistoryTransform = std::function<bool(HistoryList&)>;

// The history of one data folder ("Data"); nothing as folder stands for a missing data directory.
class HistoryStore {
public:
    explicit HistoryStore(std::optional<std::string> dataFolder, FileOperations& files = FileOperations::system(),
                          const Clock& clock = SystemClock::shared(), NotificationCenter& center = NotificationCenter::defaultCenter());

    HistoryList load() const;
    // Posts the change notification after the locks are released, when the transform changed the list.
    void update(const HistoryTransform& transform) const;
    bool insertVisit(const QMItemRef& item, HistoryList& list) const;
    void setTitle(const std::string& title, const Url& url) const;
    void remove(const std::vector<Url>& urls) const;

private:
    std::optional<std::string> dataFolder_;
    FileOperations& files_;
    const Clock& clock_;
    NotificationCenter& center_;
};

namespace SystemService {
// The process's history, in the shared data directory.
HistoryList loadHistory();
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
