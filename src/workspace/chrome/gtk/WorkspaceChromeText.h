#pragma once
// The audio buttons' font (the system font at size 10, medium, with digits of one width) and the width
// such buttons reserve for a short text like a volume percentage.
#include <gtkmm.h>

#include <string>

namespace quenmar {

const Pango::FontDescription& audioButtonFont();
// Tabular digits, so that "35%" and "88%" take the same room.
Pango::AttrList audioButtonTextAttributes();
// Measured in the widget's Pango context: the text's width rounded up, less 2.
double measuredTextWidth(const std::string& text, Gtk::Widget& widget);

}  // namespace quenmar
