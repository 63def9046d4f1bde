#pragma once
// Images and buttons that draw a named symbol with the icon theme's symbolic icon (see SymbolIcons.h).
#include <gtkmm.h>

#include <string_view>

namespace quenmar {

// A managed image of the symbol at the pixel size; the theme's missing-image icon for an unknown symbol.
Gtk::Image* makeSymbolImage(std::string_view symbol, int pixelSize = 16);
// A managed frameless button that shows only the symbol; the tooltip names what it does.
Gtk::Button* makeSymbolButton(std::string_view symbol, const std::string& tooltip);

}  // namespace quenmar
