#pragma once
// History items made ready for quick open's matching: each item's row made and its address resolved
// once, its address and title folded into one search buffer. Made off the main thread over a long
// history and never changed once made, so that every window can search the same one.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data/HistoryChanges.h"
#include "open/QuickOpenRow.h"

namespace quenmar {

class QuickOpenHistory {
public:
    struct Entry {
        QuickOpenRowRef row;
        std::optional<std::string> key;
        std::string foldedContent;
        std::string foldedTitle;
    };

    QuickOpenHistory() = default;
    // Entries of the items of `source` in its order: all of them when complete, else the first ones.
    QuickOpenHistory(std::vector<Entry> entries, HistorySnapshot source, QuickOpenSearchSettings settings, bool complete);

    static Entry entryFor(const QMItemRef& item, const QuickOpenSearchSettings& settings);
    static QuickOpenHistory prepare(HistorySnapshot source, const QuickOpenSearchSettings& settings);
    // The history after the changes, which lead from this one's source to `to`; nothing when they do not fit.
    std::optional<QuickOpenHistory> changed(const std::vector<HistoryChange>& changes, HistorySnapshot to) const;

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    // Every entry's folded address and title, each followed by a NUL, one entry after another;
    // starts()[i] is where entry i begins (plus the end).
    const std::string& text() const { return text_; }
    const std::vector<std::size_t>& starts() const { return starts_; }
    const HistorySnapshot& source() const { return source_; }
    const QuickOpenSearchSettings& settings() const { return settings_; }
    // False while only the most recent items are ready.
    bool isComplete() const { return complete_; }

private:
    std::vector<Entry> entries_;
    std::string text_;
    std::vector<std::size_t> starts_;
    HistorySnapshot source_;
    QuickOpenSearchSettings settings_;
    bool complete_ = true;
};

}  // namespace quenmar
