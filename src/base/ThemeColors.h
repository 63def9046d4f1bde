#pragma once
// The interface palette in a light and a dark variant. Colours are either one of the platform's
// semantic colours (optionally with its alpha replaced) or fixed sRGB values; semantic colours are
// resolved per appearance. The toolkit side exposes the palette to GTK as CSS colours.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quenmar {

enum class Appearance { light, dark };

// A theme named "HighContrastInverse", any "-dark" theme and the "prefer dark" switch are dark.
Appearance appearanceFor(const std::string& themeName, bool preferDark);

struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;  // 0...1
    bool operator==(const Rgba&) const = default;
    // "rgba(255,59,48,0.5)"
    std::string css() const;
};

enum class SemanticColor {
    label, text, secondaryLabel, tertiaryLabel, quaternaryLabel, placeholderText, textBackground, windowBackground,
    separator, controlAccent, controlBackground, systemGreen, systemRed, systemGray, systemPurple, systemBlue, systemTeal,
    white, black, clear
};

Rgba resolve(SemanticColor color, Appearance appearance);

class ThemeColor {
public:
    static ThemeColor semantic(SemanticColor color, std::optional<double> alpha = std::nullopt) { return ThemeColor(color, alpha); }
    static ThemeColor srgb(int red, int green, int blue, double alpha = 1);

    Rgba resolved(Appearance appearance) const;
    bool operator==(const ThemeColor&) const = default;

private:
    ThemeColor(SemanticColor color, std::optional<double> alpha) : semantic_(color), alpha_(alpha) {}
    explicit ThemeColor(Rgba fixed) : fixed_(fixed) {}
    std::optional<SemanticColor> semantic_;
    std::optional<double> alpha_;  // replaces the semantic colour's alpha
    Rgba fixed_;
};

struct CodeEditorColors {
    static constexpr std::size_t kCount = 16;
    static constexpr std::array<std::string_view, kCount> kFieldNames = {
        "text", "background", "lineNumber", "chevron", "foldedChevron", "placeholder", "placeholderBackground",
        "invisibles", "tag", "attributeName", "string", "comment", "declaration", "key", "number", "literal"};
    // In field order.
    std::array<ThemeColor, kCount> colors;

    const ThemeColor& operator[](std::string_view field) const;
    static const CodeEditorColors& light();
    static const CodeEditorColors& dark();
};

struct ThemeColors {
    static constexpr std::size_t kCount = 32;
    static constexpr std::array<std::string_view, kCount> kFieldNames = {
        "text", "inputText", "secondaryText", "tertiaryText", "quaternaryText", "placeholderText", "textBackground",
        "windowBackground", "separator", "accent", "success", "danger", "settingsGeneralIcon", "settingsExtensionsIcon",
        "settingsPrivacyIcon", "settingsAboutIcon", "glassTint", "glassBorder", "windowBorder", "tabActive", "tabHover",
        "tabDetail", "sidebarSelection", "openSelection", "privateSelected", "privateUnselected", "shortcutBackground",
        "shortcutText", "sidebarDivider", "settingsCardBackground", "shadow", "openOverlay"};
    // Fields without a process-wide dynamic colour.
    static constexpr std::array<std::string_view, 4> kStaticFields = {"danger", "glassTint", "shortcutBackground", "sidebarDivider"};

    // In field order.
    std::array<ThemeColor, kCount> colors;
    CodeEditorColors editor;

    const ThemeColor& operator[](std::string_view field) const;

    static ThemeColors light();
    static ThemeColors dark();
    static ThemeColors palette(Appearance appearance);
    // Fixed colours for one appearance, for views that compute colours themselves.
    static std::array<Rgba, kCount> current(Appearance appearance);
    static Rgba color(std::string_view field, Appearance appearance);
};

// CSS colour definitions "@define-color qm_<field> rgba(...);" of every dynamic colour, resolved for
// the appearance; widgets that use them follow light and dark when the definitions are swapped.
std::string dynamicThemeColorsCss(Appearance appearance);

}  // namespace quenmar
