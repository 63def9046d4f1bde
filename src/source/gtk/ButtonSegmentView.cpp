/*
 * Builds linked toggle buttons that change state only in select(): a toggle by the user is taken
 * back and passed to onAction with the tag, for the owner to answer.
 */
#include "source/gtk/ButtonSegmentView.h"

namespace quenmar {

ButtonSegmentView::ButtonSegmentView() : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
    add_css_class("linked");
    set_valign(Gtk::Align::CENTER);
}

Gtk::ToggleButton& ButtonSegmentView::addButton(const Glib::ustring& title, int tag) {
    auto* button = Gtk::make_managed<Gtk::ToggleButton>(title);
    button->set_size_request(65, -1);
    button->signal_toggled().connect([this, button, tag] {
        if (selecting_) return;
        // The owner's action decides the state; undo GTK's own toggling first.
        selecting_ = true;
        // Emits toggled again at once; without selecting_ the handler would call itself without
        // end.
        button->set_active(!button->get_active());
        selecting_ = false;
        if (onAction) onAction(tag);
    });
    buttons_.emplace_back(button, tag);
    append(*button);
    return *button;
}

void ButtonSegmentView::select(int tag) {
    // Keeps these changes from being reported as clicks.
    selecting_ = true;
    for (auto& [button, buttonTag] : buttons_) button->set_active(buttonTag == tag);
    selecting_ = false;
}

int ButtonSegmentView::selectedTag() const {
    for (const auto& [button, tag] : buttons_) {
        if (button->get_active()) return tag;
    }
    return -1;
}

}  // namespace quenmar
