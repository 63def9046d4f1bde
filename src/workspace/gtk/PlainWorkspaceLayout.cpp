/*
 * Builds the sidebar's tab list and the page slot beside it, and keeps one list row per presented
 * tab. A presentation comes in through update(), which refreshes the rows it names or has
 * placeRows() bring the list into the new order, then moves the selection. Gestures go the other
 * way, to actions_, which may be null; selecting and closing a tab wait for the main loop first.
 * rows_ and presentation_.tabs stand in the same order once update() is done, so a row's index
 * serves for both.
 */
#include "workspace/gtk/PlainWorkspaceLayout.h"

#include "foundation/gtk/ContextClick.h"
#include "foundation/gtk/TooltipText.h"

#include "base/gtk/SymbolImages.h"
#include "foundation/Localization.h"
#include "web/TabSchedules.h"
#include "workspace/RowUpdates.h"

#include <unordered_map>
#include <unordered_set>

namespace quenmar {

PlainWorkspaceLayout::PlainWorkspaceLayout() {
    root_.set_name("workspace-plain-layout");
    sidebar_.set_size_request(kSidebarWidth, -1);
    sidebar_.set_hexpand(false);  // the new-tab button must not widen the list
    sidebar_.set_margin(6);
    newTab_.set_label(QM_TR("New Tab", "Workspace interface"));
    newTab_.set_name("workspace-new-tab");
    newTab_.set_hexpand(true);
    newTab_.signal_clicked().connect([this] {
        if (actions_) actions_->newTab();
    });
    header_.append(newTab_);
    header_.append(spinner_);
    sidebar_.append(header_);
    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    // The list still delivers row-activated to the clicked row after this handler, and selecting a tab may
    // change the rows: the selection is handed on from the main loop, once the list is done with the row.
    list_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
        // applying_ is set while update() selects a row itself; without the test, showing a
        // presentation would come back as a selectTab() call. The signal also comes with a null
        // row when the selection is cleared.
        if (applying_ || !row) return;
        const auto index = static_cast<std::size_t>(row->get_index());
        // The id is captured rather than the index, since the rows may have moved by the time the
        // callback runs.
        if (index < presentation_.tabs.size()) deferToIdle([this, id = presentation_.tabs[index].id] {
            if (actions_) actions_->selectTab(id);
        });
    });
    list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        if (applying_ || !row || !actions_) return;
        const auto index = static_cast<std::size_t>(row->get_index());
        // A click that selects a row activates it too. As selectTab() is deferred, selectedID
        // still names the former tab at that moment, so a first click on another tab does not
        // count as a reselect.
        if (index < presentation_.tabs.size() && presentation_.tabs[index].id == presentation_.selectedID)
            actions_->reselectTab(presentation_.tabs[index].id);
    });
    scroller_.set_child(listHost_);
    scroller_.set_vexpand(true);
    // With no sideways scrolling the rows have to fit the sidebar's width, and long titles end in
    // an ellipsis instead.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    sidebar_.append(scroller_);
    extensionsButton_.set_icon_name("application-x-addon-symbolic");
    extensionsButton_.set_name("workspace-extensions");
    setTooltipText(extensionsButton_, QM_TR("Extensions", "Settings page"));
    extensionsButton_.set_halign(Gtk::Align::END);
    extensionsButton_.signal_clicked().connect([this] {
        if (actions_) actions_->showExtensions();
    });
    sidebar_.append(extensionsButton_);
    pageSlot_.set_hexpand(true);
    pageSlot_.set_vexpand(true);
    pageSlot_.set_margin(pageMargin());
    root_.append(sidebar_);
    root_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
    root_.append(pageSlot_);
}

void PlainWorkspaceLayout::attach(Gtk::Widget& page) {
    // The earlier page goes first, so the slot holds one page at most and the same page can be
    // attached again: a widget must have no parent when it is appended. page_ is a plain pointer,
    // so a page has to be detached before it is destroyed.
    detachPage();
    page_ = &page;
    page.set_hexpand(true);
    page.set_vexpand(true);
    pageSlot_.append(page);
}

void PlainWorkspaceLayout::detachPage() {
    // A page that has meanwhile moved to another container is only forgotten, as a box can remove
    // no child but its own.
    if (page_ && page_->get_parent() == &pageSlot_) pageSlot_.remove(*page_);
    page_ = nullptr;
}

