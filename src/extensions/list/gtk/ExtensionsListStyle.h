#pragma once
// Shared look and small helpers of the extensions list and its popovers.
#include <gtkmm.h>

#include <string>

namespace quenmar {

// Once per display: sizes, fonts and theme colours of the list, its rows and popovers.
void installExtensionsListStyle();
void setAccessibleLabel(Gtk::Accessible& widget, const std::string& text);
// "%@" in a translated pattern filled with a value.
std::string fillPattern(const std::string& pattern, const std::string& value);

}  // namespace quenmar
