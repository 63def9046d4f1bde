#include "open/gtk/HistoryTableView.h"

#include "foundation/Localization.h"
#include "foundation/Scheduler.h"
#include "open/gtk/HistoryCells.h"

namespace quenmar {
namespace {
const auto kCommandModifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                                   Gdk::ModifierType::META_MASK | Gdk::ModifierType::HYPER_MASK;
}  // namespace

HistoryTableView::HistoryTableView()
    : store_(Gio::ListStore<HistoryRowObject>::create()),
      selection_(Gtk::MultiSelection::create(store_)),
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
            if ((state & kCommandModifiers) != Gdk::ModifierType{}) return false;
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

    auto rightClick = Gtk::GestureClick::create();
    rightClick->set_button(GDK_BUTTON_SECONDARY);
    rightClick->signal_pressed().connect([this, gesture = rightClick.get()](int, double x, double y) {
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        showMenu(x, y);
    });
    list_.add_controller(rightClick);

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

void HistoryTableView::setRows(const std::vector<HistoryRow>& rows, const std::vector<std::size_t>& selection) {
    rows_ = rows;
    layout_ = history_list::RowLayout(rows_);
    std::vector<Glib::RefPtr<HistoryRowObject>> objects;
    objects.reserve(rows_.size());
    for (const auto& row : rows_) objects.push_back(objectFor(row));
    // Only the changed middle is replaced: rows kept at both ends keep their widgets as they are, so a
    // search that lists what was listed (a first letter, usually) rebinds nothing.
    const std::size_t before = listed_.size();
    std::size_t prefix = 0;
    while (prefix < before && prefix < objects.size() && listed_[prefix] == objects[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < before - prefix && suffix < objects.size() - prefix && listed_[before - 1 - suffix] == objects[objects.size() - 1 - suffix]) ++suffix;
    fixingSelection_ = true;
    if (prefix < before || prefix < objects.size()) {
        std::vector<Glib::RefPtr<HistoryRowObject>> middle(objects.begin() + prefix, objects.end() - suffix);
        store_->splice(static_cast<guint>(prefix), static_cast<guint>(before - prefix - suffix), middle);
    }
    listed_ = std::move(objects);
    fixingSelection_ = false;
    select(selection);
    updateFloatingHeading();
}

Glib::RefPtr<HistoryRowObject> HistoryTableView::objectFor(const HistoryRow& row) {
    if (row.isVisit()) {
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
        if (value < rows_.size()) result.push_back(value);
    }
    return result;
}

void HistoryTableView::select(const std::vector<std::size_t>& rows) {
    auto selected = Gtk::Bitset::create();
    for (auto row : rows) {
        if (row < rows_.size() && rows_[row].isVisit()) selected->add(static_cast<guint>(row));
    }
    auto mask = Gtk::Bitset::create();
    if (!rows_.empty()) mask->add_range(0, static_cast<guint>(rows_.size()));
    selection_->set_selection(selected, mask);
}

void HistoryTableView::keepDayRowsUnselected(guint position, guint count) {
    if (fixingSelection_) return;
    // Ranges (Shift-click, select all) may span day headings; headings never stay selected.
    std::vector<guint> days;
    for (guint i = position; i < position + count && i < rows_.size(); ++i) {
        if (rows_[i].isDay() && selection_->is_selected(i)) days.push_back(i);
    }
    if (days.empty()) return;
    fixingSelection_ = true;
    for (auto day : days) selection_->unselect_item(day);
    fixingSelection_ = false;
}

void HistoryTableView::scrollToRow(std::size_t row) {
    if (row >= rows_.size()) return;
    list_.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(static_cast<guint32>(row)));
}

void HistoryTableView::moveSelection(int step) {
    const auto selection = selectedRows();
    long row = selection.empty() ? (step > 0 ? -1 : static_cast<long>(rows_.size())) : static_cast<long>(step > 0 ? selection.back() : selection.front());
    for (row += step; row >= 0 && row < static_cast<long>(rows_.size()); row += step) {
        if (rows_[static_cast<std::size_t>(row)].isVisit()) break;
    }
    if (row < 0 || row >= static_cast<long>(rows_.size())) return;
    select({static_cast<std::size_t>(row)});
    focusRow(static_cast<std::size_t>(row));
}

void HistoryTableView::focusRow(std::size_t row) {
    pendingFocus_.disconnect();
    if (row >= rows_.size()) return;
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
    scroller_.get_vadjustment()->set_value(top);
    updateFloatingHeading();
}

void HistoryTableView::updateFloatingHeading() {
    const double top = visibleTop();
    const auto row = layout_.rowAt(top);
    const auto day = row ? layout_.dayRowOf(*row) : std::nullopt;
    if (top <= 0 || !day) {
        floatingHeading_.set_visible(false);
        return;
    }
    floatingTitle_.set_text(rows_[*day].day.title);
    floatingShift_ = 0;
    if (auto next = layout_.nextDayRow(*row)) {
        const double distance = layout_.top(*next) - top;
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
