/*
 * Decides which pins and tabs a sidebar search keeps, and derives the pinned rows' height, the
 * joint tab order and the place of the selected tab. SearchMatcher trims and folds the typed text
 * once, then folds each candidate the same way before looking for the query in it. An empty search
 * keeps every pin and tab, and filtering preserves their order. The functions work only on the
 * lists passed in and return copies or plain values.
 */
#include "workspace/sidebar/SidebarSearch.h"

#include <glib.h>

#include "open/FoldedText.h"

namespace quenmar::sidebar {
namespace {

bool isSearchBlank(gunichar c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
        return true;
    default:
        // Tab to carriage return and U+0085 are control characters in Unicode, not separators, so
        // the categories above miss them. The no-break space is a space separator and needs no
        // case of its own.
        return (c >= 0x09 && c <= 0x0D) || c == 0x85;
    }
}

}  // namespace

std::string trimmedSearchText(std::string_view text) {
    std::string valid(text);
    // The GLib calls below that step through characters require valid UTF-8, so broken bytes are
    // replaced before any of them runs.
    if (!g_utf8_validate(valid.data(), gssize(valid.size()), nullptr)) {
        gchar* made = g_utf8_make_valid(valid.data(), gssize(valid.size()));
        valid = made;
        g_free(made);
    }
    const char* begin = valid.data();
    const char* end = begin + valid.size();
    while (begin < end && isSearchBlank(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    // Steps back by whole characters, as a blank may take several bytes. For text made up of
    // blanks, begin has already reached end, so the loop is skipped and the result is empty.
    while (end > begin) {
        const char* last = g_utf8_prev_char(end);
        if (!isSearchBlank(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string(begin, end);
}

// Members are initialised in the order of their declaration, so query_ has to be declared before
// folded_, which reads it.
SearchMatcher::SearchMatcher(std::string_view fieldText)
    : query_(trimmedSearchText(fieldText)), folded_(foldCaseAndDiacritics(query_)) {}

bool SearchMatcher::matches(std::string_view text) const {
    return folded_.empty() || containsFolded(foldCaseAndDiacritics(text), folded_);
}

// For callers that keep folded texts and test them repeatedly; the argument must already have gone
// through foldCaseAndDiacritics, or capitals and accents in it will not match.
bool SearchMatcher::matchesFolded(std::string_view foldedText) const { return containsFolded(foldedText, folded_); }

bool pinMatches(const WorkspacePinSummary& pin, const SearchMatcher& search) {
    if (search.isEmpty()) return true;
    // An open tab speaks for its pinned site: its current title and address, not the stored ones.
    if (pin.tab) {
        // An open tab without an address of its own is still found by the pin's stored one.
        const auto& url = pin.tab->url ? *pin.tab->url : pin.url;
        return search.matches(pin.tab->title) || search.matches(pin.tab->detail) || search.matches(url.str());
    }
    return search.matches(pin.title) || search.matches(pin.url.str());
}

bool tabMatches(const WorkspaceTabSummary& tab, const SearchMatcher& search) {
    if (search.isEmpty()) return true;
    return search.matches(tab.title) || search.matches(tab.detail) || (tab.url && search.matches(tab.url->str()));
}

std::vector<WorkspacePinSummary> filterPins(const std::vector<WorkspacePinSummary>& pins, const SearchMatcher& search) {
    std::vector<WorkspacePinSummary> result;
    for (const auto& pin : pins)
        if (pinMatches(pin, search)) result.push_back(pin);
    return result;
}

std::vector<WorkspaceTabSummary> filterTabs(const std::vector<WorkspaceTabSummary>& tabs, const SearchMatcher& search) {
    std::vector<WorkspaceTabSummary> result;
    for (const auto& tab : tabs)
        if (tabMatches(tab, search)) result.push_back(tab);
    return result;
}

// A single pin with an open tab sets the height for all pinned rows. Given the unfiltered list,
// the height does not jump while a search hides pins.
int pinnedRowHeight(const std::vector<WorkspacePinSummary>& allPins) {
    for (const auto& pin : allPins)
        if (pin.tab) return 40;
    return 44;
}

// Tabs of pins come first, in pin order, then the others. Nothing removes duplicates, so a tab
// present in both lists would appear twice.
std::vector<WorkspaceTabSummary> orderedTabs(const std::vector<WorkspacePinSummary>& allPins,
                                             const std::vector<WorkspaceTabSummary>& allTabs) {
    std::vector<WorkspaceTabSummary> result;
    for (const auto& pin : allPins)
        if (pin.tab) result.push_back(*pin.tab);
    result.insert(result.end(), allTabs.begin(), allTabs.end());
    return result;
}

// The back and forward flags come from the ordered list, the rows from the other two, so a
// selected tab missing from pins and tabs keeps its flags but has no row. Row numbers count pins
// without a tab too: if only the second pin holds the selected tab, pinRow is 1.
TabSelection tabSelection(const std::vector<WorkspaceTabSummary>& ordered, const std::vector<WorkspacePinSummary>& pins,
                          const std::vector<WorkspaceTabSummary>& tabs, const std::optional<std::string>& selectedTabID) {
    TabSelection result;
    if (!selectedTabID) return result;
    for (const auto& tab : ordered) {
        if (tab.id != *selectedTabID) continue;
        result.canGoBack = tab.canGoBack;
        result.canGoForward = tab.canGoForward;
        break;
    }
    for (std::size_t i = 0; i < pins.size() && !result.pinRow; ++i)
        if (pins[i].tab && pins[i].tab->id == *selectedTabID) result.pinRow = int(i);
    for (std::size_t i = 0; i < tabs.size() && !result.tabRow; ++i)
        if (tabs[i].id == *selectedTabID) result.tabRow = int(i);
    return result;
}

}  // namespace quenmar::sidebar
