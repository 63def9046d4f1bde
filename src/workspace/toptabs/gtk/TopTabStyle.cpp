/*
 * Builds the one style sheet for the strip and its tabs, and makes the icon names and frameless
 * symbol buttons the strip's views share. The sheet is put together as a string at run time, since
 * it mixes named colours with private-tab colours written in as fixed values, and is then added to
 * the default display. A display must therefore be open before the first call.
 */
#include "workspace/toptabs/gtk/TopTabStyle.h"

#include <gtkmm.h>

#include "base/SymbolIcons.h"
#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"

namespace quenmar {

// Only the first call does the work, so each strip can ask for the style in its constructor
// without adding a second provider. The flag has no lock: calls belong on the GTK thread.
void ensureTopTabStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    AppearanceMonitor::shared();  // defines the dynamic colours the sheet refers to
    // A private tab is dark whatever the window's appearance.
    const std::string privateSelected = ThemeColors::color("privateSelected", Appearance::dark).css();
    const std::string privateUnselected = ThemeColors::color("privateUnselected", Appearance::dark).css();
    const std::string darkText = ThemeColors::color("text", Appearance::dark).css();
    // Colours written as @qm_ names are looked up by GTK when it styles a widget, so they can
    // change without reloading the sheet; the three joined-in strings stay as they are now.
    const std::string css =
        ".qm-top-tab { border-radius: 20px; background: none; }\n"
        ".qm-top-tab.qm-top-tab-selected { background: @qm_tabActive; }\n"
        ".qm-top-tab.qm-top-tab-hover { background: @qm_tabHover; }\n"
        ".qm-top-tab.qm-top-tab-private-selected { background: " + privateSelected + "; }\n"
        ".qm-top-tab.qm-top-tab-private { background: " + privateUnselected + "; }\n"
        ".qm-top-tab.qm-top-tab-unloaded .qm-sidebar-name { color: @qm_secondaryText; }\n"
        ".qm-top-tab .qm-top-tab-button, .qm-top-tab image { color: @qm_text; }\n"
        ".qm-top-tab.qm-top-tab-private image, .qm-top-tab.qm-top-tab-private-selected image,"
        " .qm-top-tab.qm-top-tab-private button, .qm-top-tab.qm-top-tab-private-selected button { color: " + darkText + "; }\n"
        ".qm-top-tab-strip { background: @qm_windowBackground; }\n"
        // Over the window chrome the strip shows the chrome's ring and the window's buttons below it.
        ".qm-top-tab-strip.qm-over-chrome { background: none; }\n"
        ".qm-top-tab-strip > button { min-width: 0; min-height: 0; padding: 0; color: @qm_secondaryText; }\n"
        ".qm-top-tab-strip > button." + std::string(kTopTabsButtonOpenClass) + " { color: @qm_accent; }\n"
        ".qm-top-tab:focus-visible { outline: 2px solid alpha(@qm_accent, 0.7); outline-offset: -2px; }\n";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::string topTabIconName(std::string_view symbol) { return std::string(symbolIconName(symbol).value_or("image-missing")); }

void setUpSymbolButton(Gtk::Button& button, const char* name, std::string_view symbol, int pixelSize) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(topTabIconName(symbol));
    image->set_pixel_size(pixelSize);
    button.set_child(*image);
    button.set_name(name);
    button.set_has_frame(false);
    // A click leaves the keyboard focus where it was; the button can still be reached with the
    // keyboard.
    button.set_focus_on_click(false);
}

}  // namespace quenmar
