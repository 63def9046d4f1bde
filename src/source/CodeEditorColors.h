#pragma once
// The source editor's two palettes, as RGB(A) values the view turns into toolkit colours.
#include <cstdint>

#include "source/CodeEditorAnalysis.h"

namespace quenmar {

struct CodeEditorColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

struct CodeEditorColors {
    CodeEditorColor text, background, lineNumber, chevron, foldedChevron, placeholder, placeholderBackground,
        invisibles, tag, attributeName, string, comment, declaration, key, number, literal;

    const CodeEditorColor& color(CodeEditorTokenKind kind) const;
    static const CodeEditorColors& light();
    static const CodeEditorColors& dark();
    static const CodeEditorColors& forAppearance(bool dark) { return dark ? CodeEditorColors::dark() : light(); }
};

}  // namespace quenmar
