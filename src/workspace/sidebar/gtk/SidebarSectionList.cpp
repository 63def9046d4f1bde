#include "workspace/sidebar/gtk/SidebarSectionList.h"

#include <algorithm>
#include <set>
#include <utility>

#include "foundation/SequencedWorker.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"
#include "workspace/sidebar/gtk/SidebarTabRow.h"

namespace quenmar {

// A row of the store: a spacer of a given height, or the index of a row of `rows_`.
class SidebarSectionList::Item : public Glib::Object {
public:
    static Glib::RefPtr<Item> spacer() { return Glib::make_refptr_for_instance(new Item(-1)); }
    static Glib::RefPtr<Item> row(int index) { return Glib::make_refptr_for_instance(new Item(index)); }
    int index;
    int height = 0;

private:
    explicit Item(int index) : Glib::ObjectBase(typeid(Item)), index(index) {}
};

// The list's model: the spacers at either end and one item per row, each row's item made only when the view
// asks for it, so that a search listing a long history's visits makes objects only for the rows on screen.
// The interface comes first among the bases: it is added to the type before the object is made.
class SidebarSectionList::RowsModel : public Gio::ListModel, public Glib::Object {
public:
    static Glib::RefPtr<RowsModel> create(const SidebarSectionList& list) { return Glib::make_refptr_for_instance(new RowsModel(list)); }
    // After the list's rows changed: the view reads the new count and the new items of the range.
    void rowsChanged(guint position, guint removed, guint added) { items_changed(position, removed, added); }

protected:
    GType get_item_type_vfunc() override { return G_TYPE_OBJECT; }
    guint get_n_items_vfunc() override { return guint(list_.exposed_ + 2); }
    gpointer get_item_vfunc(guint position) override {
        const auto count = list_.exposed_;
        if (position > count + 1) return nullptr;
        const auto item = position == 0 ? list_.top_ : position == count + 1 ? list_.bottom_ : Item::row(int(position) - 1);
        return item->gobj_copy();
    }

private:
    explicit RowsModel(const SidebarSectionList& list) : Glib::ObjectBase(typeid(RowsModel)), list_(list) {}
    const SidebarSectionList& list_;
};

SidebarSectionList::SidebarSectionList(int rowHeight, const std::string& accessibleLabel) : rowHeight_(rowHeight) {
    top_ = Item::spacer();
    bottom_ = Item::spacer();
    model_ = RowsModel::create(*this);
    selection_ = Gtk::SingleSelection::create(model_);
    selection_->set_autoselect(false);
    selection_->set_can_unselect(true);
    selection_->set_selected(GTK_INVALID_LIST_POSITION);
    // A row that took the hover from a layout under a still pointer heard no enter, so it hears no leave
    // either: the list's own motion and leave tell its rows where the pointer went.
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect([this](double, double) { refreshHoverAfterLayout(); });
    motion->signal_leave().connect([this] {
        for (auto& [item, bound] : bound_)
            if (bound.cell && bound.cell->get_visible()) bound.cell->refreshHover(std::nullopt);
    });
    list_.add_controller(motion);
    factory_ = Gtk::SignalListItemFactory::create();
    factory_->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
        auto* row = Gtk::make_managed<SidebarTabRow>();
        // A row shows either the cell or a day header; both live as long as the list item, whichever is shown.
        auto* cell = Gtk::make_managed<SidebarTabCell>();
        auto* header = Gtk::make_managed<Gtk::Label>();
        header->add_css_class("qm-sidebar-day-header");
        header->set_xalign(0);
        header->set_ellipsize(Pango::EllipsizeMode::END);
        g_object_ref(cell->gobj());
        g_object_ref(header->gobj());
        g_object_set_data(G_OBJECT(listItem->gobj()), "qm-cell", cell);
        g_object_set_data(G_OBJECT(listItem->gobj()), "qm-day-header", header);
        row->setChild(cell);
        listItem->set_child(*row);
    });
    factory_->signal_teardown().connect([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
        for (const char* key : {"qm-cell", "qm-day-header"})
            if (auto* widget = static_cast<Gtk::Widget*>(g_object_steal_data(G_OBJECT(listItem->gobj()), key))) g_object_unref(widget->gobj());
    });
    factory_->signal_bind().connect(sigc::mem_fun(*this, &SidebarSectionList::bind));
    factory_->signal_unbind().connect(sigc::mem_fun(*this, &SidebarSectionList::unbind));
    list_.set_model(selection_);
    list_.set_factory(factory_);
    setAccessibleLabel(list_, accessibleLabel);
    scroll_.set_child(list_);

    selection_->signal_selection_changed().connect([this](guint, guint) {
        syncSelection();
        if (updating_) return;
        if (auto row = selectedRow(); row && onSelect) onSelect(*row);
    });
    // A click on the row that was already selected, and a double click, are reported after the list's own
    // handling; a click that became a drag reports nothing.
    auto click = Gtk::GestureClick::create();
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([this](int, double x, double y) {
        pressRow_ = rowAt(x, y);
        pressWasSelected_ = pressRow_ && selectedRow() == pressRow_;
    });
    click->signal_released().connect([this, gesture = click.get()](int count, double x, double y) {
        const auto row = rowAt(x, y);
        if (!row || row != pressRow_ || selectedRow() != row) return;
        if (count == 2 && onDoubleClick) onDoubleClick(*row);
        else if (pressWasSelected_ && onReselect) onReselect(*row);
        (void)gesture;
    });
    list_.add_controller(click);
}

