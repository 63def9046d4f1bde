#include "open/gtk/HistoryTableView.h"

#include <algorithm>
#include <utility>

#include "foundation/Localization.h"
#include "foundation/MainLoopStallLog.h"
#include "foundation/gtk/ContextClick.h"
#include "foundation/Scheduler.h"
#include "foundation/SequencedWorker.h"
#include "open/gtk/HistoryCells.h"

namespace quenmar {
namespace {
const auto kCommandModifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                                   Gdk::ModifierType::META_MASK | Gdk::ModifierType::HYPER_MASK;

// The view makes and fills row widgets for up to some hundreds of the rows it is given, whether on screen
// or not: a long list reaches it in parts, one per turn of the main loop, of a screenful until the view
// has its widgets, then of thousands.
constexpr std::size_t kFirstRowsExposed = 16;
constexpr std::size_t kRowsWithWidgets = 512;
constexpr std::size_t kRowsExposedAtOnce = 4000;
// Items kept for visits once asked for; beyond, they are made again.
constexpr std::size_t kKeptVisitItems = 4096;

bool sameRow(const HistoryRow& a, const HistoryRow& b) {
    if (a.kind != b.kind) return false;
    return a.isVisit() ? a.visit == b.visit : a.day == b.day;
}

}  // namespace

// The list's model: one item per exposed row, made only when the view asks for it. The interface comes
// first among the bases: it is added to the type before the object is made.
class HistoryTableView::RowsModel : public Gio::ListModel, public Glib::Object {
public:
    static Glib::RefPtr<RowsModel> create(HistoryTableView& view) { return Glib::make_refptr_for_instance(new RowsModel(view)); }
    void rowsChanged(std::size_t position, std::size_t removed, std::size_t added) {
        if (removed == 0 && added == 0) return;
        items_changed(static_cast<guint>(position), static_cast<guint>(removed), static_cast<guint>(added));
    }

protected:
    GType get_item_type_vfunc() override { return G_TYPE_OBJECT; }
    guint get_n_items_vfunc() override { return static_cast<guint>(view_.exposed_); }
    gpointer get_item_vfunc(guint position) override {
        if (position >= view_.exposed_) return nullptr;
        return view_.objectFor((*view_.rows_)[position])->gobj_copy();
    }

private:
    explicit RowsModel(HistoryTableView& view) : Glib::ObjectBase(typeid(RowsModel)), view_(view) {}
    HistoryTableView& view_;
};

HistoryTableView::HistoryTableView()
    : model_(RowsModel::create(*this)),
      selection_(Gtk::MultiSelection::create(model_)),
      factory_(Gtk::SignalListItemFactory::create()),
      floatingHeading_(Gtk::Orientation::HORIZONTAL) {
    installHistoryListStyle();
    factory_->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { bind(item); });
    list_.set_model(selection_);
    list_.set_factory(factory_);
    list_.set_name("history-list");
    list_.add_css_class("history-list");
    list_.set_single_click_activate(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(list_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, QM_TR("History", "History window").c_str(), -1);
    selection_->signal_selection_changed().connect([this](guint position, guint count) { keepDayRowsUnselected(position, count); });

    // Return and Delete act on the selection; with a command modifier the list handles the key itself.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            // A row still waiting for the focus would take it back from the row the key moves to.
            pendingFocus_.disconnect();
            if ((state & kCommandModifiers) != Gdk::ModifierType{}) return false;
            // Home and End go to the first and last visit, the last maybe not given to the view yet: it gets the
            // rest of the rows at once, and the row is scrolled to once the list has them.
            const bool home = keyval == GDK_KEY_Home || keyval == GDK_KEY_KP_Home;
            const bool end = keyval == GDK_KEY_End || keyval == GDK_KEY_KP_End;
            if ((home || end) && (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType{}) {
                selectEdge(end);
                return true;
            }
            // Up and Down step from visit to visit over the day headings, from the selection.
            const bool down = keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Down;
            const bool up = keyval == GDK_KEY_Up || keyval == GDK_KEY_KP_Up;
            if ((down || up) && (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType{}) {
                moveSelection(down ? 1 : -1);
                return true;
            }
            std::function<void()>* callback = nullptr;
            if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter) callback = &onOpen;
            else if (keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete || keyval == GDK_KEY_BackSpace) callback = &onDelete;
            if (!callback) return false;
            // The focused row may go away with the change: act once the key event is over.
            if (*callback) MainLoopScheduler::shared().post([run = *callback] { run(); });
            return true;
        },
        false);
    list_.add_controller(keys);

