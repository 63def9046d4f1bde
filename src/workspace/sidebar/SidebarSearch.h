#pragma once
// The sidebar's search text and what it lists: which pinned sites and tabs match, the pinned rows'
// height, the Ctrl+digit order of the tabs and which row carries the selected tab.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/WorkspacePresentation.h"

namespace quenmar::sidebar {

// The text with Unicode white space and line breaks removed from both ends.
std::string trimmedSearchText(std::string_view text);

// Matches texts that contain the query, ignoring letter case and diacritics on both sides.
class SearchMatcher {
public:
    SearchMatcher() = default;
    // Takes the raw field text; blanks alone mean no search.
    explicit SearchMatcher(std::string_view fieldText);
    bool isEmpty() const { return folded_.empty(); }
    const std::string& query() const { return query_; }
    // An empty query matches everything.
    bool matches(std::string_view text) const;
    // The text folded with foldCaseAndDiacritics.
    bool matchesFolded(std::string_view foldedText) const;

private:
    std::string query_, folded_;
};

bool pinMatches(const WorkspacePinSummary& pin, const SearchMatcher& search);
bool tabMatches(const WorkspaceTabSummary& tab, const SearchMatcher& search);
std::vector<WorkspacePinSummary> filterPins(const std::vector<WorkspacePinSummary>& pins, const SearchMatcher& search);
std::vector<WorkspaceTabSummary> filterTabs(const std::vector<WorkspaceTabSummary>& tabs, const SearchMatcher& search);

// 40 while any pinned site (filtered or not) has an open tab, else 44.
int pinnedRowHeight(const std::vector<WorkspacePinSummary>& allPins);

// The open tabs of the pinned sites in pin order, then the other tabs: never filtered by the search.
std::vector<WorkspaceTabSummary> orderedTabs(const std::vector<WorkspacePinSummary>& allPins,
                                             const std::vector<WorkspaceTabSummary>& allTabs);

template <typename Summary>
std::vector<std::string> idsOf(const std::vector<Summary>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

struct TabSelection {
    std::optional<int> pinRow;  // the pinned row whose open tab is selected
    std::optional<int> tabRow;
    bool canGoBack = false, canGoForward = false;
};
// Back and Forward follow the selected tab even when the search hides its row.
TabSelection tabSelection(const std::vector<WorkspaceTabSummary>& ordered, const std::vector<WorkspacePinSummary>& pins,
                          const std::vector<WorkspaceTabSummary>& tabs, const std::optional<std::string>& selectedTabID);

}  // namespace quenmar::sidebar
