/*
 * Builds the style sheet of the sidebar and the tab switcher, and holds helpers their widgets
 * share for the pointer, context menus and favicons. The sheet goes in once for the whole display,
 * so only its selectors limit what it touches. The pointer helpers form a chain: one asks the
 * display for a point in the window, the next converts it to a widget's coordinates, the last
 * tests it against the widget's size. An empty optional passes through the whole chain and ends as
 * "not inside".
 */
#include "workspace/sidebar/gtk/SidebarStyle.h"

#include <gtkmm.h>

#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"

namespace quenmar {

// Needs an open default display at the first call: that call spends the flag, and later ones
// return at once.
void ensureSidebarStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    AppearanceMonitor::shared();  // defines the dynamic colours the sheet refers to
    // These three are resolved to fixed values because they must not follow the current
    // appearance, as the @qm_ names do: dark rows keep dark-appearance text in a light window, and
    // the badge keeps its light background.
    const std::string darkText = ThemeColors::color("text", Appearance::dark).css();
    const std::string darkDetail = ThemeColors::color("tabDetail", Appearance::dark).css();
    const std::string badgeBackground = ThemeColors::color("shortcutBackground", Appearance::light).css();
    const std::string css =
        ".qm-sidebar listview, .qm-sidebar scrolledwindow { background: none; }\n"
        // No theme shadow on a pressed row: a press whose release went to a menu leaves the row pressed.
        ".qm-sidebar listview > row { padding: 0; min-height: 0; background: none; outline: none; box-shadow: none; }\n"
        // The switcher's panel is sized from the row height: its rows take no padding either; its rows draw
        // the sidebar's capsule, not the theme's full-width selection.
        "#tab-switcher listview, #tab-switcher scrolledwindow { background: none; }\n"
        "#tab-switcher listview > row { padding: 0; min-height: 0; background: none; outline: none; box-shadow: none; }\n"
        ".qm-sidebar-heading { font-size: 11px; font-weight: 600; color: @qm_secondaryText; }\n"
        ".qm-sidebar-day-header { font-size: 11px; font-weight: 600; color: @qm_secondaryText; padding: 0 16px; }\n"
        ".qm-sidebar-name { font-size: 13px; font-weight: 500; color: @qm_text; }\n"
        ".qm-sidebar-detail { font-size: 10px; color: @qm_tabDetail; }\n"
        ".qm-sidebar-button { min-width: 0; min-height: 0; padding: 0; color: @qm_secondaryText; }\n"
        ".qm-sidebar-button.qm-sidebar-success { color: @qm_success; }\n"
        ".qm-shortcut-hint { background: " + badgeBackground + "; color: @qm_shortcutText; border-radius: 9px;"
        " font-size: 11px; font-weight: 500; font-feature-settings: \"tnum\"; }\n"
        // The search field lies bare on its glass; its placeholder shows whole in the default sidebar width,
        // which with this desktop's wider font takes a point less than the names.
        ".qm-sidebar-search { padding-left: 0; padding-right: 2px; border: none; background: none; box-shadow: none; outline: none; }\n"
        ".qm-sidebar-search text, .qm-sidebar-search placeholder { font-size: 12px; }\n"
        ".qm-sidebar-glass { background: alpha(@qm_textBackground, 0.85); border-radius: 18px;"
        " box-shadow: 0 3px 10px alpha(@qm_shadow, 0.14); }\n"
        ".qm-sidebar-glass entry, .qm-sidebar-glass text { background: none; border: none; box-shadow: none;"
        " outline: none; color: @qm_inputText; font-size: 13px; }\n"
        "." + std::string(kSidebarDarkRowClass) + " .qm-sidebar-name, ." + kSidebarDarkRowClass + " image, ." +
        kSidebarDarkRowClass + " button { color: " + darkText + "; }\n"
        "." + std::string(kSidebarDarkRowClass) + " .qm-sidebar-detail { color: " + darkDetail + "; }\n";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    // Application priority ranks above the theme, so the zero paddings and removed shadows win
    // whatever the theme's selectors are.
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::optional<std::pair<double, double>> pointerOverWindow(Gtk::Widget& widget) {
    auto* native = widget.get_native();
    if (!native || !widget.get_mapped()) return std::nullopt;
    auto surface = native->get_surface();
    auto seat = widget.get_display()->get_default_seat();
    auto pointer = seat ? seat->get_pointer() : Glib::RefPtr<Gdk::Device>();
    if (!surface || !pointer) return std::nullopt;
    double sx = 0, sy = 0;
    Gdk::ModifierType mask;
    if (!surface->get_device_position(pointer, sx, sy, mask)) return std::nullopt;
    // The surface can be larger than the window's widget, for instance by a client-side shadow, so
    // its offset is taken off: a surface point (50, 40) with an offset of (26, 23) becomes (24,
    // 17).
    double nx = 0, ny = 0;
    native->get_surface_transform(nx, ny);
    return std::make_pair(sx - nx, sy - ny);
}

std::optional<std::pair<double, double>> windowPointInWidget(Gtk::Widget& widget, const std::optional<std::pair<double, double>>& point) {
    auto* native = widget.get_native();
    if (!point || !native || !widget.get_mapped()) return std::nullopt;
    double x = 0, y = 0;
    // The result may lie outside the widget, even at negative coordinates; callers that care pass
    // it on to liesInside.
    if (!dynamic_cast<Gtk::Widget*>(native)->translate_coordinates(widget, point->first, point->second, x, y)) return std::nullopt;
    return std::make_pair(x, y);
}

std::optional<std::pair<double, double>> pointerPosition(Gtk::Widget& widget) { return windowPointInWidget(widget, pointerOverWindow(widget)); }

// The far edges are excluded: at a width of 200, x = 199.5 is inside and x = 200 is not, so
// neighbours sharing an edge never both claim a point.
bool liesInside(const Gtk::Widget& widget, const std::optional<std::pair<double, double>>& point) {
    return point && point->first >= 0 && point->second >= 0 && point->first < widget.get_width() && point->second < widget.get_height();
}

void popUpContextMenu(MenuPerOpening& menus, Gtk::Widget& parent, const Glib::RefPtr<Gio::MenuModel>& model, double x, double y,
                      std::function<void()> onClosed) {
    // An empty onClosed leaves a handler set by an earlier call in place.
    if (onClosed) menus.onClosed = std::move(onClosed);
    menus.popup(parent, model, Gdk::Rectangle(int(x), int(y), 1, 1));
}

Glib::RefPtr<Gdk::Texture> faviconTexture(const WorkspaceImage& image) {
    if (!image || image->png.empty()) return {};
    try {
        return Gdk::Texture::create_from_bytes(Glib::Bytes::create(image->png.data(), image->png.size()));
    } catch (const Glib::Error&) {
        return {};
    }
}

}  // namespace quenmar
