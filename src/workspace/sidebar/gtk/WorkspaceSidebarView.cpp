/*
 * Builds the sidebar panel and lays out its toolbar, lists, headings and search row as direct
 * children of one widget. The full tab and pin lists are filtered by the search text into
 * tabs_list_ and pins_, whose indexes are the list rows, and events on rows go back to the owner
 * as ids through callbacks. An allocation computes layout_ from the filtered counts and places the
 * children; a follow-up step sets insets, reveals the selection and refreshes the hover. Layout
 * code counts y upwards and GTK downwards, so points and frames are flipped between them. Apply
 * pins before tabs, since applying tabs syncs the selection of both lists.
 */
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"
#include "foundation/gtk/TooltipText.h"

#include <cmath>

#include "base/BrowserShortcuts.h"
#include "base/gtk/SymbolImages.h"
#include "foundation/Localization.h"
#include "open/gtk/LibrarySavedLinksList.h"
#include "workspace/chrome/gtk/WorkspaceWindowDragging.h"
#include "workspace/sidebar/gtk/SidebarStyle.h"
#include "workspace/sidebar/SidebarSearch.h"
#include "workspace/sidebar/SidebarToolbarState.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"

namespace quenmar {
namespace {


// The button comes back without a parent. The constructor attaches it to the panel with
// set_parent, in the order that decides what lies on top.
Gtk::Button* toolbarButton(const char* symbol, const std::string& text) {
    auto* button = makeSymbolButton(symbol, text);
    button->add_css_class("qm-sidebar-button");
    setAccessibleLabel(*button, text);
    return button;
}

// Ellipsizing lets a heading become narrower than its text when the sidebar is narrow.
void styleHeading(Gtk::Label& label, const std::string& text) {
    label.set_text(text);
    label.set_xalign(0);
    label.set_ellipsize(Pango::EllipsizeMode::END);
    label.add_css_class("qm-sidebar-heading");
}

}  // namespace

// Without a list from the caller the panel makes its own LibrarySavedLinksList, so savedList_ is
// set from here on and is used without null checks. The toolbar and the Clear menu are built
// before the children are parented, because the parenting loop dereferences the button pointers.
WorkspaceSidebarView::WorkspaceSidebarView(std::unique_ptr<SavedLinksList> savedList)
    : savedList_(savedList ? std::move(savedList) : std::make_unique<LibrarySavedLinksList>()) {
    ensureSidebarStyle();
    set_name("workspace-sidebar");
    add_css_class("qm-sidebar");
    set_overflow(Gtk::Overflow::HIDDEN);
    // A default that can be replaced or emptied: the press handler below checks it before each
    // call.
    performTitleBarDoubleClick = [](Gtk::Window& window) { workspace_window_dragging::performTitleBarDoubleClick(window); };

    styleHeading(savedHeading_, workspaceText("Saved"));
    styleHeading(historyHeading_, workspaceText("History"));
    newFolderButton_ = toolbarButton("folder.badge.plus", workspaceText("New Folder"));
    newFolderButton_->signal_clicked().connect([this] { savedList_->createFolder(); });
    savedScroll_.set_child(savedList_->outlineView());
    // The row counts of the saved list feed the section layout, and counts() reads them afresh in
    // each allocation, so asking for a new allocation is enough here.
    savedList_->onContentChange = [this] { queue_allocate(); };
    buildToolbar();
    buildClearMenu();

    noResults_.set_text(workspaceText("No Results"));
    noResults_.add_css_class("dim-label");
    noResults_.set_wrap(true);
    noResults_.set_justify(Gtk::Justification::CENTER);
    // The message covers the list area, so it lets presses through to the panel, whose menu for
    // empty space would otherwise find the label under the pointer.
    noResults_.set_can_target(false);
    searchBar_.add_css_class("qm-sidebar-glass");
    g_object_set(searchField_.gobj(), "placeholder-text", workspaceText("Search tabs and history").c_str(), nullptr);
    setAccessibleLabel(searchField_, workspaceText("Search tabs and history"));
    searchField_.set_hexpand(true);
    searchField_.set_valign(Gtk::Align::CENTER);
    searchField_.add_css_class("qm-sidebar-search");
    searchField_.set_margin_start(2);
    searchField_.set_margin_end(2);
    searchBar_.append(searchField_);
    // GTK's search entry delays this signal a little while the user types, so the lists are not
    // filtered again for each key. Until it comes, search_ can be behind the text in the field.
    searchField_.signal_search_changed().connect([this] { searchChanged(); });
    extensionsGlass_.add_css_class("qm-sidebar-glass");
    extensionsButton_ = makeSymbolButton("puzzlepiece.extension", QM_TR("Extensions", "Settings page"));
    extensionsButton_->set_name("sidebar-extensions");
    extensionsButton_->add_css_class("qm-sidebar-button");
    extensionsButton_->signal_clicked().connect([this] {
        if (onShowExtensions) onShowExtensions();
    });

    // Later children lie on top: the toolbar over the upper lists, the search row over every list.
    for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{
             &tabs_.scrollView(), &pinned_.scrollView(), sidebarToggleButton_, backButton_, forwardButton_, updateButton_,
             downloadsButton_, newButton_, &savedHeading_, newFolderButton_, &savedScroll_, &historyHeading_,
             &clearHistoryButton_, &history_.scrollView(), &noResults_, &searchBar_, &extensionsGlass_, extensionsButton_})
        child->set_parent(*this);
    // The layout pass shows and hides the sections (as child visibility) by their content.
    pinned_.scrollView().set_child_visible(false);
    // New Folder stays in place under the Saved heading and only shows with the hover: GTK hands a click
    // to what was under the pointer at its last move, and a button that move brought out was not there yet.
    newFolderButton_->set_opacity(0);
    // At zero opacity the button would still take keyboard focus, so focus is switched along with
    // the opacity in updateHeadingHover.
    newFolderButton_->set_focusable(false);
    clearHistoryButton_.set_visible(false);
    // The panel itself is the set of history actions, hence the cast to that base. The section
    // works on the panel's own list, heading and Clear button, so it has to be made before the
    // first call of applyHistory or searchChanged.
    historySection_ = std::make_unique<SidebarHistorySection>(history_, historyHeading_, clearHistoryButton_,
                                                              static_cast<const SidebarHistoryActions&>(*this));
    wireLists();
    wireDragAndDrop();
    updateShortcutTooltips();
    // The observer captures the panel, so the observation is kept in a member and the destructor
    // drops it first.
    shortcutsObservation_ = NotificationCenter::defaultCenter().addObserver(kBrowserShortcutsDidChange,
                                                                           [this](const Notification&) { updateShortcutTooltips(); });
    installInteractions();

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect([this](double x, double y) { updateHeadingHover(std::make_pair(x, y)); });
    // Enter is handled like motion, so a pointer that comes in and stops over a heading brings out
    // its button without a further move.
    motion->signal_enter().connect([this](double x, double y) { updateHeadingHover(std::make_pair(x, y)); });
    motion->signal_leave().connect([this] { updateHeadingHover(std::nullopt); });
    add_controller(motion);
    // The band along the top acts as a title bar: a double click runs the desktop's action, a drag moves
    // the window (only once it is a drag, so the second click of a double click still arrives).
    // The lists reach up under the band but are faded out there, so the panel looks at presses first.
    auto press = Gtk::GestureClick::create();
    press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The gesture is captured as a plain pointer because the handler belongs to that gesture; a
    // counted reference would keep it alive in a cycle. Just the second press acts, so a third
    // press in a quick row does not run the action again, and a full-screen window ignores it.
    // Claiming the sequence keeps the lists under the band from handling the same press.
    press->signal_pressed().connect([this, gesture = press.get()](int count, double x, double y) {
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        if (count != 2 || !isTitleBandPoint(x, y) || !window || window->is_fullscreen()) return;
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        if (performTitleBarDoubleClick) performTitleBarDoubleClick(*window);
    });
    add_controller(press);
    // The drag uses the same band test as the double click, so a press on a toolbar button starts
    // neither.
    workspace_window_dragging::moveWindowOnDrag(*this, Gtk::PropagationPhase::CAPTURE, [this](double x, double y) { return isTitleBandPoint(x, y); });
    // Children attached with set_parent are not released by GTK on their own and must be
    // unparented before the panel goes. The pending inset step is cancelled too, as it would work
    // on lists that have left the panel.
    signal_destroy().connect([this] {
        insetsPending_.disconnect();
        unparentChildren(*this);
    });
}

