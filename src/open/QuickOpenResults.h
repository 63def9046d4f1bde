#pragma once
// The rows of the quick-open panel: a suggestion made from the typed text, then the matching pinned
// sites, saved links and history, without entries already listed above them. The sources are prepared
// once (each history item resolved once and kept while its content and the search settings stay), so
// that a keystroke only filters.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/SearchEngine.h"
#include "data/HistoryChanges.h"
#include "data/PinnedSites.h"
#include "data/QMItem.h"
#include "foundation/Url.h"
#include "open/SavedLink.h"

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

struct QuickOpenResults {
    std::vector<QuickOpenRowRef> rows;
    // "Recent websites" rather than "Suggestions": no text and neither pins nor saved links listed.
    bool showsRecentTitle = true;
    // The rows a refill replaced, kept for the caller to drop once the new ones are on screen: letting go
    // of a long history's rows costs milliseconds the keystroke need not wait for. A refill drops those
    // still kept from the one before.
    std::vector<QuickOpenRowRef> replaced;
};

class QuickOpenIndex {
public:
    // A change drops every kept resolution.
    void setSearchSettings(const QuickOpenSearchSettings& settings);
    const QuickOpenSearchSettings& searchSettings() const { return settings_; }
    void setHistory(const std::vector<QMItemRef>& items);
    // Follows the history's changes from the list last given (setHistory or earlier changes); false
    // when they do not fit it, leaving the history for setHistory to set again.
    bool changeHistory(const std::vector<HistoryChange>& changes);
    void setPinnedSites(const std::vector<PinnedSite>& pins);
    // The links of the saved tree, flattened.
    void setSavedLinks(const std::vector<SavedLink>& links);

    QuickOpenResults results(const std::string& typedText) const;
    // The same into a kept result whose buffers are reused: on a long history a fresh buffer for every
    // keystroke costs more in page faults than the matching itself.
    void results(const std::string& typedText, QuickOpenResults& into) const;
    std::size_t historyCount() const { return history_.size(); }

private:
    struct Resolved {
        std::optional<Url> url;
        std::optional<std::string> key;
    };
    struct HistoryEntry {
        QuickOpenRowRef row;
        std::optional<std::string> key;
        std::string foldedContent;
        std::string foldedTitle;
    };
    HistoryEntry historyEntry(const QMItemRef& item) const;
    // After history_ changed: the search text and buffers made again.
    void historyChanged();
    // The history entries whose folded address or title holds the needle, in history order.
    const std::vector<std::uint32_t>& matchingHistory(const std::string& foldedNeedle) const;
    struct Listed {
        QuickOpenRowRef row;
        std::string key;
        std::string foldedTitle;
        std::string foldedAddress;
    };
    const Resolved& resolve(const std::string& text) const;
    QuickOpenRowRef suggestion(const std::string& text) const;

    QuickOpenSearchSettings settings_;
    mutable std::unordered_map<std::string, Resolved> resolutions_;
    std::vector<HistoryEntry> history_;
    // Every entry's folded address and title, each followed by a NUL, one entry after another, so that a
    // keystroke is one memmem over one buffer; historyStarts_[i] is where entry i begins (plus the end).
    std::string historyText_;
    std::vector<std::size_t> historyStarts_;
    // The last search: a longer needle that starts with it only looks among its matches, each from
    // where the last needle first stood in it (lastOffsets_, from the entry's start; empty when unknown).
    mutable std::optional<std::string> lastNeedle_;
    mutable std::vector<std::uint32_t> lastMatches_;
    mutable std::vector<std::uint32_t> lastOffsets_;
    mutable std::vector<std::uint32_t> nextMatches_;
    mutable std::vector<std::uint32_t> nextOffsets_;
    // The kept result last filled: how many rows came before the history and which history entries
    // followed, so that the same history rows need not be put in again.
    mutable const QuickOpenResults* keptInto_ = nullptr;
    mutable std::size_t keptHead_ = 0;
    mutable std::vector<std::uint32_t> keptShown_;
    mutable std::vector<std::uint32_t> nextShown_;
    mutable std::vector<QuickOpenRowRef> keptHeadRows_;
    std::vector<Listed> pins_;
    std::vector<Listed> saved_;
};


// The row to select after a rebuild; -1 for none. remembered: the row selected before, if any.
int rowToSelect(const std::vector<QuickOpenRowRef>& rows, const QuickOpenRowRef& remembered, int rememberedRow);

// The row menu.
enum class QuickOpenMenuAction { open, copyAddress, makeApp, separator, removeFromRecents };
std::vector<QuickOpenMenuAction> quickOpenMenu(QuickOpenSource source);

}  // namespace quenmar
