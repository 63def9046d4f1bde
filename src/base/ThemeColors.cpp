/*
 * Defines the interface and code editor palettes, and resolves their entries to plain RGBA values
 * or CSS text. A palette is an array matched by position to kFieldNames; access by name goes
 * through indexOf. Resolution has two steps that must use the same appearance: build chooses the
 * entries, then ThemeColor::resolved turns each into a value, asking resolve for the semantic
 * ones. Interface palettes are built anew on each call, while the two editor palettes are created
 * once and copied into them.
 */
#include "base/ThemeColors.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/UrlText.h"

namespace quenmar {
namespace {
// Takes channels of 0 to 255 and scales them to 0 to 1, so 132 becomes about 0.518. Nothing is
// clamped: callers must stay in range.
Rgba rgb(int red, int green, int blue, double alpha = 1) { return {red / 255.0, green / 255.0, blue / 255.0, alpha}; }

template <std::size_t N>
std::size_t indexOf(const std::array<std::string_view, N>& names, std::string_view field) {
    const auto it = std::find(names.begin(), names.end(), field);
    // A misspelt field name ends in an exception rather than in a wrong colour.
    if (it == names.end()) throw std::out_of_range("unknown colour field");
    return static_cast<std::size_t>(it - names.begin());
}

using S = SemanticColor;
ThemeColor named(S color, std::optional<double> alpha = std::nullopt) { return ThemeColor::semantic(color, alpha); }

// Both palettes share every field but the few that differ.
ThemeColors build(Appearance appearance) {
    // The entries below belong to kFieldNames by position alone. Swapping two still compiles but
    // puts both colours under the wrong names; leaving one out does not compile, as ThemeColor has
    // no default constructor. Index 21, for example, is "tabDetail": a fixed grey in the dark
    // palette, the secondary label colour in the light one.
    const bool dark = appearance == Appearance::dark;
    // The tab colours derive from the accent colour (the system has no newer flat tab style).
    return ThemeColors{
        {named(S::label), named(S::text), named(S::secondaryLabel), named(S::tertiaryLabel), named(S::quaternaryLabel),
         named(S::placeholderText), named(S::textBackground), named(S::windowBackground), named(S::separator),
         named(S::controlAccent), named(S::systemGreen), named(S::systemRed), named(S::systemGray), named(S::systemPurple),
         named(S::systemBlue), named(S::systemTeal), named(S::windowBackground, 0.4), named(S::white, 0.4),
         named(S::separator, 0.28), named(S::controlAccent, 0.5), named(S::controlAccent, 0.1),
         dark ? ThemeColor::srgb(184, 184, 184) : named(S::secondaryLabel), named(S::controlAccent, 0.25),
         named(S::controlAccent, 0.18), named(S::black), named(S::black, 0.5), named(S::label, 0.09),
         dark ? named(S::white) : named(S::label), dark ? ThemeColor::srgb(53, 53, 53) : ThemeColor::srgb(209, 209, 209),
         named(S::controlBackground, 0.6), named(S::black), named(S::black, dark ? 0.18 : 0.08)},
        dark ? CodeEditorColors::dark() : CodeEditorColors::light()};
}
}  // namespace

Appearance appearanceFor(const std::string& themeName, bool preferDark) {
    // The switch wins over the name, so a light theme name still gives dark when it is set.
    if (preferDark) return Appearance::dark;
    const std::string name = url_text::asciiLower(themeName);
    const auto endsWith = [&name](std::string_view suffix) {
        // The length test must come first, because the unsigned subtraction would wrap for a name
        // shorter than the suffix. Only the end of the name counts: "Adwaita-dark" is dark, while
        // "dark-blue" and an empty name are light.
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (name == "highcontrastinverse" || endsWith("-dark") || endsWith(":dark")) return Appearance::dark;
    return Appearance::light;
}

std::string Rgba::css() const {
    char buffer[96];
    // Adding 0.5 before the cast rounds to the nearest integer. A plain cast would cut 58.9999
    // down to 58, so a channel built from 59 might not come back as 59.
    std::snprintf(buffer, sizeof buffer, "rgba(%d,%d,%d,%.3g)", static_cast<int>(red * 255 + 0.5), static_cast<int>(green * 255 + 0.5),
                  static_cast<int>(blue * 255 + 0.5), alpha);
    return buffer;
}

Rgba resolve(SemanticColor color, Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    // The text-like colours and the separator are this one ink at different alphas, so they blend
    // with whatever lies behind them. The backgrounds and system colours are opaque values of
    // their own.
    const Rgba ink = dark ? rgb(255, 255, 255) : rgb(0, 0, 0);
    auto withAlpha = [](Rgba value, double alpha) {
        value.alpha = alpha;
        return value;
    };
    switch (color) {
        case S::label: return withAlpha(ink, 0.85);
        case S::text: return ink;
        case S::secondaryLabel: return withAlpha(ink, dark ? 0.55 : 0.5);
        case S::tertiaryLabel: return withAlpha(ink, dark ? 0.25 : 0.26);
        case S::quaternaryLabel: return withAlpha(ink, 0.1);
        case S::placeholderText: return withAlpha(ink, 0.25);
        case S::textBackground: return dark ? rgb(30, 30, 30) : rgb(255, 255, 255);
        case S::windowBackground: return dark ? rgb(50, 50, 50) : rgb(236, 236, 236);
        case S::separator: return withAlpha(ink, 0.1);
        case S::controlAccent: return dark ? rgb(10, 132, 255) : rgb(0, 122, 255);
        case S::controlBackground: return dark ? rgb(30, 30, 30) : rgb(255, 255, 255);
        case S::systemGreen: return dark ? rgb(48, 209, 88) : rgb(52, 199, 89);
        case S::systemRed: return dark ? rgb(255, 69, 58) : rgb(255, 59, 48);
        case S::systemGray: return dark ? rgb(152, 152, 157) : rgb(142, 142, 147);
        case S::systemPurple: return dark ? rgb(191, 90, 242) : rgb(175, 82, 222);
        case S::systemBlue: return dark ? rgb(10, 132, 255) : rgb(0, 122, 255);
        case S::systemTeal: return dark ? rgb(64, 200, 224) : rgb(48, 176, 199);
        case S::white: return rgb(255, 255, 255);
        case S::black: return rgb(0, 0, 0);
        case S::clear: return rgb(0, 0, 0, 0);
    }
    // Every enumerator returns above, so only a value outside the enumeration gets here. A new
    // enumerator without a case would silently be drawn as plain ink.
    return ink;
}

ThemeColor ThemeColor::srgb(int red, int green, int blue, double alpha) { return ThemeColor(rgb(red, green, blue, alpha)); }

Rgba ThemeColor::resolved(Appearance appearance) const {
    // A fixed colour is the same in both appearances; one that should differ has to be chosen in
    // build.
    if (!semantic_) return fixed_;
    Rgba value = resolve(*semantic_, appearance);
    // The override replaces the alpha and does not multiply it: the separator has 0.1 of its own,
    // and with an override of 0.28 the result is 0.28.
    if (alpha_) value.alpha = *alpha_;
    return value;
}

const ThemeColor& CodeEditorColors::operator[](std::string_view field) const { return colors[indexOf(kFieldNames, field)]; }

const CodeEditorColors& CodeEditorColors::light() {
    // Created on first use and shared from then on, in the order of CodeEditorColors::kFieldNames.
    // "invisibles" is the one semantic entry, so this palette has to be resolved with the light
    // appearance; with the dark one that entry would turn white on a near-white background.
    static const CodeEditorColors palette{{
        ThemeColor::srgb(0, 0, 0), ThemeColor::srgb(255, 255, 254), ThemeColor::srgb(35, 120, 147), ThemeColor::srgb(35, 120, 147, 0.7),
        ThemeColor::srgb(0, 0, 0), ThemeColor::srgb(35, 120, 147), ThemeColor::srgb(35, 120, 147, 0.15), named(S::placeholderText),
        ThemeColor::srgb(128, 0, 0), ThemeColor::srgb(255, 0, 0), ThemeColor::srgb(0, 0, 255), ThemeColor::srgb(0, 128, 0),
        ThemeColor::srgb(128, 128, 128), ThemeColor::srgb(4, 81, 165), ThemeColor::srgb(9, 134, 88), ThemeColor::srgb(0, 0, 255)}};
    return palette;
}

const CodeEditorColors& CodeEditorColors::dark() {
    // The same order and the same rule as in light(): "invisibles" follows the appearance passed
    // to resolved, not the palette it sits in.
    static const CodeEditorColors palette{{
        ThemeColor::srgb(212, 212, 212), ThemeColor::srgb(30, 30, 30), ThemeColor::srgb(133, 133, 133),
        ThemeColor::srgb(133, 133, 133, 0.7), ThemeColor::srgb(212, 212, 212), ThemeColor::srgb(133, 133, 133),
        ThemeColor::srgb(133, 133, 133, 0.15), named(S::placeholderText), ThemeColor::srgb(86, 156, 214),
        ThemeColor::srgb(156, 220, 254), ThemeColor::srgb(206, 145, 120), ThemeColor::srgb(106, 153, 85),
        ThemeColor::srgb(128, 128, 128), ThemeColor::srgb(156, 220, 254), ThemeColor::srgb(181, 206, 168),
        ThemeColor::srgb(86, 156, 214)}};
    return palette;
}

// The reference points into this palette. On a temporary palette it must be used within the same
// expression, as color() does.
const ThemeColor& ThemeColors::operator[](std::string_view field) const { return colors[indexOf(kFieldNames, field)]; }

ThemeColors ThemeColors::light() { return build(Appearance::light); }
ThemeColors ThemeColors::dark() { return build(Appearance::dark); }
ThemeColors ThemeColors::palette(Appearance appearance) { return build(appearance); }

std::array<Rgba, ThemeColors::kCount> ThemeColors::current(Appearance appearance) {
    // The appearance is needed here and again when resolving. A light palette resolved as dark
    // would give "shortcutText" white at alpha 0.85, where the dark palette has opaque white.
    const auto palette = build(appearance);
    std::array<Rgba, kCount> resolved;
    for (std::size_t i = 0; i < kCount; ++i) resolved[i] = palette.colors[i].resolved(appearance);
    return resolved;
}

// Builds a whole palette for one colour, so current() is cheaper for a caller that needs several.
// An unknown field throws std::out_of_range.
Rgba ThemeColors::color(std::string_view field, Appearance appearance) { return build(appearance)[field].resolved(appearance); }

std::string dynamicThemeColorsCss(Appearance appearance) {
    const auto palette = ThemeColors::palette(appearance);
    std::string css;
    for (std::size_t i = 0; i < ThemeColors::kCount; ++i) {
        const auto name = ThemeColors::kFieldNames[i];
        // Leaves out 4 of the 32 fields, in either appearance. Both outputs therefore define the
        // same 28 names, and replacing one with the other leaves no old definition behind.
        if (std::find(ThemeColors::kStaticFields.begin(), ThemeColors::kStaticFields.end(), name) != ThemeColors::kStaticFields.end()) continue;
        // In the dark appearance "success" gives "@define-color qm_success rgba(48,209,88,1);".
        css += "@define-color qm_" + std::string(name) + " " + palette.colors[i].resolved(appearance).css() + ";\n";
    }
    return css;
}

}  // namespace quenmar
