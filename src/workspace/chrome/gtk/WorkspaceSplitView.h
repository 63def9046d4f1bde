#pragma once
// The tab sidebar and the page side by side. It places both panes itself: the sidebar keeps a remembered
// width within fixed limits, the 1-point divider exists only while the sidebar shows, and dragging the
// divider resizes the sidebar or, dragged far enough left, collapses it.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "workspace/chrome/SplitViewRules.h"
#include "workspace/chrome/gtk/WeakWidget.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"

namespace quenmar {

class WorkspaceSplitView : public Gtk::Widget {
public:
    explicit WorkspaceSplitView(std::unique_ptr<SavedLinksList> savedList = nullptr);
    ~WorkspaceSplitView() override;

    WorkspaceSidebarView& sidebar() { return sidebar_; }
    const WorkspaceSidebarView& sidebar() const { return sidebar_; }
    // Called with the new visibility whenever it changes, by a call or by a drag.
    std::function<void(bool visible)> onSidebarVisibilityChange;

    bool isSidebarVisible() const { return model_.isSidebarVisible(); }
    void setSidebarVisible(bool visible);
    double sidebarWidth() const { return model_.sidebarWidth(); }
    // Another window's width (the caller limits it); the panes follow at once.
    void setSidebarWidth(double width);

    // The right pane; null removes it. Not owned: the split view only parents it.
    void setPage(Gtk::Widget* page);
    Gtk::Widget* page() const { return page_.get(); }
    // The panes as last placed.
    const split_view::PaneFrames& paneFrames() const { return frames_; }
    bool isDraggingDivider() const { return model_.isDragging(); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    bool isOnDivider(double x) const;
    void setDividerCursor(bool onDivider);
    void report(bool visible);

    WorkspaceSidebarView sidebar_;
    WeakWidget page_;
    split_view::SplitViewModel model_;
    split_view::PaneFrames frames_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    double dragStartX_ = 0;
    bool showsResizeCursor_ = false;
};

}  // namespace quenmar