void PlainWorkspaceLayout::setTabsVisible(bool visible) {
    // Setting the same value again reports nothing, so a listener that sets the visibility in
    // response does not start a loop.
    if (sidebar_.get_visible() == visible) return;
    sidebar_.set_visible(visible);
    if (actions_) actions_->tabsVisibilityChanged(visible);
}

void PlainWorkspaceLayout::apply(const WorkspacePresentation& presentation) { update(presentation, PresentationChange::everything()); }

void PlainWorkspaceLayout::update(const WorkspacePresentation& presentation, const PresentationChange& change) {
    // The ids are compared with rows_ even when the change says the rows are the same. With rows
    // A, B and tabs A, C the second id differs, and placeRows() runs rather than B's row being
    // filled with C.
    bool sameRows = !change.rowsChanged && presentation.tabs.size() == rows_.size();
    for (std::size_t i = 0; sameRows && i < presentation.tabs.size(); ++i) sameRows = presentation.tabs[i].id == rows_[i].id;
    // Stored before any row is touched: placeRows(), fillRow() and selectShownRow() read
    // presentation_.
    presentation_ = presentation;
    applying_ = true;
    if (sameRows) {
        // A row's countdown can come from presentation_.pins, so a tab whose pin's remaining time
        // changed must be in updatedIDs as well.
        for (std::size_t i = 0; i < presentation_.tabs.size(); ++i)
            if (change.updatedIDs.count(presentation_.tabs[i].id)) fillRow(rows_[i], presentation_.tabs[i]);
    } else {
        placeRows();
    }
    // Placing rows may have taken out the selected one, so the selection is then set again even if
    // the change does not mention it.
    if (!sameRows || change.selectionChanged) selectShownRow();
    applying_ = false;
}

// Carries out the steps that lead from the shown ids to the next ones, then rebuilds rows_ in tab
// order. From A, B, C to A, C, D, for instance, the steps "remove B" and "insert D at 2" leave the
// widgets of A and C untouched.
void PlainWorkspaceLayout::placeRows() {
    std::vector<std::string> shown, next;
    for (const auto& row : rows_) shown.push_back(row.id);
    for (const auto& tab : presentation_.tabs) next.push_back(tab.id);
    std::unordered_map<std::string, Row> byID;
    // Tab ids have to be unique, as emplace() keeps only the first row of an id.
    for (auto& row : rows_) byID.emplace(row.id, std::move(row));
    rows_.clear();
    std::unordered_set<std::string> made;
    for (const auto& step : planRowUpdates(shown, next)) {
        if (step.kind == RowUpdate::Kind::remove) {
            if (auto found = byID.find(step.id); found != byID.end()) {
                // The row is a managed widget and goes once the list drops it; its entry is erased
                // with it, so that no pointer to it stays behind.
                list_.remove(*found->second.row);
                byID.erase(found);
            }
            continue;
        }
        // The step's index is a place both in the new tabs and in the list, so the steps must be
        // run in the order planned.
        auto row = makeRow(presentation_.tabs[step.index]);
        list_.insert(*row.row, static_cast<int>(step.index));
        byID[step.id] = std::move(row);
        made.insert(step.id);
    }
    // Kept rows are all filled again here, whatever updatedIDs says, while new ones were filled by
    // makeRow(). at() throws if the steps left a tab without a row.
    for (const auto& tab : presentation_.tabs) {
        auto& row = byID.at(tab.id);
        if (!made.count(tab.id)) fillRow(row, tab);
        rows_.push_back(std::move(row));
    }
}

// Must run with applying_ set. When no row has the selected id, the list's selection stays as it
// is.
void PlainWorkspaceLayout::selectShownRow() {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == presentation_.selectedID && list_.get_selected_row() != rows_[i].row) list_.select_row(*rows_[i].row);
}