    list_.signal_activate().connect([this](guint position) {
        if (onDoubleClick) MainLoopScheduler::shared().post([run = onDoubleClick, position] { run(static_cast<long>(position)); });
    });

    list_.add_controller(makeContextClick([this](double x, double y) { showMenu(x, y); }));

    scroller_.set_child(list_);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_has_frame(false);
    scroller_.set_vexpand(true);
    scroller_.set_hexpand(true);
    scroller_.get_vadjustment()->signal_value_changed().connect([this] { updateFloatingHeading(); });
    overlay_.set_child(scroller_);

    // The heading of the day at the top, pushed up by the next day's heading.
    floatingTitle_.set_name("history-floating-day-title");
    floatingTitle_.add_css_class("history-day-title");
    floatingTitle_.set_xalign(0);
    floatingTitle_.set_margin_start(18);
    floatingTitle_.set_margin_end(18);
    floatingTitle_.set_hexpand(true);
    floatingTitle_.set_ellipsize(Pango::EllipsizeMode::END);
    floatingHeading_.set_name("history-floating-day");
    floatingHeading_.add_css_class("history-day");
    floatingHeading_.set_size_request(-1, kHistoryDayRowHeight);
    floatingHeading_.append(floatingTitle_);
    floatingHeading_.set_visible(false);
    overlay_.add_overlay(floatingHeading_);
    overlay_.signal_get_child_position().connect(sigc::mem_fun(*this, &HistoryTableView::placeFloatingHeading), false);

    emptyLabel_.set_name("history-empty");
    emptyLabel_.add_css_class("history-empty");
    emptyLabel_.set_wrap(true);
    emptyLabel_.set_justify(Gtk::Justification::CENTER);
    emptyLabel_.set_halign(Gtk::Align::CENTER);
    emptyLabel_.set_valign(Gtk::Align::CENTER);
    emptyLabel_.set_margin_start(24);
    emptyLabel_.set_margin_end(24);
    emptyLabel_.set_can_target(false);
    overlay_.add_overlay(emptyLabel_);
}

HistoryTableView::~HistoryTableView() {
    pendingFocus_.disconnect();
    exposing_.disconnect();
}

void HistoryTableView::bind(const Glib::RefPtr<Gtk::ListItem>& item) {
    auto object = std::dynamic_pointer_cast<HistoryRowObject>(item->get_item());
    if (!object) return;
    const auto& row = object->row;
    item->set_selectable(row.isVisit());
    item->set_activatable(row.isVisit());
    // A recycled row keeps its cell while it stays of the same kind.
    const auto cellFor = [&item]<typename Cell>(Cell*) {
        auto* cell = dynamic_cast<Cell*>(item->get_child());
        if (!cell) {
            cell = Gtk::make_managed<Cell>();
            cell->listItem = item->gobj();
            item->set_child(*cell);
        }
        return cell;
    };
    if (row.isDay()) {
        cellFor(static_cast<HistoryDayCell*>(nullptr))->configure(row.day);
        return;
    }
    if (!object->icon) object->icon = iconFor ? iconFor(row.visit->url) : Glib::RefPtr<Gdk::Texture>{};
    if (!object->time) object->time = history_list::timeText(row.visit->visitedAt);
    cellFor(static_cast<HistoryVisitCell*>(nullptr))->configure(row.visit, *object->icon, *object->time);
}

void HistoryTableView::setRows(std::shared_ptr<const std::vector<HistoryRow>> rows, std::shared_ptr<const history_list::RowLayout> layout,
                               const std::vector<std::size_t>& selection) {
    auto replaced = std::exchange(rows_, std::move(rows));
    // A long list's rows and layout would take the main thread milliseconds to let go of.
    releaseInBackground(std::exchange(layout_, std::move(layout)));
    const auto& before = *replaced;
    const auto& after = *rows_;
    const std::size_t oldCount = before.size(), newCount = after.size(), oldExposed = exposed_;
    // Only the changed middle is replaced: rows kept at both ends keep their widgets as they are, so a
    // search that lists what was listed (a first letter, usually) rebinds nothing.
    std::size_t head = 0, tail = 0;
    while (head < oldCount && head < newCount && sameRow(before[head], after[head])) ++head;
    while (tail < oldCount - head && tail < newCount - head && sameRow(before[oldCount - 1 - tail], after[newCount - 1 - tail])) ++tail;
    releaseInBackground(std::move(replaced));
    fixingSelection_ = true;
    exposing_.disconnect();
    if (oldExposed == oldCount && newCount - head - tail <= kRowsExposedAtOnce) {
        exposed_ = newCount;
        if (head + tail < std::max(oldCount, newCount)) model_->rowsChanged(head, oldCount - head - tail, newCount - head - tail);
    } else {
        // A long list replaced: its first part now (the kept rows at least), the rest in later turns.
        const std::size_t kept = std::min(head, oldExposed);
        exposed_ = std::max(kept, std::min(newCount, kFirstRowsExposed));
        model_->rowsChanged(kept, oldExposed - kept, exposed_ - kept);
        exposeRest(false);
    }
    fixingSelection_ = false;
    select(selection);
    updateFloatingHeading();
}

