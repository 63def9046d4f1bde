#pragma once
// The rows of the quick-open panel: a suggestion made from the typed text, then the matching pinned
// sites, saved links and history, without entries already listed above them. The history comes
// prepared (see QuickOpenHistory), so that a keystroke only filters.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/HistoryChanges.h"
#include "data/PinnedSites.h"
#include "data/QMItem.h"
#include "foundation/Url.h"
#include "open/QuickOpenHistory.h"
#include "open/QuickOpenRow.h"
#include "open/SavedLink.h"

namespace quenmar {

struct QuickOpenResults {
    // The rows above the history (the suggestion, pins, saved links), then the history's rows: kept apart
    // so that a keystroke that changes only the rows above leaves a long history's rows as they are (no
    // reference counting over every one of them, no shifting them by a row).
    std::vector<QuickOpenRowRef> head;
    std::vector<QuickOpenRowRef> history;
    // "Recent websites" rather than "Suggestions": no text and neither pins nor saved links listed.
    bool showsRecentTitle = true;
    // The history rows a refill replaced, kept for the caller to drop once the new ones are on screen:
    // letting go of a long history's rows costs milliseconds the keystroke need not wait for. A refill
    // drops those still kept from the one before.
    std::vector<QuickOpenRowRef> replaced;
    // False while history rows past those listed are still to be searched for (see QuickOpenIndex::resume).
    bool complete = true;

    std::size_t size() const { return head.size() + history.size(); }
    bool empty() const { return head.empty() && history.empty(); }
    // Row i of the whole list.
    const QuickOpenRowRef& operator[](std::size_t i) const { return i < head.size() ? head[i] : history[i - head.size()]; }
    // Every row in order, copied: for short lists.
    std::vector<QuickOpenRowRef> rows() const;
};

class QuickOpenIndex {
public:
    // The settings of the suggestion, and of history given as items.
    void setSearchSettings(const QuickOpenSearchSettings& settings);
    const QuickOpenSearchSettings& searchSettings() const { return settings_; }
    // Prepares the items here, under the search settings (a short history, tests).
    void setHistory(const std::vector<QMItemRef>& items);
    // A history prepared elsewhere, shared with other windows; answers the one it replaced.
    std::shared_ptr<const QuickOpenHistory> setHistory(std::shared_ptr<const QuickOpenHistory> history);
    const std::shared_ptr<const QuickOpenHistory>& history() const { return history_; }
    // Follows the history's changes from the list last given; false when they do not fit it, leaving
    // the history for setHistory to set again.
    bool changeHistory(const std::vector<HistoryChange>& changes);
    void setPinnedSites(const std::vector<PinnedSite>& pins);
    // The links of the saved tree, flattened.
    void setSavedLinks(const std::vector<SavedLink>& links);

    QuickOpenResults results(const std::string& typedText) const;
    // The same into a kept result whose buffers are reused: on a long history a fresh buffer for every
    // keystroke costs more in page faults than the matching itself.
    void results(const std::string& typedText, QuickOpenResults& into) const;
    // The same, but a search through the whole history stops once `wanted` history rows are listed: the
    // rows in view come at once and resume() lists the rest, which a search from scratch over a long
    // history would make the keystroke wait for. Rows listed are always the first rows of the whole result.
    void results(const std::string& typedText, QuickOpenResults& into, std::size_t wanted) const;
    // Searches on through at most `entries` more history entries and lists the rows they add to the result
    // last filled; true once it is complete (also when the result is not the one last filled).
    bool resume(QuickOpenResults& into, std::size_t entries) const;
    std::size_t historyCount() const { return history_->size(); }

private:
    // After the history changed: the search buffers made again.
    void historyChanged();
    // The history entries whose folded address or title holds the needle, in history order: up to where
    // the search through the whole history stopped (see searchOn).
    std::span<const std::uint32_t> matchingHistory(const std::string& foldedNeedle, std::size_t wanted) const;
    // Searches on for the last needle until `wanted` matches are found (0: all of them): the shorter
    // needle's matches still to be checked first, then the entries not yet looked at.
    void searchOn(std::size_t wanted) const;
    // Checks the shorter needle's matches still to be checked, until `wanted` matches are found or
    // `entries` of them were checked (0: no limit).
    void narrowOn(std::size_t wanted, std::size_t entries) const;
    // Searches the entries not yet looked at for the last needle, until `wanted` more matches are found or
    // `entries` entries were looked at (0: no limit). Only once no shorter needle's matches are left to check.
    void scanOn(std::size_t wanted, std::size_t entries) const;
    bool narrowing() const { return checkFrom_ < checkTo_; }
    // The leading matches that hold for the last needle.
    std::size_t matchesFound() const { return narrowing() ? confirmed_ : lastMatches_.size(); }
    bool searchComplete() const { return !narrowing() && scannedTo_ >= history_->size(); }
    // The row of a history entry as listed: it keeps the whole history.
    QuickOpenRowRef listedRow(std::uint32_t entry) const;
    struct Listed {
        QuickOpenRowRef row;
        std::string key;
        std::string foldedTitle;
        std::string foldedAddress;
    };
    QuickOpenRowRef suggestion(const std::string& text) const;

    QuickOpenSearchSettings settings_;
    std::shared_ptr<const QuickOpenHistory> history_ = std::make_shared<const QuickOpenHistory>();
    // The last search: a longer needle that starts with it only looks among its matches, each from
    // where the last needle first stood in it (lastOffsets_, from the entry's start; empty when unknown).
    // Narrowed in place and only where a value changed: after the process forked, the first write to
    // each page costs a fault, which a keystroke over a long history should not pay for every page.
    // Offsets past the 16-bit range are kept as its end: searching from before the text is only slower.
    mutable std::optional<std::string> lastNeedle_;
    mutable std::vector<std::uint32_t> lastMatches_;
    mutable std::vector<std::uint16_t> lastOffsets_;
    // Entries before this one have been looked at for the last needle; the history's size once complete.
    mutable std::size_t scannedTo_ = 0;
    // Typing on narrows the shorter needle's matches as far as the rows in view need, the rest later:
    // the first `confirmed_` matches hold for the last needle, those in [checkFrom_, checkTo_) are the
    // shorter needle's still to be checked (the places between are free).
    mutable std::size_t confirmed_ = 0;
    mutable std::size_t checkFrom_ = 0;
    mutable std::size_t checkTo_ = 0;
    // The keys of the rows listed above the history by the last search, which its history rows leave out.
    mutable std::unordered_set<std::string> listedKeys_;
    // The kept result last filled and the history entries its history rows are, so that the same history
    // rows need not be put in again.
    mutable const QuickOpenResults* keptInto_ = nullptr;
    mutable std::vector<std::uint32_t> keptShown_;
    // The matches without those listed above them, when any are.
    mutable std::vector<std::uint32_t> nextShown_;
    std::vector<Listed> pins_;
    std::vector<Listed> saved_;
};


// The row to select after a rebuild; -1 for none. remembered: the row selected before, if any.
int rowToSelect(const std::vector<QuickOpenRowRef>& rows, const QuickOpenRowRef& remembered, int rememberedRow);
// The same among a result's rows.
int rowToSelectAmong(const QuickOpenResults& rows, const QuickOpenRowRef& remembered, int rememberedRow);

// The row menu.
enum class QuickOpenMenuAction { open, copyAddress, makeApp, separator, removeFromRecents };
std::vector<QuickOpenMenuAction> quickOpenMenu(QuickOpenSource source);

}  // namespace quenmar
