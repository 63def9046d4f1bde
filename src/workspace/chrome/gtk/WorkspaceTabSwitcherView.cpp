/*
 * Lists a window's tabs on a rounded plate and reports picks and closes by tab id. update()
 * replaces the copied tabs, builds the rows from them and then selects by position, so the row
 * numbers the list hands back are looked up in the same copy. While the view moves the selection
 * itself, a flag mutes the list's callback, leaving only the user's own picks to report. A pick
 * does not change the stored selection; that waits for the next update().
 */
#include "workspace/chrome/gtk/WorkspaceTabSwitcherView.h"

#include "base/BrowserShortcuts.h"
#include "base/ThemeColors.h"
#include "base/gtk/AppearanceMonitor.h"
#include "foundation/Localization.h"
#include "workspace/TabSwitcherRules.h"
#include "workspace/chrome/gtk/ChromeDrawing.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"

namespace quenmar {
namespace {
constexpr double kCornerRadius = 18;
constexpr int kInsetX = 6, kInsetY = 8;
}  // namespace

WorkspaceTabSwitcherView::WorkspaceTabSwitcherView() {
    set_name("tab-switcher");
    table_.scrollView().set_parent(*this);
    unparentChildrenOnDestroy(*this);  // managed: disposed before its destructor runs
    table_.setInsets(0, 0);  // the plate has its own margin
    table_.listView().set_focusable(false);  // never takes the keyboard from the page
    table_.listView().set_name("tab-switcher-table");
    table_.onSelect = [this](int row) {
        // Selections made by update() or by the reset below are the view's own and must not be
        // reported as picks.
        if (updating_) return;
        if (row < 0 || std::size_t(row) >= tabs_.size()) {
            // A click into empty space: the window's tab stays selected, nothing is reported.
            updating_ = true;
            table_.select(selectedRow());
            updating_ = false;
            return;
        }
        const auto id = tabs_[std::size_t(row)].id;
        // Picking the tab that is already selected reports nothing.
        if (id != selectedID_ && onSelect) onSelect(id);
    };
    table_.onBindCell = [this](SidebarTabCell& cell, int row) {
        if (row < 0 || std::size_t(row) >= tabs_.size()) return;
        // The id, not the summary: a later update changes the tab but never its id.
        cell.onClose = [this, id = tabs_[std::size_t(row)].id] {
            if (onClose) onClose(id);
        };
    };
}

WorkspaceTabSwitcherView::~WorkspaceTabSwitcherView() { unparentChildren(*this); }

std::optional<int> WorkspaceTabSwitcherView::shortcutNumberForTab(std::size_t row) const {
    auto& shortcuts = BrowserShortcuts::shared();
    // update() stores the result in each row, so a changed binding shows in the list only after
    // the next update().
    return switcherShortcutNumber(row, shortcuts.isRecording, [&shortcuts](const std::string& id) { return shortcuts.binding(id); });
}

// Empty both when nothing is selected and when the selected id is not among the tabs, which clears
// the list's selection in update().
std::optional<int> WorkspaceTabSwitcherView::selectedRow() const {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (selectedID_ && tabs_[i].id == *selectedID_) return int(i);
    return std::nullopt;
}

void WorkspaceTabSwitcherView::update(const std::vector<WorkspaceTabSummary>& tabs, const std::optional<std::string>& selectedID) {
    updating_ = true;
    // Compared before selectedID_ is overwritten. Without it, every refresh of a title or icon
    // would scroll the list back to the selected tab.
    const bool sameSelection = selectedID_ == selectedID;
    tabs_ = tabs;
    selectedID_ = selectedID;
    std::vector<SidebarListRow> rows;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        SidebarListRow row;
        row.id = tabs_[i].id;
        row.content = sidebar::tabRowContent(tabs_[i]);
        row.isBrowserTab = true;
        row.isPrivate = tabs_[i].isPrivate;
        row.shortcutNumber = shortcutNumberForTab(i);
        rows.push_back(std::move(row));
    }
    // The rows go in before the selection, because the selected index counts in the new rows.
    table_.setRows(std::move(rows));
    const auto selected = selectedRow();
    table_.select(selected);
    if (!sameSelection && selected) table_.scrollToRow(*selected);
    updating_ = false;
}

void WorkspaceTabSwitcherView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                             int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = 0;
    // Five tabs at a row height of 40 ask for 5 * 40 + 2 * 8 = 216; the zero minimum lets the
    // parent give less.
    natural = orientation == Gtk::Orientation::HORIZONTAL ? 320 : int(tabs_.size()) * table_.rowHeight() + 2 * kInsetY;
}

void WorkspaceTabSwitcherView::size_allocate_vfunc(int width, int height, int) {
    // A width of 10 would leave 10 - 12 = -2 for the list; GTK needs sizes that are not negative,
    // hence the clamp.
    table_.scrollView().size_allocate(Gtk::Allocation(kInsetX, kInsetY, std::max(0, width - 2 * kInsetX), std::max(0, height - 2 * kInsetY)), -1);
}

void WorkspaceTabSwitcherView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int width = get_width(), height = get_height();
    const auto appearance = AppearanceMonitor::shared().appearance();
    // The glass plate with a soft shadow under it.
    GskRoundedRect outline;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    gsk_rounded_rect_init_from_rect(&outline, &bounds, float(kCornerRadius));
    const GdkRGBA shadow{0, 0, 0, 0.25f};
    gtk_snapshot_append_outset_shadow(snapshot->gobj(), &outline, &shadow, 0, 4, 0, 16);
    auto cairo = snapshot->append_cairo(Gdk::Rectangle(0, 0, width, height));
    const auto fill = ThemeColors::color("windowBackground", appearance);
    const auto edge = ThemeColors::color("glassBorder", appearance);
    // Inset by half a point so the 1-point edge, centred on the path, fills the outermost pixel
    // instead of being cut in half by the widget's bounds.
    chrome_drawing::roundedRect(cairo, 0.5, 0.5, width - 1, height - 1, kCornerRadius);
    cairo->set_source_rgba(fill.red, fill.green, fill.blue, 0.92);
    cairo->fill_preserve();
    cairo->set_source_rgba(edge.red, edge.green, edge.blue, edge.alpha);
    cairo->set_line_width(1);
    cairo->stroke();
    snapshot_child(table_.scrollView(), snapshot);
}

}  // namespace quenmar
