#include "foundation/gtk/MenuPerOpening.h"

#include "foundation/gtk/PopoverTooltips.h"

#include <vector>

namespace quenmar {
namespace {

// The menu's items in their order: what takes the focus and is shown, but for the scrolled frame around them.
void collectMenuItems(Gtk::Widget& widget, std::vector<Gtk::Widget*>& items) {
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_mapped() || !child->is_sensitive()) continue;
        if (child->get_focusable() && !dynamic_cast<Gtk::ScrolledWindow*>(child) && !dynamic_cast<Gtk::Viewport*>(child)) items.push_back(child);
        else collectMenuItems(*child, items);
    }
}

// A menu is a child of the widget it opened from, and GTK moved the focus on past the menu's last item
// (in a one-item menu, at the first Down) into the list behind it, or onto the menu's own scrolled frame:
// Return then ran nothing. Up and Down go round the menu's items.
void keepArrowKeysIn(Gtk::PopoverMenu& menu) {
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [&menu](guint key, guint, Gdk::ModifierType) {
            const bool down = key == GDK_KEY_Down || key == GDK_KEY_KP_Down;
            if (!down && key != GDK_KEY_Up && key != GDK_KEY_KP_Up) return false;
            std::vector<Gtk::Widget*> items;
            collectMenuItems(menu, items);
            if (items.empty()) return true;
            auto* window = dynamic_cast<Gtk::Window*>(menu.get_root());
            auto* focus = window ? window->get_focus() : nullptr;
            const auto count = static_cast<long>(items.size());
            long at = -1;
            for (long i = 0; i < count; ++i)
                if (focus && (focus == items[i] || focus->is_ancestor(*items[i]))) at = i;
            const long next = at < 0 ? (down ? 0 : count - 1) : (at + (down ? 1 : count - 1)) % count;
            items[next]->grab_focus();
            return true;
        },
        false);
    menu.add_controller(keys);
}

// A menu opened inside a popover that hides by itself took the pointer from it, and GTK gives the pointer
// back only to a popover as it shows: left as it is, the popover's next click (New Folder after a row's
// Delete) reached the popover and none of its buttons. Shown anew at once, it keeps its place and contents.
void takeBackPointerForPopoverAround(Gtk::PopoverMenu& menu) {
    auto* parent = menu.get_parent();
    auto* around = parent ? dynamic_cast<Gtk::Popover*>(parent->get_native()) : nullptr;
    if (!around || !around->get_visible() || !around->get_autohide()) return;
    around->popdown();
    around->popup();
}

}  // namespace

MenuPerOpening::MenuPerOpening(MenuLook look) : look_(look) {}

MenuPerOpening::~MenuPerOpening() {
    // First, so that a menu closing as it is taken out calls nothing of its owner, which may be going too.
    alive_.reset();
    parentGone_.disconnect();
    if (menu_ && menu_->get_parent()) menu_->unparent();
    for (auto& menu : retired_)
        if (menu->get_parent()) menu->unparent();
}

Gtk::PopoverMenu& MenuPerOpening::popup(Gtk::Widget& parent, const Glib::RefPtr<Gio::MenuModel>& model,
                                        const std::optional<Gdk::Rectangle>& pointingTo) {
    retire();
    menu_ = std::make_unique<Gtk::PopoverMenu>(model);
    auto* menu = menu_.get();
    if (look_.name) menu->set_name(look_.name);
    menu->set_has_arrow(look_.hasArrow);
    if (look_.position) menu->set_position(*look_.position);
    if (look_.halign) menu->set_halign(*look_.halign);
    menu->set_parent(parent);
    if (look_.quietsTooltips) PopoverTooltips::track(*menu);
    keepArrowKeysIn(*menu);
    std::weak_ptr<bool> alive = alive_;
    // A parent that goes first, with the menu open, would leave it a child of a finalised widget.
    parentGone_ = parent.signal_destroy().connect([alive, menu] {
        if (alive.lock() && menu->get_parent()) menu->unparent();
    });
    menu->signal_closed().connect([this, alive, menu] {
        if (!alive.lock()) return;
        takeBackPointerForPopoverAround(*menu);
        if (onClosed) onClosed();
        Glib::signal_idle().connect_once([this, alive, menu] {
            if (alive.lock() && menu_.get() == menu && !menu->get_visible()) retire();
        });
    });
    if (pointingTo) menu->set_pointing_to(*pointingTo);
    menu->popup();
    return *menu;
}

void MenuPerOpening::retire() {
    if (!menu_) return;
    parentGone_.disconnect();
    auto menu = std::move(menu_);
    if (menu->get_visible()) menu->popdown();
    // An event the closed menu received after it hid can leave the window's pointer pointing into it; once
    // the menu is taken out it has no surface, and the window's next layout dereferences it. Made insensitive,
    // the menu hands the pointer back to the window first.
    menu->set_sensitive(false);
    if (menu->get_parent()) menu->unparent();
    retired_.push_back(std::move(menu));
    dropRetiredSoon();
}

void MenuPerOpening::dropRetiredSoon() {
    if (retired_.size() > 1) return;  // an idle is already due
    std::weak_ptr<bool> alive = alive_;
    Glib::signal_idle().connect_once([this, alive] {
        if (alive.lock()) retired_.clear();
    });
}

}  // namespace quenmar