SidebarSectionList::~SidebarSectionList() {
    if (revealAgain_) list_.remove_tick_callback(revealAgain_);
    exposing_.disconnect();
    revealOnSize_.disconnect();
    forgetPointer_.disconnect();
    hoverAfterLayout_.disconnect();
}

void SidebarSectionList::setRowHeight(int height) {
    if (rowHeight_ == height) return;
    rowHeight_ = height;
    for (auto& [item, bound] : bound_) apply(*item, bound);
}

namespace {
constexpr std::size_t kRowsReleasedElsewhere = 2000;
// The view makes and fills row widgets for up to some hundreds of the rows it is given, whether on screen or
// not: a long list reaches it in parts, one per turn of the main loop, of a screenful until the view has
// its widgets, then of thousands.
constexpr std::size_t kFirstRowsExposed = 32;
constexpr std::size_t kRowsWithWidgets = 512;
constexpr std::size_t kRowsExposedAtOnce = 4000;
}  // namespace

bool SidebarSectionList::setRows(std::vector<SidebarListRow> rows) {
    auto replaced = std::exchange(rows_, std::move(rows));
    bool sameIds = replaced.size() == rows_.size();
    for (std::size_t i = 0; sameIds && i < rows_.size(); ++i) sameIds = rows_[i].id == replaced[i].id;
    // Only the rows between those kept at both ends are replaced: the kept ones keep their row widgets,
    // those after the change shifted to their new places.
    const auto oldCount = replaced.size(), newCount = rows_.size();
    std::size_t head = 0, tail = 0;
    if (!sameIds) {
        while (head < oldCount && head < newCount && replaced[head].id == rows_[head].id) ++head;
        while (tail < oldCount - head && tail < newCount - head && replaced[oldCount - 1 - tail].id == rows_[newCount - 1 - tail].id) ++tail;
    }
    // A row asked to be shown among the rows replaced is no longer the one meant.
    if (!sameIds && revealAgain_) {
        list_.remove_tick_callback(revealAgain_);
        revealAgain_ = 0;
    }
    // Letting go of a long history's rows costs the main thread milliseconds for nothing it shows.
    if (replaced.size() > kRowsReleasedElsewhere) releaseInBackground(std::move(replaced));
    updating_ = true;
    const std::size_t oldExposed = exposed_;
    if (sameIds) {
        for (auto& [item, bound] : bound_) apply(*item, bound, false);
    } else if (oldExposed == oldCount && newCount - tail - head <= kRowsExposedAtOnce) {
        const auto shift = static_cast<int>(newCount) - static_cast<int>(oldCount);
        const auto changedFrom = static_cast<int>(head), changedUntil = static_cast<int>(oldCount - tail);
        // Only items on screen are held by the view: the others are made again at their new places.
        std::set<Item*> kept;
        for (auto& [item, bound] : bound_) {
            if (item->index < 0 || (item->index >= changedFrom && item->index < changedUntil)) continue;
            if (item->index >= changedUntil) item->index += shift;
            kept.insert(item);
        }
        // A selected row among those replaced is not found among the new ones: let go of it before the
        // selection would look for it through every new row.
        if (auto selected = selectedRow(); selected && *selected >= changedFrom && *selected < changedUntil)
            selection_->set_selected(GTK_INVALID_LIST_POSITION);
        exposed_ = newCount;
        model_->rowsChanged(guint(1 + head), guint(oldCount - tail - head), guint(newCount - tail - head));
        // Their hover is read once they stand in their new places.
        for (auto& [item, bound] : bound_)
            if (kept.count(item)) apply(*item, bound, false);
    } else {
        // A long list replaced: its first part now, the rest in later turns.
        if (selectedRow()) selection_->set_selected(GTK_INVALID_LIST_POSITION);
        exposed_ = std::min(newCount, kFirstRowsExposed);
        model_->rowsChanged(1, guint(oldExposed), guint(exposed_));
        exposeRest(false);
    }
    if (!sameIds) {
        // A tooltip on screen belongs to the row that was under the pointer before.
        gtk_widget_trigger_tooltip_query(GTK_WIDGET(list_.gobj()));
        refreshHoverAfterLayout();
    }
    updating_ = false;
    return !sameIds;
}