// The widgets are managed and belong to their parents, so Row holds plain pointers, and the caller
// has to put the row into the list. The handlers keep the tab's id, which still holds after the
// row's index changes.
PlainWorkspaceLayout::Row PlainWorkspaceLayout::makeRow(const WorkspaceTabSummary& tab) {
    Row row;
    row.id = tab.id;
    row.row = Gtk::make_managed<Gtk::ListBoxRow>();
    row.row->set_name("workspace-tab-row");
    row.row->add_controller(makeContextClick([this, id = tab.id](double, double) { showTabMenu(id); }));
    row.box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    row.title = Gtk::make_managed<Gtk::Label>();
    row.title->set_use_markup(false);  // plain text, never markup
    row.title->set_ellipsize(Pango::EllipsizeMode::END);
    row.title->set_xalign(0);
    row.title->set_hexpand(true);
    row.box->append(*row.title);
    auto* close = makeSymbolButton("xmark", QM_TR("Close Tab", "Workspace interface"));
    close->set_name("workspace-tab-close");
    // Closing removes this button's row: not inside its own signal.
    close->signal_clicked().connect([this, id = tab.id] {
        deferToIdle([this, id] {
            if (actions_) actions_->closeTab(id);
        });
    });
    row.box->append(*close);
    row.row->set_child(*row.box);
    // Comes after the title is in the box, because fillRow() places the countdown relative to it.
    fillRow(row, tab);
    return row;
}

namespace {

// Returns null for empty data and for bytes that do not decode, which create_from_bytes() reports
// by throwing; the row then simply has no icon.
Gtk::Image* makeFaviconImage(const FaviconIcon& favicon) {
    if (favicon.png.empty()) return nullptr;
    try {
        auto* icon = Gtk::make_managed<Gtk::Image>(Gdk::Texture::create_from_bytes(Glib::Bytes::create(favicon.png.data(), favicon.png.size())));
        icon->set_pixel_size(16);
        icon->set_name("workspace-tab-favicon");
        return icon;
    } catch (const Glib::Error&) {
        return nullptr;
    }
}

void setTextIfChanged(Gtk::Label& label, const std::string& text) {
    // raw() compares the bytes; Glib::ustring's own comparison goes by the locale's collation,
    // where different texts can count as equal.
    if (label.get_text().raw() != text) label.set_text(text);
}

}  // namespace

void PlainWorkspaceLayout::fillRow(Row& row, const WorkspaceTabSummary& tab) {
    // The site icon, when one is known; a new image only when the icon itself changed.
    if (row.faviconShown != tab.favicon) {
        // Remembered even if no image comes of it, so an icon that does not decode is not tried
        // again at each update.
        row.faviconShown = tab.favicon;
        if (row.favicon) row.box->remove(*row.favicon);
        row.favicon = tab.favicon ? makeFaviconImage(*tab.favicon) : nullptr;
        if (row.favicon) row.box->prepend(*row.favicon);
    }
    // The pin pointer itself tells whether the symbol is shown, so work is done only when it
    // disagrees with the tab. The order stays icon, pin, title: an icon that arrives later is
    // prepended and so lands before the pin.
    if (tab.isPinned != (row.pin != nullptr)) {
        if (row.pin) {
            row.box->remove(*row.pin);
            row.pin = nullptr;
        } else {
            row.pin = makeSymbolImage("pin.fill");
            row.pin->set_name("workspace-tab-pin");
            setTooltipText(*row.pin, QM_TR("Pinned", "Workspace interface"));
            if (row.favicon) row.box->insert_child_after(*row.pin, *row.favicon);
            else row.box->prepend(*row.pin);
        }
    }
    // A private, unloaded tab titled "News" reads "Private · (News)", with the first word
    // translated.
    std::string prefix;
    if (tab.isPrivate) prefix += QM_TR("Private", "Workspace interface") + std::string(" · ");
    setTextIfChanged(*row.title, prefix + (tab.isUnloaded ? "(" + tab.title + ")" : tab.title));
    if (row.title->get_tooltip_text().raw() != tab.detail) setTooltipText(*row.title, tab.detail);
    // Schedules: the time left until an unload, the end of the sound, or a pinned site's open.
    std::optional<double> remaining = tab.unloadRemaining;
    // The first time that is set wins, in the order unload, sound, pin. The optional is tested,
    // not its number, so a remaining time of 0 still keeps the later ones out.
    if (!remaining && tab.hasUnloadTimer) remaining = tab.mediaRemaining;
    for (const auto& pin : presentation_.pins)
        if (!remaining && pin.openRemaining && pin.tab && pin.tab->id == tab.id) remaining = pin.openRemaining;
    const auto text = remaining ? formatRemainingTime(*remaining) : std::nullopt;
    // The label exists only while there is text for it; formatRemainingTime() may also give none,
    // which removes it. It goes after the title and so before the close button.
    if (text && !row.countdown) {
        row.countdown = Gtk::make_managed<Gtk::Label>();
        row.countdown->set_name("workspace-tab-countdown");
        row.countdown->add_css_class("dim-label");
        row.box->insert_child_after(*row.countdown, *row.title);
    } else if (!text && row.countdown) {
        row.box->remove(*row.countdown);
        row.countdown = nullptr;
    }
    if (text) setTextIfChanged(*row.countdown, *text);
}

