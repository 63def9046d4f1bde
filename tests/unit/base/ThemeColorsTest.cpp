/*
 * Checks the step from desktop theme settings to concrete colours. appearanceFor picks light or
 * dark, each appearance has a palette of fixed and semantic colours, and resolving a semantic
 * colour for an appearance gives the RGBA values that end up in CSS. The palettes share most
 * entries, so the tests name the exceptions and also count them.
 */
#include "base/ThemeColors.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

TEST(ThemeColorsTest, AppearanceFromTheThemeSettings) {
    EXPECT_EQ(appearanceFor("Adwaita", false), Appearance::light);
    EXPECT_EQ(appearanceFor("Adwaita", true), Appearance::dark);
    // The theme name alone can make the appearance dark, even when the preference is off.
    EXPECT_EQ(appearanceFor("Adwaita-dark", false), Appearance::dark);
    EXPECT_EQ(appearanceFor("Adwaita:dark", false), Appearance::dark);
    EXPECT_EQ(appearanceFor("HighContrastInverse", false), Appearance::dark);
    EXPECT_EQ(appearanceFor("HighContrast", false), Appearance::light);
    // Starting with "Dark" is not enough to count as a dark theme.
    EXPECT_EQ(appearanceFor("Darkly", false), Appearance::light);
}

TEST(ThemeColorsTest, PalettesDifferOnlyWhereTheyShould) {
    const auto light = ThemeColors::light();
    const auto dark = ThemeColors::dark();
    EXPECT_EQ(light["tabDetail"], ThemeColor::semantic(SemanticColor::secondaryLabel));
    EXPECT_EQ(dark["tabDetail"], ThemeColor::srgb(184, 184, 184));
    EXPECT_EQ(light["shortcutText"], ThemeColor::semantic(SemanticColor::label));
    EXPECT_EQ(dark["shortcutText"], ThemeColor::semantic(SemanticColor::white));
    EXPECT_EQ(light["sidebarDivider"], ThemeColor::srgb(209, 209, 209));
    EXPECT_EQ(dark["sidebarDivider"], ThemeColor::srgb(53, 53, 53));
    EXPECT_EQ(light["openOverlay"], ThemeColor::semantic(SemanticColor::black, 0.08));
    EXPECT_EQ(dark["openOverlay"], ThemeColor::semantic(SemanticColor::black, 0.18));
    int differing = 0;
    // The comparison yields 0 or 1, so the sum is the number of fields whose colours differ.
    for (std::size_t i = 0; i < ThemeColors::kCount; ++i) differing += !(light.colors[i] == dark.colors[i]);
    // These are the four fields compared one by one above; a fifth difference must be added there
    // too. The editor colours are kept separately and do not count.
    EXPECT_EQ(differing, 4);
    EXPECT_EQ(light.editor["tag"], ThemeColor::srgb(128, 0, 0));
    EXPECT_EQ(dark.editor["tag"], ThemeColor::srgb(86, 156, 214));
    // Channels are stored as fractions, so the byte 133 becomes 133/255, about 0.52.
    EXPECT_EQ(dark.editor["chevron"].resolved(Appearance::dark), (Rgba{133 / 255.0, 133 / 255.0, 133 / 255.0, 0.7}));
}

TEST(ThemeColorsTest, AlphaReplacesTheSemanticColoursAlpha) {
    // The label colour is translucent itself; the derived colour takes the given alpha, not a product.
    EXPECT_DOUBLE_EQ(ThemeColors::color("shortcutBackground", Appearance::light).alpha, 0.09);
    EXPECT_EQ(ThemeColors::color("sidebarSelection", Appearance::dark).css(), "rgba(10,132,255,0.25)");
    EXPECT_EQ(ThemeColors::color("text", Appearance::light).css(), "rgba(0,0,0,0.85)");
    EXPECT_EQ(ThemeColors::color("text", Appearance::dark).css(), "rgba(255,255,255,0.85)");
    // Index 0 is "text"; access by index and by name must give the same colour.
    EXPECT_EQ(ThemeColors::current(Appearance::dark)[0], ThemeColors::color("text", Appearance::dark));
}

TEST(ThemeColorsTest, DynamicColoursAsCss) {
    const auto css = dynamicThemeColorsCss(Appearance::dark);
    EXPECT_NE(css.find("@define-color qm_tabDetail rgba(184,184,184,1);\n"), std::string::npos);
    EXPECT_NE(css.find("@define-color qm_windowBackground "), std::string::npos);
    // Static fields are left out of the dynamic CSS. The blank after the name keeps a field from
    // matching a longer one that begins the same way.
    for (auto field : ThemeColors::kStaticFields) EXPECT_EQ(css.find("qm_" + std::string(field) + " "), std::string::npos) << field;
    // One line for each dynamic colour, so adding or removing such a field changes this number.
    EXPECT_EQ(std::count(css.begin(), css.end(), '\n'), 28);
}

}  // namespace
}  // namespace quenmar
