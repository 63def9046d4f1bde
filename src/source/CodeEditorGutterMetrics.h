#pragma once
// Width of the editor's gutter: room for the line count's digits (at least three), the numbers' margin
// and the fold chevrons.
#include <cmath>
#include <cstdint>

namespace quenmar {

inline int codeEditorGutterDigits(std::int64_t lineCount) {
    int digits = 1;
    for (std::int64_t n = lineCount; n >= 10; n /= 10) ++digits;
    return digits < 3 ? 3 : digits;
}

inline int codeEditorGutterThickness(std::int64_t lineCount, double digitWidth) {
    return static_cast<int>(std::ceil(digitWidth * codeEditorGutterDigits(lineCount) + 16 + 16));
}

}  // namespace quenmar