// First cuts off what could still call into the panel: the shortcut observer, the pending inset
// step and the saved list's change callback. The children are unparented here in the body because
// many of them are members, which are destroyed right after it.
WorkspaceSidebarView::~WorkspaceSidebarView() {
    shortcutsObservation_.reset();
    insetsPending_.disconnect();
    savedList_->onContentChange = nullptr;
    unparentChildren(*this);
}

// The y from GTK is turned into a height above the bottom edge: in a panel 600 high, a press at y
// 10 is tested as 590. A point in the band still counts as not in it when a button lies there;
// pick returns the innermost widget, such as the image in a button, so the parents are searched as
// well.
bool WorkspaceSidebarView::isTitleBandPoint(double x, double y) {
    if (!sidebar::isInTitleBand(get_height(), get_height() - y)) return false;
    // The toolbar's own buttons keep their clicks.
    for (Gtk::Widget* widget = pick(x, y); widget && widget != this; widget = widget->get_parent())
        if (dynamic_cast<Gtk::Button*>(widget)) return false;
    return true;
}

// Creates the toolbar buttons in their resting state: update and downloads hidden, Back and
// Forward disabled until syncSelectedTab knows the selection.
void WorkspaceSidebarView::buildToolbar() {
    sidebarToggleButton_ = toolbarButton("sidebar.left", workspaceText("Hide Sidebar"));
    newButton_ = toolbarButton("plus", workspaceText("New Tab"));
    newButton_->set_name("sidebar-new-tab");
    updateButton_ = toolbarButton("arrow.up.circle.fill", workspaceText("Install update"));
    downloadsButton_ = Gtk::make_managed<SidebarDownloadButton>();
    updateButton_->add_css_class("qm-sidebar-success");
    updateButton_->set_name("sidebar-update");
    backButton_ = toolbarButton("chevron.left", workspaceText("Back"));
    forwardButton_ = toolbarButton("chevron.right", workspaceText("Forward"));
    updateButton_->set_visible(false);
    downloadsButton_->set_visible(false);
    backButton_->set_sensitive(false);
    forwardButton_->set_sensitive(false);
    // Takes the callback by reference, not by value, so a click runs whatever the owner has set by
    // then, even if it was empty during construction. The references stay valid because they name
    // members of the panel.
    const auto connect = [](Gtk::Button* button, std::function<void()>& closure) {
        button->signal_clicked().connect([&closure] {
            if (closure) closure();
        });
    };
    connect(sidebarToggleButton_, onToggleSidebar);
    connect(newButton_, onNewTab);
    connect(downloadsButton_, onShowDownloads);
    connect(updateButton_, onInstallUpdate);
    connect(backButton_, onGoBack);
    connect(forwardButton_, onGoForward);
}

