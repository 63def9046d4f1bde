#pragma once
// Escape closes a utility window (Settings, Make an App) as this desktop's dialogs do. The window's own
// widgets hear the key first: a field or a shortcut recorder that takes Escape keeps it.
#include <gtkmm.h>

namespace quenmar {

inline void closeOnEscape(Gtk::Window& window) {
    auto keys = Gtk::ShortcutController::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape, Gdk::ModifierType(0)),
                                             Gtk::CallbackAction::create([&window](Gtk::Widget&, const Glib::VariantBase&) {
                                                 window.close();
                                                 return true;
                                             })));
    window.add_controller(keys);
}

}  // namespace quenmar
