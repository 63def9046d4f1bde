#pragma once
// Holds an action popup's page at the size the popup chose. A web view asks for its content's size, and a
// popover grows to whatever its child asks: framed, the page is laid out in the popup's room and scrolls.
#include <gtk/gtk.h>

namespace quenmar {

// A new frame holding the page (which it takes as its only child until it goes).
GtkWidget* makePopupPageFrame(GtkWidget* page);
void setPopupPageSize(GtkWidget* frame, int width, int height);

}  // namespace quenmar