void SidebarSectionList::exposeRest(bool now) {
    exposing_.disconnect();
    if (exposed_ >= rows_.size()) return;
    const auto exposeNext = [this](std::size_t count) {
        const auto from = exposed_;
        exposed_ += count;
        model_->rowsChanged(guint(1 + from), 0, guint(count));
    };
    if (now) return exposeNext(rows_.size() - exposed_);
    exposing_ = Glib::signal_idle().connect([this, exposeNext] {
        exposeNext(std::min(exposed_ < kRowsWithWidgets ? kFirstRowsExposed : kRowsExposedAtOnce, rows_.size() - exposed_));
        return exposed_ < rows_.size();
    });
}

const std::optional<std::pair<double, double>>& SidebarSectionList::pointerThisTurn() {
    if (!pointerThisTurn_) {
        pointerThisTurn_ = pointerOverWindow(list_);
        // Read again in a later turn: the pointer moves.
        forgetPointer_ = Glib::signal_idle().connect(
            [this] {
                pointerThisTurn_.reset();
                return false;
            },
            Glib::PRIORITY_HIGH);
    }
    return *pointerThisTurn_;
}

void SidebarSectionList::refreshHoverAfterLayout() {
    if (hoverAfterLayout_.connected()) return;
    auto clock = list_.get_frame_clock();
    if (!clock) return;
    // Once the frame is painted: the list may lay its rows out more than once in a frame, and the places
    // read after the first layout were not yet their last. A cell whose hover changes asks for one more frame.
    hoverAfterLayout_ = clock->signal_paint().connect(
        [this] {
            hoverAfterLayout_.disconnect();
            const auto pointer = pointerOverWindow(list_);
            for (auto& [item, bound] : bound_)
                if (bound.cell && bound.cell->get_visible()) bound.cell->refreshHover(pointer);
        },
        true);
}

void SidebarSectionList::setInsets(int top, int bottom) {
    if (top_->height == top && bottom_->height == bottom) return;
    const bool rowsMove = top_->height != top;
    top_->height = top;
    bottom_->height = bottom;
    for (auto& [item, bound] : bound_)
        if (item->index < 0) apply(*item, bound);
    // The rows move under a pointer that stays still (a tab pinned above them): no crossing event tells them.
    if (rowsMove) refreshHoverAfterLayout();
}

void SidebarSectionList::select(std::optional<int> row) {
    if (row && *row >= int(exposed_)) exposeRest(true);
    updating_ = true;
    if (row && *row >= 0 && *row < count()) selection_->set_selected(guint(*row + 1));
    // Not unselect_all(): this toolkit's single selection leaves it undone.
    else selection_->set_selected(GTK_INVALID_LIST_POSITION);
    updating_ = false;
}

std::optional<int> SidebarSectionList::selectedRow() const {
    const guint position = selection_->get_selected();
    if (position == GTK_INVALID_LIST_POSITION || position == 0 || position > guint(rows_.size())) return std::nullopt;
    return int(position) - 1;
}

void SidebarSectionList::scrollToRow(int row) {
    if (row < 0 || row >= count()) return;
    if (row >= int(exposed_)) exposeRest(true);
    revealRow(row);
    // The view places its rows from an anchor of its own at its next layouts, which can undo a scroll made
    // before them (rows just given, far down): the row is revealed again in the next frames.
    if (revealAgain_) list_.remove_tick_callback(revealAgain_);
    revealAgain_ = list_.add_tick_callback([this, row, frames = 0](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
        if (!pendingReveal_ && row < count()) revealRow(row);
        if (++frames < 3) return true;
        revealAgain_ = 0;
        return false;
    });
}

void SidebarSectionList::revealRow(int row) {
    // Rows have one height, so the row's place is known: scroll only as far as needed to show it clear of
    // the insets (scrolling to the item itself would hide the top spacer).
    auto adjustment = scroll_.get_vadjustment();
    const double top = top_->height + double(row) * rowHeight_, bottom = top + rowHeight_;
    const double value = adjustment->get_value(), page = adjustment->get_page_size();
    if (page <= 0 || adjustment->get_upper() < bottom + bottom_->height) {
        // No size yet, or not yet the rows just given: the row is revealed once the list has them (scrolling
        // now would scroll past the top, or stop short).
        pendingReveal_ = row;
        if (!revealOnSize_.connected())
            revealOnSize_ = adjustment->signal_changed().connect([this] {
                if (scroll_.get_vadjustment()->get_page_size() <= 0) return;
                revealOnSize_.disconnect();
                if (auto pending = std::exchange(pendingReveal_, std::nullopt); pending && *pending < count()) scrollToRow(*pending);
            });
        return;
    }
    pendingReveal_.reset();
    if (top - top_->height < value) adjustment->set_value(top - top_->height);
    else if (bottom + bottom_->height > value + page) adjustment->set_value(bottom + bottom_->height - page);
}

