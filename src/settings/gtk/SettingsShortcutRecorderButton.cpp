/*
 * Reports user presses and focus loss through two callbacks, while show() sets label, pressed
 * state and accessible value together without that counting as a press.
 */
#include "settings/gtk/SettingsShortcutRecorderButton.h"

namespace quenmar {

SettingsShortcutRecorderButton::SettingsShortcutRecorderButton(std::function<void()> handler, std::function<void()> lostFocus)
    : handler(std::move(handler)), lostFocus(std::move(lostFocus)) {
    set_focusable(true);
    signal_toggled().connect([this] {
        if (!quiet_ && this->handler) this->handler();
    });
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_leave().connect([this] {
        if (this->lostFocus) this->lostFocus();
    });
    add_controller(focus);
}

void SettingsShortcutRecorderButton::show(const std::string& title, bool recording) {
    // set_active emits toggled before it returns when the state changes, so the flag has to be up
    // around it.
    quiet_ = true;
    set_label(title);
    set_active(recording);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, title.c_str(), -1);
    quiet_ = false;
}

}  // namespace quenmar