// The menu items reach the action by its name through the group inserted on the panel, under the
// prefix "sidebar". The Clear button is a child of the panel, so the lookup up the widget tree
// finds it.
void WorkspaceSidebarView::buildClearMenu() {
    actions_ = Gio::SimpleActionGroup::create();
    auto clear = Gio::SimpleAction::create("clear-history", Glib::VariantType("i"));
    clear->signal_activate().connect([this](const Glib::VariantBase& value) {
        // The action is declared with an int parameter, which is what makes this cast hold. The
        // number of days doubles as a switch: 7 is passed on as 7, while 0, used by All History,
        // becomes no age limit.
        const int days = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get();
        if (onClearHistory) onClearHistory(days > 0 ? std::optional<int>(days) : std::nullopt);
    });
    actions_->add_action(clear);
    insert_action_group("sidebar", actions_);
    auto menu = Gio::Menu::create();
    auto ages = Gio::Menu::create();
    // Each age is written into the action name as its target, for example
    // "sidebar.clear-history(7)", so one action serves the whole menu.
    for (auto [title, days] : std::initializer_list<std::pair<const char*, int>>{
             {"Older than 1 day", 1}, {"Older than 3 days", 3}, {"Older than 7 days", 7}, {"Older than 30 days", 30}})
        ages->append(workspaceText(title), "sidebar.clear-history(" + std::to_string(days) + ")");
    menu->append_section(ages);
    auto all = Gio::Menu::create();
    all->append(workspaceText("All History"), "sidebar.clear-history(0)");
    menu->append_section(all);
    clearHistoryButton_.set_menu_model(menu);
    clearHistoryButton_.set_label(workspaceText("Clear"));
    clearHistoryButton_.set_has_frame(false);
    clearHistoryButton_.add_css_class("qm-sidebar-heading");
    setTooltipText(clearHistoryButton_, workspaceText("Clear History"));
    clearHistoryButton_.set_sensitive(false);
}

