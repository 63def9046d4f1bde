#pragma once
// A generated app shows its own icon: its windows take the stored app icon, and the bundle gets the icon
// as its own when it has none yet. Failures are ignored; the next launch tries again.
#include <gtkmm.h>

#include <string>

namespace quenmar {

// bundleFolderName: "Mail.app"; bundlePath: the running bundle's folder.
void applyAppIcon(Gtk::Application& application, const std::string& bundleFolderName, const std::string& bundlePath);

}  // namespace quenmar
