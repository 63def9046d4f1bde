#include "workspace/sidebar/gtk/SidebarRowDragAndDrop.h"

#include "workspace/sidebar/gtk/SidebarTabCell.h"

namespace quenmar {

SidebarRowDragAndDrop::SidebarRowDragAndDrop(SidebarSectionList& list, sidebar::DragKind kind, Source source)
    : list_(list), kind_(kind), source_(std::move(source)) {
    dragSource_ = Gtk::DragSource::create();
    dragSource_->set_actions(Gdk::DragAction::MOVE);
    dragSource_->signal_prepare().connect(sigc::mem_fun(*this, &SidebarRowDragAndDrop::prepare), false);
    dragSource_->signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::Drag>& drag) {
        drag_ = drag->gobj();
        ++startedDrags_;
        if (auto* cell = list_.cellAt(startRow_)) dragSource_->set_icon(Gtk::WidgetPaintable::create(*cell), 20, 20);
    });
    dragSource_->signal_drag_end().connect([this](const Glib::RefPtr<Gdk::Drag>&, bool) {
        drag_ = nullptr;
        payload_.clear();
        clearDropHighlight();
        settleRows();
    });
    list_.listView().add_controller(dragSource_);

    const auto& type = sidebar::dragPayloadType(kind_);
    dropTarget_ = Gtk::DropTargetAsync::create(Gdk::ContentFormats::create(type), Gdk::DragAction::MOVE);
    dropTarget_->signal_accept().connect([this](const Glib::RefPtr<Gdk::Drop>& drop) { return isOwnDrag(drop); }, false);
    const auto motion = [this](const Glib::RefPtr<Gdk::Drop>& drop, double x, double y) {
        return isOwnDrag(drop) && gapAt(x, y) ? Gdk::DragAction::MOVE : Gdk::DragAction(0);
    };
    dropTarget_->signal_drag_enter().connect(motion, false);
    dropTarget_->signal_drag_motion().connect(motion, false);
    dropTarget_->signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::Drop>&) { clearDropHighlight(); });
    dropTarget_->signal_drop().connect(sigc::mem_fun(*this, &SidebarRowDragAndDrop::drop), false);
    list_.listView().add_controller(dropTarget_);
}

SidebarRowDragAndDrop::~SidebarRowDragAndDrop() {
    if (auto* view = &list_.listView(); view->gobj()) {
        view->remove_controller(dragSource_);
        view->remove_controller(dropTarget_);
    }
}

Glib::RefPtr<Gdk::ContentProvider> SidebarRowDragAndDrop::prepare(double x, double y) {
    // No drag while the search narrows the list: the order on screen is not the list's order then.
    if (!source_.searchText || !sidebar::canStartDrag(source_.searchText())) return {};
    const auto hit = list_.rowAtPoint(x, y);
    const auto ids = source_.ids ? source_.ids() : std::vector<std::string>();
    if (!hit || hit->first >= int(ids.size())) return {};
    startRow_ = hit->first;
    payload_ = ids[std::size_t(hit->first)];
    const auto& type = sidebar::dragPayloadType(kind_);
    return Gdk::ContentProvider::create(type, Glib::Bytes::create(payload_.data(), payload_.size()));
}

void SidebarRowDragAndDrop::settleRows() {
    // The drag held the pointer: no row heard it leave, so each asks where it is now, and the tooltip
    // follows the row now under it.
    for (int row = 0; row < list_.count(); ++row)
        if (auto* cell = list_.cellAt(row)) cell->refreshHover();
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(list_.listView().gobj()));
}

void SidebarRowDragAndDrop::clearDropHighlight() {
    // The drop target marks the list while a drag is over it, and no leave follows a drop: the mark would
    // stay around the list.
    list_.listView().unset_state_flags(Gtk::StateFlags::DROP_ACTIVE);
}

bool SidebarRowDragAndDrop::isOwnDrag(const Glib::RefPtr<Gdk::Drop>& drop) const {
    // A drop from another program has no local drag; one from another list or window is not ours.
    if (!drop || !drag_) return false;
    auto drag = drop->get_drag();
    return drag && drag->gobj() == drag_ && drop->get_formats()->contain_mime_type(sidebar::dragPayloadType(kind_));
}

std::optional<int> SidebarRowDragAndDrop::gapAt(double x, double y) {
    if (auto hit = list_.rowAtPoint(x, y)) return sidebar::dropGapRow(hit->first, hit->second);
    // Past the rows: the end of the list; above them: the top.
    return y < list_.topInset() - list_.scrollView().get_vadjustment()->get_value() ? 0 : list_.count();
}

bool SidebarRowDragAndDrop::drop(const Glib::RefPtr<Gdk::Drop>& drop, double x, double y) {
    bool taken = false;
    if (isOwnDrag(drop)) {
        const auto id = sidebar::draggedID(payload_);
        const auto gap = gapAt(x, y);
        const auto ids = source_.ids ? source_.ids() : std::vector<std::string>();
        const auto target = id && gap ? sidebar::dropTargetIndex(ids, *id, *gap) : std::nullopt;
        // A move nobody handles is refused rather than reported as done.
        taken = target && source_.reorder && source_.reorder(*id, *target);
    }
    drop->finish(taken ? Gdk::DragAction::MOVE : Gdk::DragAction(0));
    clearDropHighlight();
    return taken;
}

}  // namespace quenmar
