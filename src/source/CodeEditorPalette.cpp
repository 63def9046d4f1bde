/*
 * Resolves the theme's named editor colours into one fixed palette per appearance and maps token
 * kinds to its fields. Both palettes are built on first use and shared from then on, so references
 * to them and to their colours stay valid until the program exits.
 */
#include "source/CodeEditorPalette.h"

namespace quenmar {
namespace {

CodeEditorPalette resolvedPalette(const CodeEditorColors& colors, Appearance appearance) {
    auto field = [&](const char* name) { return colors[name].resolved(appearance); };
    // Values are matched to fields by position, so this order must follow the struct's
    // declaration. All fields have one type, so a swapped pair would still compile and show wrong
    // colours.
    return {field("text"), field("background"), field("lineNumber"), field("chevron"), field("foldedChevron"), field("placeholder"),
            field("placeholderBackground"), field("invisibles"), field("tag"), field("attributeName"), field("string"), field("comment"),
            field("declaration"), field("key"), field("number"), field("literal")};
}

}  // namespace

const CodeEditorColor& CodeEditorPalette::color(CodeEditorTokenKind kind) const {
    switch (kind) {
        case CodeEditorTokenKind::tag: return tag;
        case CodeEditorTokenKind::attributeName: return attributeName;
        case CodeEditorTokenKind::string: return string;
        case CodeEditorTokenKind::comment: return comment;
        case CodeEditorTokenKind::declaration: return declaration;
        case CodeEditorTokenKind::key: return key;
        case CodeEditorTokenKind::number: return number;
        case CodeEditorTokenKind::literal: return literal;
    }
    // Reached only by a value outside the listed kinds, which then looks like ordinary text.
    return text;
}

const CodeEditorPalette& CodeEditorPalette::light() {
    // Initialised once, even when several threads make the first call together.
    static const CodeEditorPalette palette = resolvedPalette(CodeEditorColors::light(), Appearance::light);
    return palette;
}

const CodeEditorPalette& CodeEditorPalette::dark() {
    static const CodeEditorPalette palette = resolvedPalette(CodeEditorColors::dark(), Appearance::dark);
    return palette;
}

}  // namespace quenmar
