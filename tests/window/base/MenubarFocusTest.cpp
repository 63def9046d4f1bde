// A menu bar in a real window, used with the pointer and the keyboard through the X server: passing over
// a title or closing a menu with Escape leaves the typing in the field that had it, and no title lit, not
// even the one the pointer rests on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/gtk/QMWindow.h"
#include "support/Wait.h"
#include "window/support/GtkTestSupport.h"
#include "window/workspace/chrome/ChromeInput.h"

#include <gdk/x11/gdkx.h>  // last: its macros clash with the headers above

namespace quenmar {
namespace {

using test::xdotool;

// "mousemove --window <xid> x y" to the centre of the widget.
std::string pointAt(Gtk::Widget& widget) {
    auto* root = widget.get_root();
    graphene_point_t centre = GRAPHENE_POINT_INIT(static_cast<float>(widget.get_width() / 2), static_cast<float>(widget.get_height() / 2));
    graphene_point_t inWindow;
    if (!root || !gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(root->gobj()), &centre, &inWindow)) return "";
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(root->gobj()), &offsetX, &offsetY);
    auto* surface = gtk_native_get_surface(GTK_NATIVE(root->gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return "";
    return "mousemove --window " + std::to_string(gdk_x11_surface_get_xid(surface)) + " " +
           std::to_string(static_cast<int>(inWindow.x + offsetX)) + " " + std::to_string(static_cast<int>(inWindow.y + offsetY));
}

bool anyMenuOpen(Gtk::Widget& menubar) {
    for (auto* title = menubar.get_first_child(); title; title = title->get_next_sibling())
        for (auto* part = title->get_first_child(); part; part = part->get_next_sibling())
            if (GTK_IS_POPOVER(part->gobj()) && part->get_mapped()) return true;
    return false;
}

bool anyTitleLit(Gtk::Widget& menubar) {
    for (auto* title = menubar.get_first_child(); title; title = title->get_next_sibling())
        if ((title->get_state_flags() & Gtk::StateFlags::SELECTED) == Gtk::StateFlags::SELECTED) return true;
    return false;
}

TEST(MenubarFocus, TypingStaysInTheFieldAfterTheMenuBarWasUsed) {
    ASSERT_TRUE(test::ensureGtk());
    auto model = Gio::Menu::create();
    for (const char* title : {"File", "Edit"}) {
        auto menu = Gio::Menu::create();
        menu->append("Nothing", "win.nothing");
        model->append_submenu(title, menu);
    }
    QMWindow window(600, 300);
    window.add_action("nothing", [] {});
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    Gtk::PopoverMenuBar menubar(model);
    Gtk::Entry field;
    field.set_margin(40);
    box.append(menubar);
    box.append(field);
    window.set_child(box);
    window.present();
    ASSERT_TRUE(test::waitUntil([&] { return field.get_mapped() && menubar.get_first_child() && menubar.get_first_child()->get_width() > 0; }, 10));
    ASSERT_TRUE(test::waitForPaint(field));
    Gtk::Widget& fileTitle = *menubar.get_first_child();
    auto text = [&] { return std::string(field.get_text()); };

    // The pointer passes over a title on its way, then the user types on.
    ASSERT_TRUE(xdotool(pointAt(field) + " click 1 sleep 0.3 type --delay 40 a"));
    ASSERT_TRUE(test::waitUntil([&] { return text() == "a"; }, 5));
    ASSERT_TRUE(xdotool(pointAt(fileTitle) + " sleep 0.5 " + pointAt(field) + " sleep 0.5 type --delay 40 ' b'"));
    EXPECT_TRUE(test::waitUntil([&] { return text() == "a b"; }, 5)) << "typed text: '" << text() << "'";
    EXPECT_FALSE(anyMenuOpen(menubar));

    // F10 opens the first menu, Escape closes it, and typing goes on in the field with no title lit.
    ASSERT_TRUE(xdotool("key F10"));
    ASSERT_TRUE(test::waitUntil([&] { return anyMenuOpen(menubar); }, 5));
    ASSERT_TRUE(xdotool("key Escape"));
    ASSERT_TRUE(test::waitUntil([&] { return !anyMenuOpen(menubar); }, 5));
    // Escape hands the focus back to the field, with no title left lit.
    const auto focusInField = [&] {
        auto* focus = window.get_focus();
        return focus && (focus == &field || focus->is_ancestor(field));
    };
    EXPECT_TRUE(test::waitUntil([&] { return focusInField() && !anyTitleLit(menubar); }, 5)) << "title lit: " << anyTitleLit(menubar);
    test::screenshotDisplay("menubar-after-escape");
    ASSERT_TRUE(xdotool("type --delay 40 ' c'"));
    EXPECT_TRUE(test::waitUntil([&] { return text() == "a b c"; }, 5)) << "typed text: '" << text() << "'";
    EXPECT_FALSE(anyMenuOpen(menubar));

    // The titles still open their menus when clicked; Escape puts the title out though the pointer rests on it.
    ASSERT_TRUE(xdotool(pointAt(fileTitle) + " click 1"));
    EXPECT_TRUE(test::waitUntil([&] { return anyMenuOpen(menubar); }, 5));
    ASSERT_TRUE(xdotool("key Escape"));
    ASSERT_TRUE(test::waitUntil([&] { return !anyMenuOpen(menubar); }, 5));
    EXPECT_TRUE(test::waitUntil([&] { return !anyTitleLit(menubar); }, 5)) << "the title stays lit under the pointer";
    test::screenshotDisplay("menubar-after-clicked-menu-escape");
    window.hide();
    test::settleMainLoop();
}

}  // namespace
}  // namespace quenmar
