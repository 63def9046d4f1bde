#pragma once
// Reordering the rows of one sidebar list by dragging them inside that list. The payload is the row's
// id under the list's private type; a drop is taken only from a drag this very list started, so rows
// from the other list, another window or another program are refused.
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "workspace/sidebar/SidebarDragRules.h"
#include "workspace/sidebar/gtk/SidebarSectionList.h"

namespace quenmar {

class SidebarRowDragAndDrop {
public:
    struct Source {
        std::function<std::string()> searchText;         // the search field's text now
        std::function<std::vector<std::string>()> ids;   // the listed rows' ids, in order
        // Reports the move; false when nobody takes it, which refuses the drop.
        std::function<bool(const std::string& id, int index)> reorder;
    };
    SidebarRowDragAndDrop(SidebarSectionList& list, sidebar::DragKind kind, Source source);
    ~SidebarRowDragAndDrop();
    SidebarRowDragAndDrop(const SidebarRowDragAndDrop&) = delete;
    SidebarRowDragAndDrop& operator=(const SidebarRowDragAndDrop&) = delete;

    bool isDragging() const { return drag_ != nullptr; }
    int startedDrags() const { return startedDrags_; }
    // The list shows the frame of a drag over it.
    bool showsDropHighlight() const {
        return (list_.listView().get_state_flags() & Gtk::StateFlags::DROP_ACTIVE) == Gtk::StateFlags::DROP_ACTIVE;
    }

private:
    Glib::RefPtr<Gdk::ContentProvider> prepare(double x, double y);
    bool isOwnDrag(const Glib::RefPtr<Gdk::Drop>& drop) const;
    std::optional<int> gapAt(double x, double y);
    bool drop(const Glib::RefPtr<Gdk::Drop>& drop, double x, double y);
    void settleRows();
    void clearDropHighlight();

    SidebarSectionList& list_;
    sidebar::DragKind kind_;
    Source source_;
    Glib::RefPtr<Gtk::DragSource> dragSource_;
    Glib::RefPtr<Gtk::DropTargetAsync> dropTarget_;
    GdkDrag* drag_ = nullptr;  // the drag this list started, while it runs
    std::string payload_;
    int startRow_ = -1;
    int startedDrags_ = 0;
};

}  // namespace quenmar
