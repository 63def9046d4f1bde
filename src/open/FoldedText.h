#pragma once
// Matching of typed text that does not depend on the locale's collation: Unicode case folding, and
// optionally diacritics removed (decomposed, combining marks dropped).
#include <string>
#include <string_view>

namespace quenmar {

std::string foldCase(std::string_view utf8);
std::string foldCaseAndDiacritics(std::string_view utf8);
// Both sides already folded the same way; an empty needle is contained everywhere.
inline bool containsFolded(std::string_view folded, std::string_view foldedNeedle) {
    return foldedNeedle.empty() || folded.find(foldedNeedle) != std::string_view::npos;
}

}  // namespace quenmar
