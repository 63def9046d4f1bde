#include "open/gtk/QuickOpenResultsList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "open/QuickOpenLayout.h"
#include "open/gtk/QuickOpenCell.h"

namespace quenmar {

namespace {
// Named like the toolkit's list so that the theme's and the panel's list rules apply unchanged.
const WidgetClassTraits kListClass{"listview", GTK_ACCESSIBLE_ROLE_LIST};
constexpr double kRow = kQuickOpenRowHeight;
// The results card shows at most six rows (see quickOpenLayout).
constexpr double kMostRowsInView = 6;
}  // namespace

QuickOpenResultsList::QuickOpenResultsList() : Glib::ObjectBase("QuenmarQuickOpenResultsList"), WidgetClassInit(kListClass) {
    set_overflow(Gtk::Overflow::HIDDEN);
    set_focusable(true);
    property_vadjustment().signal_changed().connect([this] { watchAdjustment(); });

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_pressed().connect([this, gesture = click.get()](int, double x, double y) {
        const int presses = countPress(gesture->get_current_event_time(), x, y);
        const int row = rowAt(y);
        if (row < 0) return;
        grab_focus();
        selectByPerson(row);
        if (presses == 2 && onActivate) onActivate();
    });
    add_controller(click);

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect([this](guint keyval, guint, Gdk::ModifierType) { return handleKey(keyval); }, false);
    add_controller(keys);

    // GTK finalises a widget only once it has no children left: let go of the cells when it is destroyed.
    signal_destroy().connect([this] { unparentCells(); });
    // Cells for the panel's tallest list, made now: a cell added while the list is placed asks for its
    // placing again, after the frame has drawn it without one.
    addCells(static_cast<std::size_t>(kMostRowsInView) + 1);
    preloadQuickOpenSymbols(*this);
}

void QuickOpenResultsList::addCells(std::size_t count) {
    while (cells_.size() < count) {
        auto* cell = Gtk::make_managed<QuickOpenCell>();
        cell->add_css_class("activatable");
        cell->set_child_visible(false);
        cell->set_parent(*this);
        cells_.push_back(cell);
        placedRows_.push_back(-1);
    }
}

QuickOpenResultsList::~QuickOpenResultsList() {
    adjustmentWatch_.disconnect();
    unparentCells();
}

void QuickOpenResultsList::unparentCells() {
    for (auto* cell : cells_)
        if (cell->get_parent()) cell->unparent();
    cells_.clear();
    placedRows_.clear();
}

void QuickOpenResultsList::watchAdjustment() {
    adjustmentWatch_.disconnect();
    auto adjustment = get_vadjustment();
    if (!adjustment) return;
    adjustmentWatch_ = adjustment->signal_value_changed().connect([this] {
        // Our own configure() in size_allocate also moves the value: nothing more to place then.
        if (!configuring_) queue_allocate();
    });
    queue_allocate();
}

double QuickOpenResultsList::configureScrolling(double page) {
    const double upper = measuredCount_ * kRow;
    const double top = std::clamp(scrollTop(), 0.0, std::max(0.0, upper - page));
    configuring_ = true;
    if (auto adjustment = get_vadjustment()) adjustment->configure(top, 0, upper, kRow / 2, page * 0.9, page);
    configuring_ = false;
    return top;
}

void QuickOpenResultsList::showRows(const std::vector<QuickOpenRowRef>& rows, const std::vector<QuickOpenRowRef>* after, bool moreToCome) {
    // Mostly the same vectors again, refilled: only the count kept here tells whether they changed.
    rows_ = &rows;
    after_ = after;
    listedCount_ = rowCount();
    const auto count = moreToCome ? std::max(measuredCount_, listedCount_) : listedCount_;
    const bool sameCount = measuredCount_ == count;
    measuredCount_ = count;
    selected_ = -1;
    // Told now rather than while the list is placed: the scrolled window shows or hides its scroll bar
    // by them, and a change while placing would leave the list undrawn for a frame.
    if (!sameCount) {
        auto adjustment = get_vadjustment();
        configureScrolling(adjustment ? adjustment->get_page_size() : 0);
    }
    // The height is what the scrolled window measures to show its scroll bar; only a new count changes it.
    if (sameCount) queue_allocate();
    else queue_resize();
}

void QuickOpenResultsList::rowsAdded(bool moreToCome) {
    const auto before = std::exchange(listedCount_, rowCount());
    const auto count = moreToCome ? std::max(measuredCount_, listedCount_) : listedCount_;
    if (measuredCount_ == count) {
        // Within the range kept for them: placed only where they come into view.
        const double bottom = scrollTop() + get_height();
        if (listedCount_ != before && before * kRow < bottom) queue_allocate();
        return;
    }
    measuredCount_ = count;
    auto adjustment = get_vadjustment();
    configureScrolling(adjustment ? adjustment->get_page_size() : 0);
    queue_resize();
}

void QuickOpenResultsList::select(int row) {
    selected_ = row >= 0 && row < static_cast<int>(rowCount()) ? row : -1;
    if (selected_ >= 0) scrollToRow(selected_);
    queue_allocate();
}

int QuickOpenResultsList::countPress(std::uint32_t time, double x, double y) {
    auto settings = get_settings();
    const int interval = settings ? settings->property_gtk_double_click_time().get_value() : 400;
    const int distance = settings ? settings->property_gtk_double_click_distance().get_value() : 5;
    return presses_.press(time, x, y, static_cast<std::uint32_t>(std::max(0, interval)), distance);
}

void QuickOpenResultsList::selectByPerson(int row) {
    if (row == selected_) return;
    select(row);
    if (onSelectionChanged) onSelectionChanged();
}

double QuickOpenResultsList::scrollTop() const {
    auto adjustment = get_vadjustment();
    return adjustment ? adjustment->get_value() : 0;
}

int QuickOpenResultsList::rowAt(double y) const {
    if (y < 0 || y >= get_height()) return -1;
    const auto row = static_cast<long long>(std::floor((y + scrollTop()) / kRow));
    return row >= 0 && row < static_cast<long long>(rowCount()) ? static_cast<int>(row) : -1;
}

int QuickOpenResultsList::rowsPerPage() const { return std::max(1, static_cast<int>(get_height() / kRow)); }

void QuickOpenResultsList::scrollToRow(int row) {
    auto adjustment = get_vadjustment();
    if (!adjustment) return;
    const double top = row * kRow;
    const double page = adjustment->get_page_size();
    if (top < adjustment->get_value()) adjustment->set_value(top);
    else if (page > 0 && top + kRow > adjustment->get_value() + page) adjustment->set_value(top + kRow - page);
}

bool QuickOpenResultsList::handleKey(guint keyval) {
    const int count = static_cast<int>(rowCount());
    if (count == 0) return false;
    int row = selected_;
    switch (keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: row = std::max(row - 1, 0); break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: row = std::min(row + 1, count - 1); break;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: row = std::max(row - rowsPerPage(), 0); break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: row = std::min(std::max(row, 0) + rowsPerPage(), count - 1); break;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: row = 0; break;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: row = count - 1; break;
    default: return false;
    }
    selectByPerson(row);
    return true;
}

QuickOpenCell* QuickOpenResultsList::cellShowing(int row) const {
    if (row < 0 || row >= static_cast<int>(rowCount())) return nullptr;
    for (std::size_t slot = 0; slot < cells_.size(); ++slot) {
        auto* cell = cells_[slot];
        if (placedRows_[slot] == row && cell->get_child_visible() && cell->row() == rowAtIndex(static_cast<std::size_t>(row))) return cell;
    }
    return nullptr;
}

void QuickOpenResultsList::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                         int& natural_baseline) const {
    minimum = natural = 0;
    if (orientation == Gtk::Orientation::VERTICAL) minimum = natural = static_cast<int>(std::min<double>(measuredCount_ * kRow, INT_MAX));
    minimum_baseline = natural_baseline = -1;
}

