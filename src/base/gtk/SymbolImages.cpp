/*
 * Builds images and buttons for named symbols through one icon lookup, so both fall back to the
 * same icon.
 */
#include "base/gtk/SymbolImages.h"
#include "foundation/gtk/TooltipText.h"

#include "base/SymbolIcons.h"

namespace quenmar {
namespace {
std::string iconName(std::string_view symbol) { return std::string(symbolIconName(symbol).value_or("image-missing")); }
}  // namespace

// The widget is managed: the container it is added to owns it, so the caller places it and does
// not delete it.
Gtk::Image* makeSymbolImage(std::string_view symbol, int pixelSize) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(iconName(symbol));
    image->set_pixel_size(pixelSize);
    return image;
}

Gtk::Button* makeSymbolButton(std::string_view symbol, const std::string& tooltip) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_icon_name(iconName(symbol));
    button->set_has_frame(false);
    setTooltipText(*button, tooltip);
    return button;
}

}  // namespace quenmar
