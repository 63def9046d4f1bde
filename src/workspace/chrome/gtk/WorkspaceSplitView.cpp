/*
 * Lays a sidebar and a page side by side with a draggable divider between them. model_ holds the
 * sidebar's visibility, width and drag state; size_allocate_vfunc turns it into frames_, which hit
 * testing, drawing and the start of a drag then read. Changes therefore go to the model first and
 * queue a new allocation. Visibility changes reach the owner through report, whether they come
 * from a call or from a drag.
 */
#include "workspace/chrome/gtk/WorkspaceSplitView.h"

#include <cmath>

#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"
#include "foundation/gtk/MeasuredAllocation.h"
#include "foundation/gtk/WidgetChildren.h"

namespace quenmar {
namespace {
// The divider is one point wide; the pointer may grab it a few pixels either side.
constexpr double kDividerGrab = 4;
}  // namespace

WorkspaceSplitView::WorkspaceSplitView(std::unique_ptr<SavedLinksList> savedList) : sidebar_(std::move(savedList)) {
    set_name("workspace-split-view");
    set_overflow(Gtk::Overflow::HIDDEN);
    sidebar_.set_parent(*this);
    sidebar_.set_visible(false);

    // Captured before the panes see the press, so that the divider wins over the page's edge; a press
    // elsewhere is handed on untouched.
    drag_ = Gtk::GestureDrag::create();
    drag_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    drag_->signal_drag_begin().connect([this](double x, double) {
        if (!model_.isSidebarVisible() || !isOnDivider(x)) {
            // Denying the sequence leaves the press to the panes; claiming it below takes it away
            // from them.
            drag_->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        drag_->set_state(Gtk::EventSequenceState::CLAIMED);
        // GTK reports the drag as an offset from the press, so the starting width is kept and
        // added each time: 240 with an offset of -30 asks for 210, however many updates came
        // before.
        dragStartX_ = frames_.sidebarWidth;
        model_.beginDrag(frames_.sidebarWidth);
    });
    drag_->signal_drag_update().connect([this](double dx, double) {
        if (!model_.isDragging()) return;
        const auto change = model_.dragTo(dragStartX_ + dx, get_width());
        // A drag can hide or show the sidebar on its way; change is set only when that happens.
        // The report comes last, after the widget and the queued layout already match the model.
        if (change) sidebar_.set_visible(*change);
        queue_allocate();
        queue_draw();
        if (change) report(*change);
    });
    drag_->signal_drag_end().connect([this](double, double) {
        // A press that was denied never began a drag in the model, so there is nothing to end.
        if (!model_.isDragging()) return;
        model_.endDrag();
        queue_allocate();
    });
    add_controller(drag_);

    auto motion = Gtk::EventControllerMotion::create();
    motion->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    motion->signal_motion().connect([this](double x, double) { setDividerCursor(model_.isDragging() || isOnDivider(x)); });
    motion->signal_leave().connect([this] {
        // During a drag the pointer may run outside the view, and the resize cursor stays until it
        // is over.
        if (!model_.isDragging()) setDividerCursor(false);
    });
    add_controller(motion);
    AppearanceMonitor::shared().signalChanged().connect(sigc::hide(sigc::mem_fun(*this, &Gtk::Widget::queue_draw)));
}

WorkspaceSplitView::~WorkspaceSplitView() {
    // Only what is still ours: the page may have gone before us.
    unparentEachChild(*this);
}

void WorkspaceSplitView::setSidebarVisible(bool visible) {
    // The model is given the width last laid out along with the new visibility. The owner hears
    // only of a real change, though the widget is brought into line either way.
    const bool changed = model_.setSidebarVisible(visible, frames_.sidebarWidth);
    sidebar_.set_visible(visible);
    queue_allocate();
    queue_draw();
    if (changed) report(visible);
}

void WorkspaceSplitView::setSidebarWidth(double width) {
    model_.setSidebarWidth(width);
    queue_allocate();
}

void WorkspaceSplitView::setPage(Gtk::Widget* page) {
    auto* shown = page_.get();
    if (shown == page) return;
    // The old page may have been moved to another parent by now, and must not be torn out of it.
    if (shown && shown->get_parent() == this) shown->unparent();
    page_.reset(page);
    // This also makes the split view the parent, so the page must have no other parent at this
    // point. A null page leaves the area empty.
    if (page) page->insert_after(*this, sidebar_);
    queue_allocate();
}

void WorkspaceSplitView::report(bool visible) {
    if (onSidebarVisibilityChange) onSidebarVisibilityChange(visible);
}

bool WorkspaceSplitView::isOnDivider(double x) const {
    if (!model_.isSidebarVisible() || frames_.dividerWidth <= 0) return false;
    // With the sidebar ending at 240 and the page starting at 241, any x from 236 to 245 grabs the
    // divider.
    return x >= frames_.sidebarWidth - kDividerGrab && x <= frames_.pageX + kDividerGrab;
}

void WorkspaceSplitView::setDividerCursor(bool onDivider) {
    // Motion events come in a stream; the cursor is touched only when the answer changes. A null
    // cursor falls back to the parent's.
    if (onDivider == showsResizeCursor_) return;
    showsResizeCursor_ = onDivider;
    set_cursor(onDivider ? Gdk::Cursor::create("col-resize") : Glib::RefPtr<Gdk::Cursor>());
}

void WorkspaceSplitView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                       int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    // The panes take whatever the window gives; the split view asks for nothing itself.
    minimum = 0;
    natural = orientation == Gtk::Orientation::HORIZONTAL ? 800 : 600;
}

void WorkspaceSplitView::size_allocate_vfunc(int width, int height, int) {
    frames_ = split_view::paneFrames(width, model_.isSidebarVisible(), model_.sidebarWidth());
    const int sidebarWidth = static_cast<int>(std::lround(frames_.sidebarWidth));
    if (sidebar_.get_visible()) allocateMeasured(sidebar_, Gtk::Allocation(0, 0, sidebarWidth, height));
    if (auto* page = page_.get(); page && page->get_visible()) {
        const int pageX = static_cast<int>(std::lround(frames_.pageX));
        // The page takes what is left after its rounded start, so it ends at the right edge: a
        // width of 800 and a start of 240.6 give x = 241 and 559 pixels. The floor of 0 covers a
        // view narrower than that start.
        allocateMeasured(*page, Gtk::Allocation(pageX, 0, std::max(0, width - pageX), height));
    }
}

void WorkspaceSplitView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The panes are drawn first so that the divider lies on top of them.
    Gtk::Widget::snapshot_vfunc(snapshot);
    if (!model_.isSidebarVisible() || frames_.dividerWidth <= 0) return;
    const auto c = ThemeColors::color("sidebarDivider", AppearanceMonitor::shared().appearance());
    const Gdk::RGBA colour(c.red, c.green, c.blue, c.alpha);
    // Rounded the same way as the sidebar's width in the allocation, so the line starts exactly
    // where the sidebar ends.
    snapshot->append_color(colour, Gdk::Rectangle(static_cast<int>(std::lround(frames_.sidebarWidth)), 0, 1, get_height()));
}

}  // namespace quenmar