std::optional<WorkspaceAnchor> PlainWorkspaceLayout::extensionsAnchor() const {
    // The rectangle is in the button's own coordinates, hence the origin 0, 0. There is no anchor
    // while the button is not on show.
    if (!sidebar_.get_visible() || !extensionsButton_.get_mapped()) return std::nullopt;
    return WorkspaceAnchor{const_cast<Gtk::Button*>(&extensionsButton_),
                           Gdk::Rectangle(0, 0, extensionsButton_.get_width(), extensionsButton_.get_height())};
}

std::optional<WorkspaceAnchor> PlainWorkspaceLayout::iconAnchor(const std::string& tabID) const {
    if (!areTabsVisible()) return std::nullopt;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A tab with no icon, or one that is not mapped, ends up with no anchor.
        if (rows_[i].id != tabID || !rows_[i].favicon || !rows_[i].favicon->get_mapped()) continue;
        auto* icon = rows_[i].favicon;
        return WorkspaceAnchor{icon, Gdk::Rectangle(0, 0, icon->get_width(), icon->get_height())};
    }
    return std::nullopt;
}

// Idle callbacks of one priority run in the order they were added, so the one running is the front
// of deferred_. It is erased before the action, which may defer more work or bring down this
// layout; nothing after action() touches a member. Erasing a connection does not disconnect it.
void PlainWorkspaceLayout::deferToIdle(std::function<void()> action) {
    deferred_.push_back(Glib::signal_idle().connect([this, action = std::move(action)] {
        deferred_.erase(deferred_.begin());
        action();
        return false;
    }));
}

PlainWorkspaceLayout::~PlainWorkspaceLayout() {
    // Callbacks still waiting hold this layout's pointer and must not run once it is gone.
    for (auto& connection : deferred_) connection.disconnect();
}

bool PlainWorkspaceLayout::showTabMenu(const std::string& id) {
    if (!actions_) return false;
    auto model = actions_->menuForTab(id);
    if (!model) return false;
    std::size_t index = 0;
    while (index < presentation_.tabs.size() && presentation_.tabs[index].id != id) ++index;
    // For an unknown id the index has run to the number of tabs, where the list has no row, and
    // the result is false.
    auto* row = list_.get_row_at_index(static_cast<int>(index));
    if (!row) return false;
    double x = 0, y = 0;
    // The menu opens over the list's host, not the row, so the row's corner is first turned into
    // list coordinates.
    row->translate_coordinates(list_, 0, 0, x, y);
    tabMenu_.popup(listHost_, model, Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), row->get_width(), row->get_height()));
    return true;
}

void PlainWorkspaceLayout::updateWindowState(bool isFullScreen, bool, bool isBorderTransparent) {
    // Both flags are stored before pageMargin() reads them.
    isFullScreen_ = isFullScreen;
    isBorderTransparent_ = isBorderTransparent;
    pageSlot_.set_margin(pageMargin());
}

// The page's margin on each side; until the window's state is told, that of a window with a border.
int PlainWorkspaceLayout::pageMargin() const { return isBorderTransparent_ || isFullScreen_ ? 0 : 8; }

LayoutSize PlainWorkspaceLayout::windowContentSize(LayoutSize pageSize) const {
    // Beside the page, what the row holds besides its slot (the tab list when shown, the separator), each
    // with its margins; around it, the page's margins, which a window not yet shown may not have been given.
    LayoutSize size = pageSize;
    for (const auto* child = root_.get_first_child(); child; child = child->get_next_sibling()) {
        // The slot is left out because pageSize stands for its content; a hidden tab list takes no
        // room.
        if (child == &pageSlot_ || !child->get_visible()) continue;
        int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
        child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
        size.width += natural;
    }
    // For an 800 by 600 page, with a tab list measuring 232, a separator of 1 and a margin of 8,
    // the result is 800 + 232 + 1 + 16 = 1049 wide and 616 high.
    size.width += 2 * pageMargin();
    size.height += 2 * pageMargin();
    return size;
}

void PlainWorkspaceLayout::setLoading(bool isLoading) {
    if (isLoading) spinner_.start();
    else spinner_.stop();
}

}  // namespace quenmar
