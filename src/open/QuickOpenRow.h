#pragma once
// One row of the quick-open panel, and the search settings that decide what typed text and history
// addresses resolve to.
#include <memory>
#include <optional>
#include <string>

#include "base/SearchEngine.h"
#include "data/QMItem.h"
#include "foundation/Url.h"

namespace quenmar {

enum class QuickOpenSource { suggestion, pinned, saved, recent };

struct QuickOpenRow {
    QMItemRef item;  // what is opened: the history item itself, or an item made for the row
    std::string title;
    std::string detail;
    std::string symbol;
    std::optional<Url> faviconURL;
    QuickOpenSource source = QuickOpenSource::recent;
    bool isSaved = false;
    // Rows with equal identities are the same entry (kept selected across rebuilds).
    std::string identity;
};
using QuickOpenRowRef = std::shared_ptr<const QuickOpenRow>;

struct QuickOpenSearchSettings {
    SearchEngine engine = SearchEngine::google;
    std::string customTemplate;
    bool operator==(const QuickOpenSearchSettings&) const = default;
};

// Rows with the same identity are the same entry.
std::string quickOpenIdentity(bool suggestion, const std::string& type, const std::optional<std::string>& key, const std::string& content);

}  // namespace quenmar