// The handlers turn a row into an id through the filtered lists, so these must match the rows on
// show. Callbacks are looked up when the event comes, and a row past the end of the current list
// is ignored.
void WorkspaceSidebarView::wireLists() {
    tabs_.onSelect = [this](int row) {
        if (onSelect && row < int(tabs_list_.size())) onSelect(tabs_list_[std::size_t(row)].id);
    };
    tabs_.onReselect = [this](int row) {
        if (onReselect && row < int(tabs_list_.size())) onReselect(tabs_list_[std::size_t(row)].id);
    };
    tabs_.onDoubleClick = [this](int row) {
        if (onShowAddress && row < int(tabs_list_.size())) onShowAddress(tabs_list_[std::size_t(row)].id);
    };
    // Binding wires a cell for its buttons and clicks, with closures that find their callback when
    // called. menuCellAt wires the cell again just before a menu, then leaving out what the owner
    // does not handle.
    tabs_.onBindCell = [this](SidebarTabCell& cell, int row) {
        if (row >= 0 && row < int(tabs_list_.size())) wireTabCell(cell, tabs_list_[std::size_t(row)]);
    };
    // A pinned row reports its open tab, or opens the pinned site that has none.
    const auto pinReport = [this](std::function<void(const std::string&)> WorkspaceSidebarView::*tabCallback) {
        // The callback is passed as a pointer to member and read at the event, so select and
        // reselect share this code and the owner may set either later. A pin without a tab asks to
        // be opened in both cases.
        return [this, tabCallback](int row) {
            if (row >= int(pins_.size())) return;
            const auto& pin = pins_[std::size_t(row)];
            if (pin.tab) {
                if (this->*tabCallback) (this->*tabCallback)(pin.tab->id);
            } else if (onOpenPinned) {
                onOpenPinned(pin.id);
            }
        };
    };
    pinned_.onSelect = pinReport(&WorkspaceSidebarView::onSelect);
    pinned_.onReselect = pinReport(&WorkspaceSidebarView::onReselect);
    // A pin without an open tab has no tab id to show an address for, so its double click does
    // nothing here.
    pinned_.onDoubleClick = [this](int row) {
        if (row < int(pins_.size()) && pins_[std::size_t(row)].tab && onShowAddress) onShowAddress(pins_[std::size_t(row)].tab->id);
    };
    pinned_.onBindCell = [this](SidebarTabCell& cell, int row) {
        if (row < 0 || row >= int(pins_.size())) return;
        const auto& pin = pins_[std::size_t(row)];
        if (pin.tab) wireTabCell(cell, *pin.tab);
        else wirePinCell(cell, pin);
    };
}

// Filters the pins and rebuilds their rows. The selection is left alone, so a change of pins needs
// applyTabs after it, as in searchChanged.
void WorkspaceSidebarView::applyPins() {
    // Taken from the unfiltered lists, so a search does not renumber the tab shortcuts. It comes
    // before the rows because shortcutNumberOf reads it.
    orderedTabs_ = sidebar::orderedTabs(allPins, allTabs);
    // Replaced before setRows, since cells bound by it look up their pin in pins_ by row.
    pins_ = sidebar::filterPins(allPins, search_);
    std::vector<SidebarListRow> rows;
    for (const auto& pin : pins_) {
        SidebarListRow row;
        row.id = pin.id;
        if (pin.tab) {
            row.content = sidebar::tabRowContent(*pin.tab, closesTabsAfterUnload);
            row.isPrivate = pin.tab->isPrivate;
            row.shortcutNumber = shortcutNumberOf(pin.tab->id);
        } else {
            // A pin without a tab gets the history domain key of its site root for its content, or
            // none when its address yields no root.
            const auto root = sidebar::siteRootURL(pin.url);
            row.content = sidebar::pinRowContent(pin, root ? std::optional(sidebar::historyDomainKey(*root)) : std::nullopt);
        }
        row.isBrowserTab = pin.tab.has_value();
        rows.push_back(std::move(row));
    }
    pinned_.setRows(std::move(rows));
    // After the rows: a new height re-binds the bound cells, which must find the rows they stand for.
    pinned_.setRowHeight(sidebar::pinnedRowHeight(allPins));
    // Asked for regardless of what setRows did, because the row height may have changed even when
    // the rows did not.
    queue_allocate();
}

// Filters the open tabs and rebuilds their rows, with the same order of steps as applyPins: tab
// order, filtered list, then rows. The selection is synced last because it is expressed in rows of
// pins_ and tabs_list_, which a new filter shifts.
void WorkspaceSidebarView::applyTabs() {
    orderedTabs_ = sidebar::orderedTabs(allPins, allTabs);
    tabs_list_ = sidebar::filterTabs(allTabs, search_);
    std::vector<SidebarListRow> rows;
    for (const auto& tab : tabs_list_) {
        SidebarListRow row;
        row.id = tab.id;
        row.content = sidebar::tabRowContent(tab, closesTabsAfterUnload);
        row.isBrowserTab = true;
        row.isPrivate = tab.isPrivate;
        row.shortcutNumber = shortcutNumberOf(tab.id);
        rows.push_back(std::move(row));
    }
    if (tabs_.setRows(std::move(rows))) queue_allocate();
    syncSelectedTab();
}

