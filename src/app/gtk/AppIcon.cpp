#include "app/gtk/AppIcon.h"

#include <gtkmm.h>

#include "data/AppStorage.h"
#include "data/GeneratedAppBundle.h"
#include "data/IcnsFile.h"
#include "foundation/BuildInfo.h"
#include "foundation/FileOperations.h"

namespace quenmar {
namespace {
// An icon name of our own for the app; the desktop's names allow letters, digits, '-', '_' and '.'.
std::string iconNameFor(const std::string& bundleFolderName) {
    std::string name = "quenmar-app-";
    for (const char c : bundleFolderName) name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ? c : '-';
    return name;
}
}  // namespace

void applyAppIcon(const std::string& bundleFolderName, const std::string& bundlePath) {
    const auto icon = SystemService::appIconData(bundleFolderName);
    if (!icon) return;
    // GTK windows take icons by name: the picture goes into a folder of our own on the icon theme's path.
    if (const auto png = icns::largestPng(*icon)) {
        const auto folder = joinPath(joinPath(g_get_user_cache_dir(), build::kBundleIdentifier), "AppIcons");
        const auto name = iconNameFor(bundleFolderName);
        auto& files = FileOperations::system();
        if (files.createDirectories(folder) && writeFileAtomically(files, joinPath(folder, name + ".png"), *png)) {
            if (auto display = Gdk::Display::get_default()) Gtk::IconTheme::get_for_display(display)->add_search_path(folder);
            Gtk::Window::set_default_icon_name(name);
        }
    }
    if (bundlePath.empty() || GeneratedAppBundle::hasCustomIcon(bundlePath)) return;
    (void)GeneratedAppBundle::setIcon(*icon, bundlePath);
}

}  // namespace quenmar
