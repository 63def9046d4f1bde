#pragma once
// Where the window controller shows a popover, or where a fly-in animation starts or ends: a widget (held
// while the anchor lives), a rectangle in it and the preferred edge. The edges keep their stored numbers:
// 1 is the lower edge and 3 the upper one, counted upwards.
#include <gtkmm.h>

namespace quenmar {

enum class WorkspacePopoverEdge { minY = 1, maxY = 3 };

inline Gtk::PositionType positionFor(WorkspacePopoverEdge edge) {
    return edge == WorkspacePopoverEdge::minY ? Gtk::PositionType::BOTTOM : Gtk::PositionType::TOP;
}

struct WorkspacePopoverAnchor {
    WorkspacePopoverAnchor(Gtk::Widget& anchorView, Gdk::Rectangle anchorRect, WorkspacePopoverEdge anchorEdge)
        : view(&anchorView), rect(anchorRect), edge(anchorEdge) {
        g_object_ref(view->gobj());
    }
    WorkspacePopoverAnchor(const WorkspacePopoverAnchor& other) : view(other.view), rect(other.rect), edge(other.edge) {
        g_object_ref(view->gobj());
    }
    WorkspacePopoverAnchor& operator=(const WorkspacePopoverAnchor& other) {
        if (this != &other) {
            g_object_ref(other.view->gobj());
            g_object_unref(view->gobj());
            view = other.view;
            rect = other.rect;
            edge = other.edge;
        }
        return *this;
    }
    ~WorkspacePopoverAnchor() { g_object_unref(view->gobj()); }

    Gtk::Widget* view;
    Gdk::Rectangle rect;
    WorkspacePopoverEdge edge;
};

}  // namespace quenmar
