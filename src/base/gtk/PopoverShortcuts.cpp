/*
 * Looks up a key press among the application's accelerators and activates what is bound to it on
 * the window that holds the widget. A key controller on the popover feeds presses in, and the
 * result tells GTK whether the press was used up.
 */
#include "base/gtk/PopoverShortcuts.h"

namespace quenmar {

bool activateApplicationShortcut(Gtk::Widget& widget, guint keyval, Gdk::ModifierType state) {
    // Lock keys and mouse buttons are masked out, so they play no part in the lookup.
    const auto modifiers = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::ALT_MASK |
                                    Gdk::ModifierType::SUPER_MASK);
    const auto commands = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK;
    if ((modifiers & commands) == Gdk::ModifierType(0)) return false;  // typing and Escape stay with the popover
    auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
    auto application = window ? window->get_application() : Glib::RefPtr<Gtk::Application>();
    if (!application) return false;
    // Ctrl+Shift+T arrives with the keyval of a capital T; it is looked up as t, with Shift kept
    // among the modifiers.
    gchar* name = gtk_accelerator_name(gdk_keyval_to_lower(keyval), static_cast<GdkModifierType>(modifiers));
    const auto actions = application->get_actions_for_accel(name);
    g_free(name);
    bool activated = false;
    for (const auto& detailed : actions) {
        gchar* action = nullptr;
        GVariant* target = nullptr;
        if (!g_action_parse_detailed_name(detailed.c_str(), &action, &target, nullptr)) continue;
        // The call stands before the || so that each bound action is tried even after one has
        // succeeded.
        activated = gtk_widget_activate_action_variant(GTK_WIDGET(window->gobj()), action, target) || activated;
        g_free(action);
        if (target) g_variant_unref(target);
    }
    return activated;
}

void forwardApplicationShortcuts(Gtk::Popover& popover) {
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [&popover](guint keyval, guint, Gdk::ModifierType state) { return activateApplicationShortcut(popover, keyval, state); }, false);
    popover.add_controller(keys);
}

}  // namespace quenmar