// Takes raw visits and the time to group them by, while the other overload takes rows made
// beforehand. Both apply the current search, and a new layout is asked for when the section
// reports that one is needed.
void WorkspaceSidebarView::applyHistory(std::vector<sidebar::WorkspaceRecentSummary> visits, Date now) {
    if (historySection_->apply(std::move(visits), now, search_)) queue_allocate();
}

void WorkspaceSidebarView::applyHistory(SidebarHistoryRows rows) {
    if (historySection_->apply(std::move(rows), search_)) queue_allocate();
}

// Runs the new search over every section. search_ is replaced first because the steps after it
// read it, and pins go before tabs so that the selection is worked out from both new lists.
void WorkspaceSidebarView::searchChanged() {
    search_ = sidebar::SearchMatcher(std::string(searchField_.get_text()));
    applyPins();
    applyTabs();
    savedList_->setQuery(search_.query());
    if (historySection_->rebuildRows(search_)) queue_allocate();
    const bool searching = !search_.isEmpty();
    // Passes only when the search starts or ends: going from empty to "a" counts, as does clearing
    // the field, but "a" to "ab" stops here because the lists have been updated already.
    if (searching == isSearching_) return;
    isSearching_ = searching;
    queue_allocate();
    if (onSearchChange) onSearchChange();
}

void WorkspaceSidebarView::wireDragAndDrop() {
    using Reorder = std::function<void(const std::string&, int)> WorkspaceSidebarView::*;
    // The callback is read when the drop comes; a drop nobody takes is refused.
    const auto source = [this](std::function<std::vector<std::string>()> ids, Reorder reorder) {
        // The drag helper gets functions instead of values, so it reads the search text and the
        // ids as they are when it asks. The text comes straight from the field, which can be ahead
        // of search_.
        return SidebarRowDragAndDrop::Source{[this] { return std::string(searchField_.get_text()); }, std::move(ids),
                                             [this, reorder](const std::string& id, int index) {
                                                 // Returning false is how a drop is refused when the
                                                 // owner has set no reorder callback for this list.
                                                 if (!(this->*reorder)) return false;
                                                 (this->*reorder)(id, index);
                                                 return true;
                                             }};
    };
    tabDrag_ = std::make_unique<SidebarRowDragAndDrop>(
        tabs_, sidebar::DragKind::tab, source([this] { return sidebar::idsOf(tabs_list_); }, &WorkspaceSidebarView::onReorderTab));
    pinDrag_ = std::make_unique<SidebarRowDragAndDrop>(
        pinned_, sidebar::DragKind::pin, source([this] { return sidebar::idsOf(pins_); }, &WorkspaceSidebarView::onReorderPin));
}

// Depends on orderedTabs_ being current, on whether hints are shown and on whether a shortcut is
// being recorded. Both apply methods refresh the order before they ask.
std::optional<int> WorkspaceSidebarView::shortcutNumberOf(const std::string& tabID) const {
    auto& shortcuts = BrowserShortcuts::shared();
    return sidebar::shortcutNumber(tabID, orderedTabs_, showsTabShortcutHints, shortcuts.isRecording,
                                   [&shortcuts](const std::string& id) { return shortcuts.binding(id); });
}

// Runs once during construction and again whenever the shortcuts change. The lookup asks the
// shared shortcuts each time, so the tooltips and digits follow the new bindings without
// rebuilding the rows.
void WorkspaceSidebarView::updateShortcutTooltips() {
    auto& shortcuts = BrowserShortcuts::shared();
    const sidebar::ShortcutLookup lookup = [&shortcuts](const std::string& id) { return shortcuts.binding(id); };
    for (auto [button, kind] : {std::pair{newButton_, sidebar::ToolbarButton::newTab},
                                std::pair{sidebarToggleButton_, sidebar::ToolbarButton::sidebarToggle},
                                std::pair{backButton_, sidebar::ToolbarButton::back},
                                std::pair{forwardButton_, sidebar::ToolbarButton::forward}})
        setTooltipText(*button, sidebar::toolbarTooltip(kind, lookup));
    // Only the cells on screen; the others get their digit when they are bound.
    for (std::size_t i = 0; i < pins_.size(); ++i)
        if (auto* cell = pins_[i].tab ? pinned_.cellAt(int(i)) : nullptr) cell->setShortcutNumber(shortcutNumberOf(pins_[i].tab->id));
    for (std::size_t i = 0; i < tabs_list_.size(); ++i)
        if (auto* cell = tabs_.cellAt(int(i))) cell->setShortcutNumber(shortcutNumberOf(tabs_list_[i].id));
}

