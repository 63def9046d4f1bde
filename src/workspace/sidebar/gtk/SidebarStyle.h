#pragma once
// The sidebar's CSS: plain list rows, the shortcut badge, glass backings and dark private rows.
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <string>

#include "base/gtk/PointerAndPlacement.h"
#include "foundation/JsonConventions.h"
#include "foundation/gtk/MenuPerOpening.h"
#include "foundation/gtk/WidgetChildren.h"
#include "workspace/WorkspacePresentation.h"

namespace quenmar {

inline constexpr const char* kSidebarDarkRowClass = "qm-sidebar-dark-row";
// Installs the sidebar's style sheet on the default display once.
void ensureSidebarStyle();

// Children of a hand-made container go when it is disposed, which for a managed widget comes before its
// C++ destructor.
inline void unparentChildren(Gtk::Widget& widget) {
    if (!widget.gobj()) return;
    unparentEachChild(widget);
}
inline void unparentChildrenOnDestroy(Gtk::Widget& widget) {
    widget.signal_destroy().connect([&widget] { unparentChildren(widget); });
}

// Where the pointer is now, in the widget's coordinates; nothing while it is not over the widget's
// surface or the widget is not shown. For hover that must be right without a crossing event.
std::optional<std::pair<double, double>> pointerPosition(Gtk::Widget& widget);
// The same in two halves: the pointer over the widget's window, in the window's coordinates (a round trip
// to the display server, worth reading once for many widgets of a window), then that point in the widget's.
std::optional<std::pair<double, double>> pointerOverWindow(Gtk::Widget& widget);
std::optional<std::pair<double, double>> windowPointInWidget(Gtk::Widget& widget, const std::optional<std::pair<double, double>>& point);
// Whether a point in the widget's coordinates lies inside it.
bool liesInside(const Gtk::Widget& widget, const std::optional<std::pair<double, double>>& point);

// Pops a new context menu up at a point of its parent (which presents it when allocated). `onClosed`, when
// given, runs each time a menu of these closes.
void popUpContextMenu(MenuPerOpening& menus, Gtk::Widget& parent, const Glib::RefPtr<Gio::MenuModel>& model, double x, double y,
                      std::function<void()> onClosed = {});

inline void setAccessibleLabel(Gtk::Widget& widget, const std::string& text) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

// A tab or site icon as a texture; nothing when there is none or it cannot be read.
Glib::RefPtr<Gdk::Texture> faviconTexture(const WorkspaceImage& image);

}  // namespace quenmar