void HistoryTableView::exposeRest(bool now) {
    exposing_.disconnect();
    if (exposed_ >= rows_->size()) return;
    const auto exposeNext = [this](std::size_t count) {
        const auto from = exposed_;
        exposed_ += count;
        fixingSelection_ = true;
        model_->rowsChanged(from, 0, count);
        fixingSelection_ = false;
    };
    if (now) return exposeNext(rows_->size() - exposed_);
    exposing_ = Glib::signal_idle().connect([this, exposeNext] {
        const MainLoopSection section("history-window-more-rows");
        exposeNext(std::min(exposed_ < kRowsWithWidgets ? kFirstRowsExposed : kRowsExposedAtOnce, rows_->size() - exposed_));
        return exposed_ < rows_->size();
    });
}

void HistoryTableView::exposeThrough(std::size_t row) {
    if (row >= exposed_ && row < rows_->size()) exposeRest(true);
}

Glib::RefPtr<HistoryRowObject> HistoryTableView::objectFor(const HistoryRow& row) {
    if (row.isVisit()) {
        if (visitObjects_.size() >= kKeptVisitItems && !visitObjects_.count(row.visit.get())) visitObjects_.clear();
        auto& object = visitObjects_[row.visit.get()];
        if (!object) object = HistoryRowObject::create(row);
        return object;
    }
    auto& object = dayObjects_[{row.day.start, row.day.title}];
    if (!object) object = HistoryRowObject::create(row);
    return object;
}

void HistoryTableView::forgetVisits() {
    visitObjects_.clear();
    dayObjects_.clear();
}

void HistoryTableView::forgetVisits(const std::vector<HistoryVisitRef>& gone) {
    for (const auto& visit : gone) visitObjects_.erase(visit.get());
}

std::vector<std::size_t> HistoryTableView::selectedRows() const {
    std::vector<std::size_t> result;
    auto selected = selection_->get_selection();
    GtkBitsetIter iter;
    guint value = 0;
    for (bool more = gtk_bitset_iter_init_first(&iter, selected->gobj(), &value); more; more = gtk_bitset_iter_next(&iter, &value)) {
        if (value < rows_->size()) result.push_back(value);
    }
    return result;
}

void HistoryTableView::select(const std::vector<std::size_t>& rows) {
    auto selected = Gtk::Bitset::create();
    const auto& listed = *rows_;
    for (auto row : rows) {
        if (row >= listed.size() || !listed[row].isVisit()) continue;
        exposeThrough(row);
        selected->add(static_cast<guint>(row));
    }
    auto mask = Gtk::Bitset::create();
    if (exposed_ > 0) mask->add_range(0, static_cast<guint>(exposed_));
    selection_->set_selection(selected, mask);
}

void HistoryTableView::keepDayRowsUnselected(guint position, guint count) {
    if (fixingSelection_) return;
    // Ranges (Shift-click, select all) may span day headings; headings never stay selected.
    std::vector<guint> days;
    const auto& dayRows = layout_->dayRows();
    for (auto it = std::lower_bound(dayRows.begin(), dayRows.end(), std::size_t(position)); it != dayRows.end() && *it < std::size_t(position) + count;
         ++it) {
        if (selection_->is_selected(static_cast<guint>(*it))) days.push_back(static_cast<guint>(*it));
    }
    if (days.empty()) return;
    fixingSelection_ = true;
    for (auto day : days) selection_->unselect_item(day);
    fixingSelection_ = false;
}

void HistoryTableView::scrollToRow(std::size_t row) {
    if (row >= rows_->size()) return;
    exposeThrough(row);
    const auto scroll = [this, row] { list_.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(static_cast<guint32>(row))); };
    scroll();
    // Far down a long list most rows' heights are the view's guess until they get widgets: asked again once
    // the view has laid out the rows around it, it lands on the row instead of where the guess put it.
    if (scrollAgain_) list_.remove_tick_callback(scrollAgain_);
    scrollAgain_ = list_.add_tick_callback([this, scroll, frames = 0](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
        scroll();
        if (++frames < 2) return true;
        scrollAgain_ = 0;
        return false;
    });
}

