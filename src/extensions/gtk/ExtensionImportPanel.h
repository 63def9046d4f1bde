#pragma once
// The open panel for installing an extension from disk. GTK 4.8's choosers pick either files or folders,
// never both, so the caller says which kind it wants; the chosen path goes to the local import.
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>

namespace quenmar {

class ExtensionImportPanel {
public:
    enum class Kind { archive, folder };
    using Completion = std::function<void(std::optional<std::string> path)>;

    // Shows the panel modal on the parent; the completion gets the chosen local path, or nothing when
    // the user cancels.
    static void choose(Gtk::Window& parent, Kind kind, Completion completion);

    // The panel's texts, shared with whatever offers the two kinds.
    static std::string prompt();   // "Install"
    static std::string message();  // "Choose an unpacked extension folder, ZIP, or CRX file."
};

}  // namespace quenmar
