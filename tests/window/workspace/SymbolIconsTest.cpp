// Symbols drawn with the icon theme's symbolic icons, never with pictographs that need an emoji font.
#include <gtest/gtest.h>

#include <set>

#include "base/SymbolIcons.h"
#include "window/support/GtkTestSupport.h"
#include "workspace/gtk/PlainWorkspaceLayout.h"

namespace quenmar {
namespace {

// Checks the symbol table against the installed icon theme, then checks the icons and titles that
// a real window's tab list shows. The walk in collect puts a widget before its children and keeps
// siblings in order, so the second test can pick widgets out by type and name and compare the
// lists with the tab order. Both tests need GTK running, so each asserts ensureGtk before it
// touches a widget or the theme.
void collect(Gtk::Widget& widget, std::vector<Gtk::Widget*>& found) {
    found.push_back(&widget);
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child, found);
}

TEST(SymbolIconsTest, EverySymbolHasAnIconOfTheInstalledTheme) {
    ASSERT_TRUE(test::ensureGtk());
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    std::set<std::string_view> symbols;
    for (const auto& entry : kSymbolIcons) {
        // insert answers false for a symbol already in the set, so a repeated entry fails here
        // even if both entries name the same icon.
        EXPECT_TRUE(symbols.insert(entry.symbol).second) << "listed twice: " << entry.symbol;
        EXPECT_TRUE(theme->has_icon(std::string(entry.iconName))) << entry.symbol << " -> " << entry.iconName;
    }
    EXPECT_EQ(symbolIconName("pin.fill"), "view-pin-symbolic");
    // An unknown symbol gives an empty optional, not an empty string or a stand-by icon.
    EXPECT_EQ(symbolIconName("no.such.symbol"), std::nullopt);
}

TEST(SymbolIconsTest, APinnedTabShowsThePinIconBesideItsTitle) {
    ASSERT_TRUE(test::ensureGtk());
    PlainWorkspaceLayout layout;
    Gtk::Window window;
    window.set_default_size(480, 240);
    window.set_child(layout.view());
    WorkspacePresentation presentation;
    WorkspaceTabSummary pinned;
    pinned.id = "pinned";
    pinned.title = "Pinned Site";
    pinned.isPinned = true;
    WorkspaceTabSummary plain;
    plain.id = "plain";
    plain.title = "Plain Site";
    presentation.tabs = {pinned, plain};
    presentation.selectedID = "plain";
    layout.apply(presentation);
    window.present();
    // The pin's mapped check below holds only once the window is on screen, so the widgets are
    // gathered after a paint.
    ASSERT_TRUE(test::waitForPaint(layout.view()));

    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    std::vector<Gtk::Widget*> widgets;
    collect(layout.view(), widgets);
    std::vector<std::string> pins, titles, closeIcons;
    for (auto* widget : widgets) {
        if (auto* image = dynamic_cast<Gtk::Image*>(widget); image && widget->get_name() == "workspace-tab-pin") {
            pins.push_back(image->get_icon_name());
            EXPECT_TRUE(theme->has_icon(image->get_icon_name()));
            EXPECT_TRUE(image->get_mapped());
        }
        // Ellipsizing at the end is what marks a title label here. Any other label set that way
        // would join the list and fail the comparison of titles.
        if (auto* label = dynamic_cast<Gtk::Label*>(widget); label && label->get_ellipsize() == Pango::EllipsizeMode::END)
            titles.push_back(label->get_text());
        if (auto* button = dynamic_cast<Gtk::Button*>(widget); button && widget->get_name() == "workspace-tab-close")
            closeIcons.push_back(button->get_icon_name());
    }
    // One pin, on the pinned tab only; the titles are the pages' own, with nothing put before them.
    EXPECT_EQ(pins, std::vector<std::string>{"view-pin-symbolic"});
    EXPECT_EQ(titles, (std::vector<std::string>{"Pinned Site", "Plain Site"}));
    EXPECT_EQ(closeIcons, (std::vector<std::string>{"window-close-symbolic", "window-close-symbolic"}));
    test::screenshotDisplay("pinned-tab-symbol");
    // The layout is declared before the window and so outlives it; its view is taken out of the
    // window before that closes.
    window.unset_child();
    window.close();
    test::settleMainLoop();
}

}  // namespace
}  // namespace quenmar