void QuickOpenResultsList::size_allocate_vfunc(int width, int height, int) {
    const auto count = rowCount();
    const double top = configureScrolling(height);
    configuring_ = true;
    if (auto adjustment = get_hadjustment()) adjustment->configure(0, 0, width, width * 0.1, width * 0.9, width);
    configuring_ = false;

    addCells(static_cast<std::size_t>(std::ceil(height / kRow)) + 1);
    const auto first = static_cast<std::size_t>(top / kRow);
    const auto last = std::min(count, static_cast<std::size_t>(std::ceil((top + height) / kRow)));
    std::vector<bool> used(cells_.size(), false);
    std::vector<QuickOpenCell*> placing(last > first ? last - first : 0, nullptr);
    // Rows still in view keep their cells, and what those have drawn; the other rows take the cells left.
    for (auto row = first; row < last; ++row) {
        for (std::size_t slot = 0; slot < cells_.size(); ++slot) {
            if (used[slot] || placedRows_[slot] < 0 || cells_[slot]->row() != rowAtIndex(row)) continue;
            used[slot] = true;
            placedRows_[slot] = static_cast<long long>(row);
            placing[row - first] = cells_[slot];
            break;
        }
    }
    std::size_t free = 0;
    for (auto row = first; row < last; ++row) {
        if (placing[row - first]) continue;
        while (used[free]) ++free;
        used[free] = true;
        placedRows_[free] = static_cast<long long>(row);
        placing[row - first] = cells_[free];
    }
    for (auto row = first; row < last; ++row) {
        auto* cell = placing[row - first];
        cell->configure(rowAtIndex(row));
        if (static_cast<int>(row) == selected_) cell->set_state_flags(Gtk::StateFlags::SELECTED, false);
        else cell->unset_state_flags(Gtk::StateFlags::SELECTED);
        cell->set_child_visible(true);
        // Measured before placed, as GTK wants (constant sizes: answered from its cache).
        int minimum = 0, natural = 0, baseline = -1, naturalBaseline = -1;
        cell->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, naturalBaseline);
        cell->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, baseline, naturalBaseline);
        cell->size_allocate(Gdk::Rectangle(0, static_cast<int>(std::lround(row * kRow - top)), width, static_cast<int>(kRow)), -1);
    }
    for (std::size_t slot = 0; slot < cells_.size(); ++slot) {
        if (used[slot]) continue;
        cells_[slot]->set_child_visible(false);
        // A listed history row keeps its whole history: a hidden cell lets go of it while the rows it
        // replaced still hold it, so that it is never the last to.
        cells_[slot]->configure(nullptr);
        placedRows_[slot] = -1;
    }

    // The row menu hangs from the list.
    for (auto* child = get_first_child(); child; child = child->get_next_sibling())
        if (GTK_IS_POPOVER(child->gobj())) gtk_popover_present(GTK_POPOVER(child->gobj()));
}

}  // namespace quenmar
