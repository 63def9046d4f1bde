#pragma once
// Which regions the user folded, and what that hides. Toolkit-free; the view turns hidden ranges into
// invisible text and draws a placeholder after each visible folded head.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "source/CodeEditorAnalysis.h"

namespace quenmar {

// The hidden character ranges of a set of folded regions (merged where they touch or overlap), and the
// line count shown in each region's placeholder, keyed by body location.
class CodeEditorHiddenText {
public:
    void setFoldedRegions(std::vector<CodeEditorFoldRegion> regions);

    const std::vector<TextRange>& hiddenRanges() const { return hiddenRanges_; }
    const std::map<std::int64_t, std::int64_t>& hiddenLineCounts() const { return hiddenLineCounts_; }
    bool hidesAny(TextRange range) const;
    bool isHidden(std::int64_t index) const;
    // A placeholder is drawn for the body at `bodyLocation` unless its head line is itself hidden.
    bool showsPlaceholder(std::int64_t bodyLocation, std::int64_t textLength) const;

private:
    std::vector<TextRange> hiddenRanges_;
    std::map<std::int64_t, std::int64_t> hiddenLineCounts_;
};

// The user's folds over the current analysis.
class CodeEditorFoldState {
public:
    const std::set<std::int64_t>& foldedHeads() const { return foldedHeads_; }
    void clear() { foldedHeads_.clear(); }

    // Folds or unfolds the region; when folding swallows the selection, returns the collapsed selection.
    std::optional<TextRange> toggle(const CodeEditorFoldRegion& region, TextRange selection);
    // Unfolds the fold whose body starts at the key; false when there is none.
    bool unfold(std::int64_t placeholderKey, const CodeEditorAnalysis& analysis);
    // Unfolds every fold an edit of `range` would touch (or whose region is gone); true when any changed.
    bool unfoldTouching(TextRange range, const CodeEditorAnalysis& analysis);
    // After a new analysis: keeps the folds whose regions still exist.
    void retain(const CodeEditorAnalysis& analysis);
    std::vector<CodeEditorFoldRegion> foldedRegions(const CodeEditorAnalysis& analysis) const;

private:
    std::set<std::int64_t> foldedHeads_;
};

}  // namespace quenmar
