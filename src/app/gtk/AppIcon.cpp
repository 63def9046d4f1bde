/*
 * Puts a generated app's stored icon on its windows and, if the bundle has no custom icon, on the
 * bundle. The two steps are independent: an icon that can't be made into a texture is still
 * offered to the bundle.
 */
#include "app/gtk/AppIcon.h"

#include <memory>

#include "data/AppStorage.h"
#include "data/GeneratedAppBundle.h"
#include "data/gtk/AppIconImages.h"

namespace quenmar {

void applyAppIcon(Gtk::Application& application, const std::string& bundleFolderName, const std::string& bundlePath) {
    const auto icon = SystemService::appIconData(bundleFolderName);
    if (!icon) return;
    // GTK takes window icons only by name from an icon theme; the picture goes to each window's surface.
    if (GdkTexture* texture = app_icon_images::newTextureFromIcns(*icon)) {
        // Takes over the texture's reference; the window handlers share it and the last one
        // releases it.
        std::shared_ptr<GdkTexture> picture(texture, g_object_unref);
        application.signal_window_added().connect([picture](Gtk::Window* window) {
            auto apply = [picture, window] {
                auto surface = window->get_surface();
                if (!surface || !GDK_IS_TOPLEVEL(surface->gobj())) return;
                GList list{picture.get(), nullptr, nullptr};
                gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface->gobj()), &list);
            };
            // A window that is already realized has a surface now. The handler is connected as
            // well, because realizing again makes a new surface without the icon.
            if (window->get_realized()) apply();
            window->signal_realize().connect(apply);
        });
    }
    if (bundlePath.empty() || GeneratedAppBundle::hasCustomIcon(bundlePath)) return;
    (void)GeneratedAppBundle::setIcon(*icon, bundlePath);
}

}  // namespace quenmar
