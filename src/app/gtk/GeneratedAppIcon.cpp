/*
 * Gives a generated app's bundle its stored icon if it has none of its own, then makes the
 * bundle's PNG the default icon for windows.
 */
#include "app/gtk/GeneratedAppIcon.h"

#include <gtkmm.h>

#include "app/LaunchMode.h"
#include "data/AppStorage.h"
#include "data/GeneratedAppBundle.h"

namespace quenmar {

void applyGeneratedAppIcon() {
    const auto executable = executablePath();
    if (!executable) return;
    std::string bundle = *executable;
    // Three steps up lead from the executable to the bundle: /opt/Mail.app/Contents/MacOS/quenmar
    // gives /opt/Mail.app.
    for (int i = 0; i < 3; ++i) bundle = parentPath(bundle);
    const auto icon = SystemService::appIconData(lastPathComponent(bundle));
    if (!icon) return;
    if (!GeneratedAppBundle::hasCustomIcon(bundle)) (void)GeneratedAppBundle::setIcon(*icon, bundle);
    // Windows take icons by name: the bundle's PNG becomes one through the icon theme's search path.
    const auto png = GeneratedAppBundle::customIconPngPath(bundle);
    auto display = Gdk::Display::get_default();
    if (!display || !FileOperations::system().isRegularFile(png)) return;
    Gtk::IconTheme::get_for_display(display)->add_search_path(parentPath(png));
    // Themes look icons up without the extension: a file "icon.png" is named "icon".
    Gtk::Window::set_default_icon_name(deletingPathExtension(lastPathComponent(png)));
}

}  // namespace quenmar
