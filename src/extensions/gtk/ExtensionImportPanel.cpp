/*
 * Shows a native GTK chooser for either a folder or a file and passes the result to the
 * completion. An answer other than ACCEPT gives no path, and neither does a chosen file without a
 * local path.
 */
#include "extensions/gtk/ExtensionImportPanel.h"

#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/dialog.h>

#include <memory>

#include "foundation/Localization.h"

namespace quenmar {
std::string ExtensionImportPanel::prompt() { return QM_TR("Install", "Extension installation"); }

std::string ExtensionImportPanel::message() { return QM_TR("Choose an unpacked extension folder, ZIP, or CRX file.", "Extension installation"); }

void ExtensionImportPanel::choose(Gtk::Window& parent, Kind kind, Completion completion) {
    const auto action = kind == Kind::folder ? Gtk::FileChooser::Action::SELECT_FOLDER : Gtk::FileChooser::Action::OPEN;
    auto panel = Gtk::FileChooserNative::create(message(), parent, action, prompt());
    panel->set_modal(true);
    panel->set_select_multiple(false);
    // The panel keeps itself alive through its handler until it answers; the last reference is dropped
    // on the next idle pass, outside the handler.
    auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(panel);
    panel->signal_response().connect([holder, completion = std::move(completion)](int response) mutable {
        auto current = *holder;
        std::optional<std::string> path;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
            // Gio gives an empty path for files that have no local one, such as some remote
            // locations.
            if (auto file = current->get_file(); file && !file->get_path().empty()) path = file->get_path();
        }
        auto done = std::move(completion);
        current->hide();
        // Moving the reference out empties the holder and so ends the cycle between panel and
        // handler. The local copy keeps the panel valid until the handler returns.
        Glib::signal_idle().connect_once([keep = std::move(*holder)] {});
        if (done) done(path);
    });
    panel->show();
}

}  // namespace quenmar