void HistoryTableView::selectEdge(bool last) {
    const auto& rows = *rows_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t row = last ? rows.size() - 1 - i : i;
        if (!rows[row].isVisit()) continue;
        select({row});
        focusRow(row);
        return;
    }
}

void HistoryTableView::moveSelection(int step) {
    const auto selection = selectedRows();
    const auto& rows = *rows_;
    long row = selection.empty() ? (step > 0 ? -1 : static_cast<long>(rows.size())) : static_cast<long>(step > 0 ? selection.back() : selection.front());
    for (row += step; row >= 0 && row < static_cast<long>(rows.size()); row += step) {
        if (rows[static_cast<std::size_t>(row)].isVisit()) break;
    }
    if (row < 0 || row >= static_cast<long>(rows.size())) return;
    select({static_cast<std::size_t>(row)});
    focusRow(static_cast<std::size_t>(row));
}

void HistoryTableView::focusRow(std::size_t row) {
    pendingFocus_.disconnect();
    if (row >= rows_->size()) return;
    scrollToRow(row);
    auto focusBoundRow = [this, row] {
        for (auto* child = list_.get_first_child(); child; child = child->get_next_sibling()) {
            auto* cell = dynamic_cast<HistoryCell*>(child->get_first_child());
            if (cell && cell->position() == static_cast<long>(row)) return child->grab_focus();
        }
        return false;
    };
    if (focusBoundRow()) return;
    list_.grab_focus();
    // The row gets its widget at the list's next layout.
    auto attempts = std::make_shared<int>(0);
    pendingFocus_ = Glib::signal_timeout().connect(
        [focusBoundRow, attempts] { return !focusBoundRow() && ++*attempts < 200; }, 15);
}

bool HistoryTableView::hasFocus() const {
    const auto* window = dynamic_cast<const Gtk::Window*>(list_.get_root());
    for (const Gtk::Widget* widget = window ? window->get_focus() : nullptr; widget; widget = widget->get_parent()) {
        if (widget == &list_) return true;
    }
    return false;
}

double HistoryTableView::visibleTop() const { return scroller_.get_vadjustment()->get_value(); }
double HistoryTableView::pageSize() const { return scroller_.get_vadjustment()->get_page_size(); }
void HistoryTableView::setVisibleTop(double top) {
    // A place below the rows the view has: it needs them all.
    if (top > 0) exposeRest(true);
    scroller_.get_vadjustment()->set_value(top);
    updateFloatingHeading();
}

void HistoryTableView::updateFloatingHeading() {
    const double top = visibleTop();
    const auto row = layout_->rowAt(top);
    const auto day = row ? layout_->dayRowOf(*row) : std::nullopt;
    if (top <= 0 || !day) {
        floatingHeading_.set_visible(false);
        return;
    }
    floatingTitle_.set_text((*rows_)[*day].day.title);
    floatingShift_ = 0;
    if (auto next = layout_->nextDayRow(*row)) {
        const double distance = layout_->top(*next) - top;
        if (distance < kHistoryDayRowHeight) floatingShift_ = distance - kHistoryDayRowHeight;
    }
    floatingHeading_.set_visible(true);
    overlay_.queue_allocate();
}

bool HistoryTableView::placeFloatingHeading(Gtk::Widget* widget, Gdk::Rectangle& allocation) {
    if (widget != &floatingHeading_) return false;
    allocation = Gdk::Rectangle(0, static_cast<int>(floatingShift_), overlay_.get_width(), kHistoryDayRowHeight);
    return true;
}

long HistoryTableView::rowAt(double x, double y) {
    for (auto* picked = list_.pick(x, y, Gtk::PickFlags::DEFAULT); picked && picked != &list_; picked = picked->get_parent()) {
        if (auto* cell = dynamic_cast<HistoryCell*>(picked)) return cell->position();
    }
    return -1;
}

void HistoryTableView::showMenu(double x, double y) {
    if (!menuForRow) return;
    auto model = menuForRow(rowAt(x, y));
    if (!model) return;
    double ox = x, oy = y;
    list_.translate_coordinates(overlay_, x, y, ox, oy);
    menu_.popup(overlay_, model, Gdk::Rectangle(static_cast<int>(ox), static_cast<int>(oy), 1, 1));
}

}  // namespace quenmar
