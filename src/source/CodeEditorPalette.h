#pragma once
// The source editor's colours for one appearance, resolved from the theme's editor palettes.
#include "base/ThemeColors.h"
#include "source/CodeEditorAnalysis.h"

namespace quenmar {

using CodeEditorColor = Rgba;

struct CodeEditorPalette {
    CodeEditorColor text, background, lineNumber, chevron, foldedChevron, placeholder, placeholderBackground,
        invisibles, tag, attributeName, string, comment, declaration, key, number, literal;

    const CodeEditorColor& color(CodeEditorTokenKind kind) const;
    static const CodeEditorPalette& light();
    static const CodeEditorPalette& dark();
    static const CodeEditorPalette& forAppearance(bool dark) { return dark ? CodeEditorPalette::dark() : light(); }
};

}  // namespace quenmar