SidebarTabCell* SidebarSectionList::cellAt(int row) const {
    for (const auto& [item, bound] : bound_)
        if (item->index == row && bound.cell && bound.cell->get_parent() == bound.row) return bound.cell;
    return nullptr;
}

int SidebarSectionList::topInset() const { return top_->height; }

std::optional<std::pair<int, double>> SidebarSectionList::rowAtPoint(double x, double y) {
    for (Gtk::Widget* widget = list_.pick(x, y); widget && widget != &list_; widget = widget->get_parent()) {
        auto* row = dynamic_cast<SidebarTabRow*>(widget);
        if (!row) continue;
        for (const auto& [item, bound] : bound_) {
            if (bound.row != row || item->index < 0) continue;
            double rx = 0, ry = 0;
            list_.translate_coordinates(*row, x, y, rx, ry);
            const int height = std::max(1, row->get_height());
            return std::make_pair(item->index, std::clamp(ry / height, 0.0, 1.0));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void SidebarSectionList::bind(const Glib::RefPtr<Gtk::ListItem>& listItem) {
    auto item = std::dynamic_pointer_cast<Item>(listItem->get_item());
    auto* row = dynamic_cast<SidebarTabRow*>(listItem->get_child());
    if (!item || !row) return;
    auto* cell = static_cast<SidebarTabCell*>(g_object_get_data(G_OBJECT(listItem->gobj()), "qm-cell"));
    auto* header = static_cast<Gtk::Label*>(g_object_get_data(G_OBJECT(listItem->gobj()), "qm-day-header"));
    listItem->set_selectable(item->index >= 0);
    listItem->set_activatable(item->index >= 0);
    const Bound bound{row, cell, header};
    // A row widget shows one item: a rebind can come without the unbind of its previous item.
    for (auto it = bound_.begin(); it != bound_.end();) it = it->second.row == row ? bound_.erase(it) : std::next(it);
    bound_[item.get()] = bound;
    apply(*item, bound);
}

void SidebarSectionList::unbind(const Glib::RefPtr<Gtk::ListItem>& listItem) {
    auto item = std::dynamic_pointer_cast<Item>(listItem->get_item());
    if (!item) return;
    if (auto it = bound_.find(item.get()); it != bound_.end()) {
        if (it->second.cell) it->second.cell->setRow(nullptr);
        bound_.erase(it);
    }
}

void SidebarSectionList::apply(Item& item, const Bound& bound, bool rowsMoved) {
    if (item.index < 0 || item.index >= count()) {
        bound.row->setRowHeight(item.height);
        bound.row->setSelected(false);
        bound.row->setPrivate(false);
        bound.row->setBrowserTab(false);
        if (bound.cell) {
            bound.row->setChild(bound.cell);
            bound.cell->setRow(nullptr);
            bound.cell->set_visible(false);
        }
        return;
    }
    const auto& data = rows_[std::size_t(item.index)];
    bound.row->setRowHeight(data.height > 0 ? data.height : rowHeight_);
    if (data.dayTitle && bound.dayHeader) {
        if (bound.cell) bound.cell->setRow(nullptr);
        bound.row->setChild(bound.dayHeader);
        bound.row->setBrowserTab(false);
        bound.row->setPrivate(false);
        bound.row->setSelected(false);
        bound.dayHeader->set_text(*data.dayTitle);
        return;
    }
    if (bound.cell) bound.row->setChild(bound.cell);
    bound.row->setBrowserTab(data.isBrowserTab);
    bound.row->setPrivate(data.isPrivate);
    bound.row->setSelected(selectedRow() == item.index);
    if (!bound.cell) return;
    bound.cell->set_visible(true);
    bound.cell->setRow(bound.row);
    bound.cell->configure(contentForRow ? contentForRow(item.index) : data.content);
    // Rows move under a pointer that stays still: no crossing event tells the cell.
    if (rowsMoved) bound.cell->refreshHover(pointerThisTurn());
    bound.cell->setShortcutNumber(data.shortcutNumber);
    if (onBindCell) onBindCell(*bound.cell, item.index);
}

void SidebarSectionList::syncSelection() {
    const auto selected = selectedRow();
    for (auto& [item, bound] : bound_) bound.row->setSelected(item->index >= 0 && selected == item->index);
}

std::optional<int> SidebarSectionList::rowAt(double x, double y) {
    if (auto hit = rowAtPoint(x, y)) return hit->first;
    return std::nullopt;
}

}  // namespace quenmar