// Showing or hiding the button changes the toolbar layout, which reads its visibility, hence the
// allocation at the end.
void WorkspaceSidebarView::updateDownloadsButton(bool isVisible, int activeCount, std::optional<double> progress, bool highlighted) {
    const auto state = sidebar::downloadsButtonState(isVisible, activeCount, progress, highlighted);
    downloadsButton_->set_visible(!state.hidden);
    // Progress counts only while something is downloading: with no active download, a leftover 0.4
    // is passed on as no progress.
    downloadsButton_->setProgress(activeCount > 0 ? progress : std::nullopt);
    if (state.successTint) downloadsButton_->add_css_class("qm-sidebar-success");
    else downloadsButton_->remove_css_class("qm-sidebar-success");
    setTooltipText(*downloadsButton_, state.tooltip);
    setAccessibleLabel(*downloadsButton_, state.tooltip);
    queue_allocate();
}

void WorkspaceSidebarView::setUpdateVersion(const std::optional<std::string>& version) {
    const auto text = sidebar::updateButtonText(version);
    updateButton_->set_visible(text.has_value());
    setTooltipText(*updateButton_, text.value_or(""));
    // Without text the accessible label is reset, so the hidden button does not keep naming an
    // earlier version.
    if (text) setAccessibleLabel(*updateButton_, *text);
    else gtk_accessible_reset_property(GTK_ACCESSIBLE(updateButton_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL);
    queue_allocate();
}

// Brings Back, Forward and the selected rows into line with selectedTabID. A list is told to
// select only when its row differs, so repeated calls with the same state do not scroll it again.
void WorkspaceSidebarView::syncSelectedTab() {
    const auto selection = sidebar::tabSelection(orderedTabs_, pins_, tabs_list_, selectedTabID);
    // handleKeyPress looks at this sensitivity too, so it also decides whether the Back and
    // Forward keys act.
    backButton_->set_sensitive(selection.canGoBack);
    forwardButton_->set_sensitive(selection.canGoForward);
    if (pinned_.selectedRow() != selection.pinRow) {
        pinned_.select(selection.pinRow);
        // The flag is added to, not overwritten, so a reveal still waiting for applyInsets is
        // kept. Losing the selection asks for no scroll: a row going from none to 4 is revealed,
        // one going from 4 to none is not.
        revealsSelectedRow_ = revealsSelectedRow_ || selection.pinRow.has_value();
    }
    if (tabs_.selectedRow() != selection.tabRow) {
        tabs_.select(selection.tabRow);
        revealsSelectedRow_ = revealsSelectedRow_ || selection.tabRow.has_value();
    }
    if (revealsSelectedRow_) queue_allocate();
}

// Collects what the section layout depends on. Pins and tabs are counted after filtering, so
// during a search a section without matches reports zero.
sidebar::SectionCounts WorkspaceSidebarView::counts() const {
    sidebar::SectionCounts c;
    c.tabRowHeight = tabs_.rowHeight();
    c.pinRowHeight = pinned_.rowHeight();
    c.historyRowHeight = history_.rowHeight();
    c.tabs = int(tabs_list_.size());
    c.pins = int(pins_.size());
    for (const auto& pin : pins_) c.anyPinHasOpenTab = c.anyPinHasOpenTab || pin.tab.has_value();
    c.savedRoots = savedList_->rootCount();
    c.savedRows = savedList_->rowCount();
    c.isSearching = isSearching_;
    c.historyRows = history_.count();
    return c;
}

// The size does not depend on the content, which is why changes elsewhere ask for an allocation
// and not for a new measurement. A minimum of 0 lets the sidebar be made as narrow as its
// container wants; the baselines of -1 mean there is none.
void WorkspaceSidebarView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                         int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = 0;
    natural = orientation == Gtk::Orientation::HORIZONTAL ? 280 : 600;
}

// Two flags decide whether a child appears: child visibility, set here from the layout, and the
// widget's own visibility. The update button is placed with shown set to true, yet gets no frame
// while it is itself hidden. Frames come with y upwards and are flipped against the panel's
// height.
void WorkspaceSidebarView::place(Gtk::Widget& widget, const Rect& frame, bool shown) {
    widget.set_child_visible(shown);
    if (shown && widget.get_visible()) allocateFlipped(widget, frame, get_height());
}

