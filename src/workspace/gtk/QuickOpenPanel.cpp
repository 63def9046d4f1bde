/*
 * Lays a text entry over the page area and hands on what is typed there. show() fills and focuses
 * it, Enter passes the text to onSubmit, and Escape hides the panel before calling onClose. Enter
 * alone does not hide it: that takes a call to hide().
 */
#include "workspace/gtk/QuickOpenPanel.h"

#include "foundation/Localization.h"

namespace quenmar {

QuickOpenPanel::QuickOpenPanel() {
    entry_.set_placeholder_text(QM_TR("Search or enter a website", "Workspace interface"));
    entry_.set_name("quick-open-entry");
    entry_.set_size_request(420, -1);
    box_.append(entry_);
    box_.set_halign(Gtk::Align::CENTER);
    box_.set_valign(Gtk::Align::START);
    box_.set_margin_top(80);
    box_.set_visible(false);
    entry_.signal_activate().connect([this] {
        if (onSubmit && !onSubmit(entry_.get_text())) entry_.error_bell();
    });
    auto escape = Gtk::EventControllerKey::create();
    escape->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            // False lets any other key go on to the entry.
            if (keyval != GDK_KEY_Escape) return false;
            hide();
            if (onClose) onClose();
            return true;
        },
        false);
    entry_.add_controller(escape);
}

void QuickOpenPanel::attach(Gtk::Overlay& pageArea) { pageArea.add_overlay(box_); }

void QuickOpenPanel::show(const std::optional<std::string>& text) {
    entry_.set_text(text.value_or(""));
    box_.set_visible(true);
    entry_.grab_focus();
    // Selected last, after the focus has settled; -1 means the end of the text.
    entry_.select_region(0, -1);
}

}  // namespace quenmar
