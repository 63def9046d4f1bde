/*
 * Keeps the user's folds as offsets of head lines and works out which text they hide. The fold
 * state stores no regions, so its work on existing folds looks each head up in the analysis passed
 * in, and a head without a region counts as gone. foldedRegions() yields the list that
 * setFoldedRegions() takes, which turns it into sorted, disjoint ranges. The binary searches in
 * isHidden() and hidesAny() depend on that order.
 */
#include "source/CodeEditorFolding.h"

#include <algorithm>

namespace quenmar {

void CodeEditorHiddenText::setFoldedRegions(std::vector<CodeEditorFoldRegion> regions) {
    // Merging compares a region with the last range only, so regions must come in order of body
    // start.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& a, const auto& b) { return a.body.location < b.body.location; });
    hiddenLineCounts_.clear();
    hiddenRanges_.clear();
    for (const auto& region : regions) {
        hiddenLineCounts_[region.body.location] = region.hiddenLines;
        // Using <= also joins ranges that merely touch: bodies 10–20 and 20–25 become 10–25. The
        // max keeps an outer body's end when a nested one ends earlier.
        if (!hiddenRanges_.empty() && region.body.location <= hiddenRanges_.back().end()) {
            auto& last = hiddenRanges_.back();
            last.length = std::max(last.end(), region.body.end()) - last.location;
        } else {
            hiddenRanges_.push_back(region.body);
        }
    }
}

bool CodeEditorHiddenText::isHidden(std::int64_t index) const {
    auto it = std::partition_point(hiddenRanges_.begin(), hiddenRanges_.end(),
                                   [&](const TextRange& r) { return r.end() <= index; });
    return it != hiddenRanges_.end() && it->location <= index;
}

bool CodeEditorHiddenText::hidesAny(TextRange range) const {
    auto it = std::partition_point(hiddenRanges_.begin(), hiddenRanges_.end(),
                                   [&](const TextRange& r) { return r.end() <= range.location; });
    // An empty range counts only strictly inside a hidden one: with 10–20 hidden, a caret at 15
    // gives true and one at 10 gives false.
    return it != hiddenRanges_.end() && it->length > 0 && it->location < range.end();
}

bool CodeEditorHiddenText::showsPlaceholder(std::int64_t bodyLocation, std::int64_t textLength) const {
    if (bodyLocation < 1 || bodyLocation > textLength) return false;
    return std::none_of(hiddenRanges_.begin(), hiddenRanges_.end(), [&](const TextRange& r) {
        // Asks whether the unit just before the body is hidden. A region's own range starts at
        // bodyLocation and so never suppresses its placeholder.
        return r.location < bodyLocation && bodyLocation <= r.end();
    });
}

std::optional<TextRange> CodeEditorFoldState::toggle(const CodeEditorFoldRegion& region, TextRange selection) {
    if (foldedHeads_.erase(region.headLineStart)) return std::nullopt;
    foldedHeads_.insert(region.headLineStart);
    const TextRange& body = region.body;
    bool overlaps = selection.location < body.end() && body.location < selection.end() && selection.length > 0;
    bool caretInside = selection.location >= body.location && selection.location < body.end();
    // The caret lands one unit before the body, still visible on the head line: folding 10–20 with
    // 5–12 selected gives 9. A caret at 20 is left alone.
    if (overlaps || caretInside) return TextRange{std::max<std::int64_t>(body.location - 1, 0), 0};
    return std::nullopt;
}

bool CodeEditorFoldState::unfold(std::int64_t placeholderKey, const CodeEditorAnalysis& analysis) {
    for (auto head : foldedHeads_) {
        const auto* region = analysis.regionAt(head);
        if (region && region->body.location == placeholderKey) {
            // Erasing invalidates the loop's iterator, so the function must return at once.
            foldedHeads_.erase(head);
            return true;
        }
    }
    return false;
}

bool CodeEditorFoldState::unfoldTouching(TextRange range, const CodeEditorAnalysis& analysis) {
    bool changed = false;
    for (auto it = foldedHeads_.begin(); it != foldedHeads_.end();) {
        const auto* region = analysis.regionAt(*it);
        // The last test catches insertions, whose range is empty: typing at the start of body
        // 10–20 unfolds it, typing at 20 does not.
        bool touched = !region ||
                       (range.location < region->body.end() && region->body.location < range.end()) ||
                       (range.location >= region->body.location && range.location < region->body.end());
        if (touched) {
            it = foldedHeads_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    return changed;
}

void CodeEditorFoldState::retain(const CodeEditorAnalysis& analysis) {
    // Heads are matched by offset alone, so a fold survives only if the new analysis has a region
    // at that same offset.
    std::erase_if(foldedHeads_, [&](std::int64_t head) { return analysis.regionAt(head) == nullptr; });
}

std::vector<CodeEditorFoldRegion> CodeEditorFoldState::foldedRegions(const CodeEditorAnalysis& analysis) const {
    std::vector<CodeEditorFoldRegion> regions;
    for (auto head : foldedHeads_) {
        if (const auto* region = analysis.regionAt(head)) regions.push_back(*region);
    }
    return regions;
}

}  // namespace quenmar