// Computes layout_ first, because every frame, fade and inset below comes from it, and keeps it
// for the hover and menu tests between allocations. The frame of the window buttons is flipped on
// the way in: at height 600, a top of 6 and a height of 24 give a lower edge of 570.
void WorkspaceSidebarView::size_allocate_vfunc(int width, int height, int) {
    // The toolbar starts right of the real buttons, whose width follows the theme.
    const auto buttons = workspace_window_dragging::windowButtonsFrame(*this, windowButtons_, usesStableToolbarGeometry);
    // The helper answers in GTK coordinates; the layout reckons with y upwards.
    sidebar::ToolbarInput toolbar{Rect{double(buttons.get_x()), double(height - buttons.get_y() - buttons.get_height()),
                                       double(buttons.get_width()), double(buttons.get_height())},
                                  updateButton_->get_visible(), downloadsButton_->get_visible()};
    // The width of the Clear label depends on language and font, so its natural width is measured
    // before the layout places it.
    int clearMin = 0, clearNat = 0, b1 = 0, b2 = 0;
    clearHistoryButton_.measure(Gtk::Orientation::HORIZONTAL, -1, clearMin, clearNat, b1, b2);
    layout_ = sidebar::layoutSections(width, height, toolbar, counts(), clearNat);
    const auto& l = layout_;
    place(*sidebarToggleButton_, l.toolbar.sidebarToggle, true);
    place(*newButton_, l.toolbar.newTab, true);
    place(*updateButton_, l.toolbar.update, true);
    place(*downloadsButton_, l.toolbar.downloads, true);
    place(*backButton_, l.toolbar.back, true);
    place(*forwardButton_, l.toolbar.forward, true);
    place(pinned_.scrollView(), l.pinned.frame, l.pinned.shown);
    place(tabs_.scrollView(), l.tabs.frame, l.tabs.shown);
    place(savedHeading_, l.savedHeading, l.savedHeadingShown);
    // Placed whether or not the heading is hovered, since hover changes just its opacity. During a
    // search it is taken away.
    place(*newFolderButton_, l.newFolderButton, l.savedHeadingShown && !isSearching_);
    place(savedScroll_, l.saved.frame, l.saved.shown);
    place(historyHeading_, l.historyHeading, l.historyHeadingShown);
    place(clearHistoryButton_, l.clearButton, l.historyHeadingShown && hover_.clearButtonShown);
    place(history_.scrollView(), l.history.frame, l.history.shown);
    const auto c = counts();
    const bool nothingMatched = isSearching_ && c.pins == 0 && c.tabs == 0 && c.savedRows == 0 && c.historyRows == 0;
    // With y upwards, this is the top edge of the search bar plus a gap of 8. A bar at 12 with
    // height 36 gives 56; with the toggle at 560, the message area is 552 - 56 = 496 high. The
    // maxima keep a very small panel from producing negative sizes.
    const double listsBottom = l.searchBar.y + l.searchBar.height + 8;
    place(noResults_, Rect{16, listsBottom, std::max(width - 32.0, 0.0), std::max(l.toolbar.sidebarToggle.y - 8 - listsBottom, 0.0)},
          nothingMatched);
    place(searchBar_, l.searchBar, true);
    place(extensionsGlass_, l.extensionsButton, true);
    place(*extensionsButton_, l.extensionsButton, true);
    pinned_.scrollView().setFades(l.pinned.fadesUnderToolbar, l.pinned.fadesUnderSearch);
    tabs_.scrollView().setFades(l.tabs.fadesUnderToolbar, l.tabs.fadesUnderSearch);
    savedScroll_.setFades(l.saved.fadesUnderToolbar, l.saved.fadesUnderSearch);
    history_.scrollView().setFades(l.history.fadesUnderToolbar, l.history.fadesUnderSearch);
    // Popovers attached to the panel (its own menu, its owner's tab menu) follow it.
    for (auto* child = get_first_child(); child; child = child->get_next_sibling())
        if (auto* popover = dynamic_cast<Gtk::Popover*>(child)) popover->present();
    // Spacer rows change size: not while this allocation runs, but right after it, before this frame paints
    // (the frame clock lays out again when asked during its layout). Rows never show under the toolbar, and a
    // window is not drawn a second time just for them.
    if (insetsPending_.connected()) return;
    if (auto clock = get_frame_clock()) {
        insetsPending_ = clock->signal_layout().connect(
            [this] {
                // Disconnecting comes last and makes this a one-time step. While the connection
                // stands, the check above keeps further allocations from scheduling a second one.
                applyInsets();
                insetsPending_.disconnect();
            },
            true);
        clock->request_phase(Gdk::FrameClock::Phase::LAYOUT);
        return;
    }
    // Used when the panel has no frame clock. Returning false removes the idle source after one
    // run.
    insetsPending_ = Glib::signal_idle().connect(
        [this] {
            applyInsets();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
}

// Runs after an allocation and uses the latest layout_. The insets go in before the scrolling,
// because they change the height of the list content and so where a row ends up.
void WorkspaceSidebarView::applyInsets() {
    const auto& l = layout_;
    pinned_.setInsets(int(l.pinned.insetTop), int(l.pinned.insetBottom));
    tabs_.setInsets(int(l.tabs.insetTop), int(l.tabs.insetBottom));
    history_.setInsets(int(l.history.insetTop), int(l.history.insetBottom));
    historySection_->updateHeading();
    if (revealsSelectedRow_) {
        // Cleared before the scroll, so one change of selection causes one reveal. It is spent
        // even when the section is not shown, and the list then stays where it is.
        revealsSelectedRow_ = false;
        if (auto row = pinned_.selectedRow(); row && l.pinned.shown) pinned_.scrollToRow(*row);
        if (auto row = tabs_.selectedRow(); row && l.tabs.shown) tabs_.scrollToRow(*row);
    }
    // The headings may have moved under a pointer that stood still.
    const auto pointer = pointerPosition(*this);
    // The far edges are outside: in a panel 280 wide, x 279.5 counts as inside and 280 does not.
    const bool inside = pointer && pointer->first >= 0 && pointer->second >= 0 && pointer->first < get_width() &&
                        pointer->second < get_height();
    updateHeadingHover(inside ? pointer : std::nullopt);
}

// Decides which heading button shows for the pointer position, or for no pointer at all. The Clear
// button also shows or hides through the allocation, which combines this state with the heading's
// own.
void WorkspaceSidebarView::updateHeadingHover(std::optional<std::pair<double, double>> pointer) {
    sidebar::HeadingHoverInput in{layout_.historyHeading, layout_.savedHeading, layout_.historyHeadingShown,
                                  layout_.savedHeadingShown, isSearching_, double(get_width())};
    auto hover = pointer ? sidebar::headingHover(in, true, pointer->first, get_height() - pointer->second)
                         : sidebar::headingHover(in, false, 0, 0);
    // The open Clear menu takes the pointer away from the panel: keep its button until the menu closes.
    if (auto* menu = clearHistoryButton_.get_popover(); menu && menu->get_visible()) hover.clearButtonShown = true;
    // This early return ends a cycle: an allocation leads to applyInsets, which calls this method,
    // and asking for another allocation each time would keep the panel laying itself out forever.
    if (hover.clearButtonShown == hover_.clearButtonShown && hover.newFolderShown == hover_.newFolderShown) {
        hover_ = hover;
        return;
    }
    hover_ = hover;
    newFolderButton_->set_opacity(hover.newFolderShown ? 1 : 0);
    newFolderButton_->set_focusable(hover.newFolderShown);
    clearHistoryButton_.set_visible(hover.clearButtonShown);
    queue_allocate();
}

// Gives the icon's frame in panel coordinates, y downwards, or nothing when the tab is filtered
// out, its section is hidden or its row is scrolled away. A pinned site's tab is looked for among
// the pins first, then among the tabs.
std::optional<Gdk::Rectangle> WorkspaceSidebarView::iconFrame(const std::string& tabID) {
    const auto frameIn = [this](SidebarSectionList& list, int row) -> std::optional<Gdk::Rectangle> {
        auto* cell = list.cellAt(row);
        if (!cell || !list.scrollView().get_child_visible()) return std::nullopt;
        double x = 0, y = 0;
        if (!cell->symbol().translate_coordinates(*this, 0, 0, x, y)) return std::nullopt;
        Gdk::Rectangle icon(int(x), int(y), cell->symbol().get_width(), cell->symbol().get_height());
        double sx = 0, sy = 0;
        list.scrollView().translate_coordinates(*this, 0, 0, sx, sy);
        Gdk::Rectangle frame(int(sx), int(sy), list.scrollView().get_width(), list.scrollView().get_height());
        // An icon that is partly scrolled out still counts, and its whole frame is returned, not
        // the visible part.
        if (!icon.intersects(frame)) return std::nullopt;
        return icon;
    };
    for (std::size_t i = 0; i < pins_.size(); ++i)
        if (pins_[i].tab && pins_[i].tab->id == tabID)
            if (auto frame = frameIn(pinned_, int(i))) return frame;
    for (std::size_t i = 0; i < tabs_list_.size(); ++i)
        if (tabs_list_[i].id == tabID) return frameIn(tabs_, int(i));
    return std::nullopt;
}

}  // namespace quenmar
