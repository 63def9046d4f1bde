/*
 * Holds the light and dark palettes and maps a token kind to its colour in one of them. Each
 * palette is built on first use and shared by reference afterwards.
 */
#include "source/CodeEditorColors.h"

namespace quenmar {
namespace {

// Splits 0xRRGGBB into fractions of 255: 0x0A64D6 gives 10/255, 100/255 and 214/255.
constexpr CodeEditorColor rgb(std::uint32_t hex, double alpha = 1) {
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha};
}

}  // namespace

// The reference points into this palette, so it must not outlive it.
const CodeEditorColor& CodeEditorColors::color(CodeEditorTokenKind kind) const {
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
    // Reached only for a value outside the listed kinds, which falls back to the plain text
    // colour.
    return text;
}

const CodeEditorColors& CodeEditorColors::light() {
    // Values are matched by position, so their order must follow CodeEditorColors, here and in
    // dark().
    static const CodeEditorColors palette{
        rgb(0x1F1F24), rgb(0xFFFFFF), rgb(0x8E8E93), rgb(0x8E8E93), rgb(0x0A64D6), rgb(0x3C3C43),
        rgb(0xE3E3E8), rgb(0xC7C7CC), rgb(0x9B2393), rgb(0x815F03), rgb(0xC41A16), rgb(0x5D6C79),
        rgb(0x643820), rgb(0x0B4F79), rgb(0x1C00CF), rgb(0xAD3DA4)};
    return palette;
}

const CodeEditorColors& CodeEditorColors::dark() {
    static const CodeEditorColors palette{
        rgb(0xDFDFE0), rgb(0x1F1F24), rgb(0x6C6C70), rgb(0x8E8E93), rgb(0x4EB0FF), rgb(0xD0D0D5),
        rgb(0x3A3A40), rgb(0x4A4A50), rgb(0xFC5FA3), rgb(0xD0A8FF), rgb(0xFC6A5D), rgb(0x7F8C98),
        rgb(0xFD8F3F), rgb(0x6BDFFF), rgb(0xD0BF69), rgb(0xFF7AB2)};
    return palette;
}

}  // namespace quenmar
