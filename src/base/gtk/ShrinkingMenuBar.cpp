/*
 * Gives a window's popover menu bar a layout manager that asks for no least width, so the titles
 * no longer limit how narrow the window can be. The bar is looked for among the window's direct
 * children at each realize, and at once if the window is already realized. The new layout places
 * titles from the left at natural width, and hidden overflow clips what does not fit.
 */
#include "base/gtk/ShrinkingMenuBar.h"

#include <algorithm>

namespace quenmar {
namespace {

// Marks a bar already changed, so that realizing the window again does not replace its layout
// manager once more.
constexpr const char* kShrinkingKey = "quenmar-shrinking-menu-bar";

// The titles side by side at their natural widths, as the bar lays them out, with no least width.
class ShrinkingMenuBarLayout : public Gtk::LayoutManager {
public:
    static Glib::RefPtr<ShrinkingMenuBarLayout> create() { return Glib::make_refptr_for_instance(new ShrinkingMenuBarLayout()); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget&) const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

    void measure_vfunc(const Gtk::Widget& bar, Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // The horizontal minimum stays 0. Titles 50 and 70 wide give a natural width of 120, while
        // heights of 20 and 24 give a height of 24.
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
        for (auto* title = bar.get_first_child(); title; title = title->get_next_sibling()) {
            if (!title->should_layout()) continue;
            int least = 0, wanted = 0, b1 = -1, b2 = -1;
            title->measure(orientation, -1, least, wanted, b1, b2);
            if (orientation == Gtk::Orientation::HORIZONTAL) {
                natural += wanted;
            } else {
                minimum = std::max(minimum, least);
                natural = std::max(natural, wanted);
            }
        }
    }

    // The bar's width is ignored on purpose of the layout: titles 50 and 70 wide start at 0 and 50
    // even in a bar 80 wide.
    void allocate_vfunc(const Gtk::Widget& bar, int, int height, int) override {
        int x = 0;
        for (auto* title = const_cast<Gtk::Widget*>(bar.get_first_child()); title; title = title->get_next_sibling()) {
            if (!title->should_layout()) continue;
            int least = 0, wanted = 0, b1 = -1, b2 = -1;
            title->measure(Gtk::Orientation::HORIZONTAL, height, least, wanted, b1, b2);
            title->size_allocate(Gtk::Allocation(x, 0, wanted, height), -1);
            x += wanted;
        }
    }
};

void shrinkMenuBarOf(Gtk::Window& window) {
    for (auto* child = window.get_first_child(); child; child = child->get_next_sibling()) {
        if (!GTK_IS_POPOVER_MENU_BAR(child->gobj()) || g_object_get_data(G_OBJECT(child->gobj()), kShrinkingKey)) continue;
        g_object_set_data(G_OBJECT(child->gobj()), kShrinkingKey, GINT_TO_POINTER(1));
        child->set_layout_manager(ShrinkingMenuBarLayout::create());
        child->set_overflow(Gtk::Overflow::HIDDEN);
    }
}

}  // namespace

void letMenuBarShrink(Gtk::Window& window) {
    // The application window makes its bar when it is realized.
    window.signal_realize().connect([&window] { shrinkMenuBarOf(window); }, true);
    if (window.get_realized()) shrinkMenuBarOf(window);
}

}  // namespace quenmar
