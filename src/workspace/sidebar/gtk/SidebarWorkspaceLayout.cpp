/*
 * Joins the window chrome, the split view with its sidebar panel, and the current page into the
 * layout with tabs at the side. Data goes down through apply, which copies a presentation into the
 * panel and has it rebuild its rows. User actions come back up through closures wired once in the
 * constructor, many of them ending in actions_, which may be unset and is tested at the time of
 * the call. The anchor methods tell popovers and animations which widget and rectangle to point
 * at, depending on whether the tabs are visible and laid out.
 */
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"

#include <cmath>

#include "workspace/sidebar/gtk/SidebarPanelActions.h"
#include "workspace/sidebar/gtk/SidebarPanelOpening.h"

namespace quenmar {
namespace {
// Covers the whole widget in its own coordinates, so the origin is 0, 0. The size is the one at
// the time of the call and does not follow later layouts.
WorkspaceAnchor boundsAnchor(Gtk::Widget& widget) { return {&widget, Gdk::Rectangle(0, 0, widget.get_width(), widget.get_height())}; }
}  // namespace

SidebarWorkspaceLayout::SidebarWorkspaceLayout(std::unique_ptr<SavedLinksList> savedList) : splitView_(std::move(savedList)) {
    chrome_.set_name("workspace-sidebar-layout");
    chrome_.set_hexpand(true);
    chrome_.set_vexpand(true);
    chrome_.setContentView(&splitView_);
    // The win. action is looked up from the chrome upwards through its parents, so it works only
    // while the chrome is inside a window that provides it.
    chrome_.onShowMenu = [this] { chrome_.activate_action("win.showWorkspaceMenu"); };
    chrome_.onToggleSidebar = [this] { setTabsVisible(!areTabsVisible()); };
    // The chrome's state follows the split view's report and is not set by the toggles themselves,
    // so other causes of a change are covered too.
    splitView_.onSidebarVisibilityChange = [this](bool visible) { sidebarVisibilityChanged(visible); };

    auto& panel = splitView_.sidebar();
    panel.setWindowButtons(&chrome_.windowControls());
    connectPanelToWindowActions(panel);
    // Passes a closure and not the current value, so that actions set after construction are still
    // found.
    connectPanelOpening(panel, [this] { return actions_; });
    historyFeed_ = std::make_unique<SidebarHistoryFeed>(panel);
    // Copies the handler as it stands at this point; one set on the panel later would not reach
    // the chrome.
    chrome_.onInstallUpdate = panel.onInstallUpdate;
    // Builds a handler that forwards a tab ID to one method of the actions. The inner closure
    // holds its own copy of the method pointer, so it outlives this local helper, and it does
    // nothing while no actions are set.
    const auto report = [this](void (WorkspaceLayoutActions::*action)(const std::string&)) {
        return [this, action](const std::string& id) {
            if (actions_) (actions_->*action)(id);
        };
    };
    panel.onSelect = report(&WorkspaceLayoutActions::selectTab);
    panel.onReselect = report(&WorkspaceLayoutActions::reselectTab);
    panel.onClose = report(&WorkspaceLayoutActions::closeTab);
    panel.onNewTab = [this] {
        if (actions_) actions_->newTab();
    };
    panel.onShowExtensions = [this] {
        if (actions_) actions_->showExtensions();
    };
    // The panel's own button only ever hides the tabs, whereas the chrome's button switches
    // between the two states.
    panel.onToggleSidebar = [this] { setTabsVisible(false); };
    panel.onMenuForEmptySpace = [this]() -> Glib::RefPtr<Gio::MenuModel> { return actions_ ? actions_->menuForEmptySpace() : nullptr; };
    panel.onScheduleUnload = [this](const std::string& id, const SidebarScheduleRequest& request) {
        if (actions_) actions_->scheduleUnload(id, request);
    };
    panel.onScheduleOpen = [this](const std::string& id, const SidebarScheduleRequest& request) {
        if (actions_) actions_->scheduleOpen(id, request);
    };
    panel.onReorderTab = [this](const std::string& id, int index) {
        // A negative index is dropped before the cast, because -1 as an unsigned size would become
        // the largest possible position.
        if (actions_ && index >= 0) actions_->reorderSidebarTab(id, std::size_t(index));
    };
    panel.onHideVolume = [this](const std::string& id) {
        if (actions_) actions_->endVolumeAdjustment(id);
    };
    panel.onOpenInNewTab = [this](const Url& url) {
        if (actions_) actions_->openInNewTab(url);
    };
    panel.onChangeVolume = [this](const std::string& id, double volume, bool isTracking) {
        if (actions_) actions_->changeVolume(id, volume, isTracking);
    };
}

// The chrome was given the page and the split view by address, so it lets go of both before the
// members are destroyed.
SidebarWorkspaceLayout::~SidebarWorkspaceLayout() {
    chrome_.setMenuContentView(nullptr);
    chrome_.setContentView(nullptr);
}

// The chrome is updated first, so both listeners find it in the new state. onSidebarHidden hears
// only of hiding, while the actions hear of both directions.
void SidebarWorkspaceLayout::sidebarVisibilityChanged(bool visible) {
    chrome_.setTabsVisible(visible);
    if (!visible && onSidebarHidden) onSidebarHidden();
    if (actions_) actions_->tabsVisibilityChanged(visible);
}

void SidebarWorkspaceLayout::attach(Gtk::Widget& page) {
    // The previous page leaves both holders before the new one enters, so the chrome and the split
    // view do not end up with different pages.
    detachPage();
    page.set_hexpand(true);
    page.set_vexpand(true);
    splitView_.setPage(&page);
    chrome_.setMenuContentView(&page);
}

// Undoes attach in reverse order: the chrome drops its reference while the page is still in the
// split view. Calling it with no page attached just sets null again.
void SidebarWorkspaceLayout::detachPage() {
    chrome_.setMenuContentView(nullptr);
    splitView_.setPage(nullptr);
}

void SidebarWorkspaceLayout::apply(const WorkspacePresentation& presentation) {
    presentation_ = presentation;
    auto& panel = splitView_.sidebar();
    // Starts from an empty list because unpinned tabs are appended below. Pinned ones are left
    // out, as pins arrive in a list of their own: a pinned A with B and C gives B, C in the same
    // order.
    panel.allTabs.clear();
    for (const auto& tab : presentation.tabs)
        if (!tab.isPinned) panel.allTabs.push_back(tab);
    // An empty ID means that nothing is selected, which the panel expresses as no value.
    panel.selectedTabID = presentation.selectedID.empty() ? std::nullopt : std::optional<std::string>(presentation.selectedID);
    panel.allPins = presentation.pins;
    // Both calls come after the tabs, the selection and the pins are all in place, so neither
    // works from a mix of old and new data.
    panel.applyPins();
    panel.applyTabs();
}

void SidebarWorkspaceLayout::updateWindowState(bool isFullScreen, bool isTransitioning, bool isBorderTransparent) {
    auto& panel = splitView_.sidebar();
    // Also true on the way out of full screen, when isFullScreen may already be false but the
    // transition is still running, so the toolbar does not shift halfway.
    panel.usesStableToolbarGeometry = isFullScreen || isTransitioning;
    panel.queue_allocate();
    chrome_.setFullScreen(isFullScreen, isTransitioning);
    chrome_.setBorderTransparent(isBorderTransparent);
    chrome_.queue_allocate();
}

LayoutSize SidebarWorkspaceLayout::windowContentSize(LayoutSize pageSize) const {
    // Before its first layout the sidebar's width is 0, and the width planned by the split view is
    // used instead: 0 with a planned 240 gives 240, while a real 260 is taken as it is.
    const double shown = splitView_.sidebar().get_width() > 0 ? splitView_.sidebar().get_width() : splitView_.paneFrames().sidebarWidth;
    const auto size = chrome::sidebarWindowContentSize({pageSize.width, pageSize.height}, areTabsVisible(), shown, chrome_.state());
    return {size.width, size.height};
}

void SidebarWorkspaceLayout::setShowsTabShortcutHints(bool shows) {
    auto& panel = splitView_.sidebar();
    // Applying pins and tabs goes through all rows, so an unchanged value stops here.
    if (panel.showsTabShortcutHints == shows) return;
    panel.showsTabShortcutHints = shows;
    panel.applyPins();
    panel.applyTabs();
}

void SidebarWorkspaceLayout::setLoading(bool isLoading) {
    chrome_.menuButton().setLoading(isLoading);
    chrome_.updateControlsVisibility(false);
}

// The chrome gets one flag while the panel's button gets all the values: with two running
// downloads already looked at, the chrome is told false and the button still gets the count of 2.
void SidebarWorkspaceLayout::updateDownloads(bool hasDownloads, int activeCount, std::optional<double> progress, bool hasUnviewed) {
    // Only downloads still running that the user has not looked at keep the menu up.
    chrome_.setHasActiveDownloads(activeCount > 0 && hasUnviewed);
    chrome_.updateControlsVisibility(false);
    splitView_.sidebar().updateDownloadsButton(hasDownloads, activeCount, progress, hasUnviewed);
}

void SidebarWorkspaceLayout::setReadyUpdateVersion(const std::optional<std::string>& version) { chrome_.setUpdateVersion(version); }

// MARK: Anchors

std::optional<WorkspaceAnchor> SidebarWorkspaceLayout::menuAnchor() const {
    // The accessors are not const, hence the cast here and in the other anchor methods.
    auto& button = const_cast<WorkspaceChromeView&>(chrome_).menuButton();
    // The menu button serves as an anchor only while the tabs are hidden and the button is on
    // screen with a real width; otherwise the caller gets nothing.
    if (areTabsVisible() || !button.get_mapped() || button.get_width() <= 0) return std::nullopt;
    return boundsAnchor(button);
}

// Falls back to the menu button when the panel's downloads button is not on screen, so a value is
// returned in either case.
std::optional<WorkspaceAnchor> SidebarWorkspaceLayout::downloadsAnchor() const {
    auto& panel = const_cast<WorkspaceSidebarView&>(splitView_.sidebar());
    if (areTabsVisible() && panel.downloadsButton().get_visible() && panel.downloadsButton().get_mapped())
        return boundsAnchor(panel.downloadsButton());
    return boundsAnchor(const_cast<WorkspaceChromeView&>(chrome_).menuButton());
}

std::optional<WorkspaceAnchor> SidebarWorkspaceLayout::sidebarButtonAnchor() const {
    auto& chrome = const_cast<WorkspaceChromeView&>(chrome_);
    auto& button = chrome.sidebarButton();
    graphene_rect_t r;
    // The bounds are converted into the chrome's coordinates because the chrome is the anchor's
    // widget. The call fails when the two share no parent, and the fixed square below is used
    // then, as it is before the first layout.
    if (button.get_width() > 0 && gtk_widget_compute_bounds(GTK_WIDGET(button.gobj()), GTK_WIDGET(chrome.gobj()), &r))
        return WorkspaceAnchor{&chrome, Gdk::Rectangle(int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height))};
    // Not laid out yet: a square near the top-left corner, 44 points below the top.
    return WorkspaceAnchor{&chrome, Gdk::Rectangle(20, 20, 24, 24)};
}

// Differs from downloadsAnchor only in its fallback: with no downloads button on screen, the
// flight ends at the sidebar button and not at the menu button.
std::optional<WorkspaceAnchor> SidebarWorkspaceLayout::downloadFlightTarget() const {
    auto& panel = const_cast<WorkspaceSidebarView&>(splitView_.sidebar());
    if (areTabsVisible() && panel.downloadsButton().get_visible() && panel.downloadsButton().get_mapped())
        return boundsAnchor(panel.downloadsButton());
    return sidebarButtonAnchor();
}

std::optional<WorkspaceAnchor> SidebarWorkspaceLayout::extensionsAnchor() const {
    auto& button = const_cast<WorkspaceSidebarView&>(splitView_.sidebar()).extensionsButton();
    if (!areTabsVisible() || !button.get_mapped()) return std::nullopt;
    return boundsAnchor(button);
}

// Gives nothing when the tabs are hidden or the panel has no frame for the ID. The frame is paired
// with the panel, so it has to be in the panel's coordinates.
std::optional<WorkspaceAnchor> SidebarWorkspaceLayout::iconAnchor(const std::string& tabID) const {
    auto& panel = const_cast<WorkspaceSidebarView&>(splitView_.sidebar());
    if (!areTabsVisible()) return std::nullopt;
    auto frame = panel.iconFrame(tabID);
    if (!frame) return std::nullopt;
    return WorkspaceAnchor{&panel, *frame};
}

// Unlike iconAnchor this falls back to the sidebar button, both for hidden tabs and for a link
// without a frame.
std::optional<WorkspaceAnchor> SidebarWorkspaceLayout::savedLinkIconAnchor(const std::string& linkID) const {
    auto& panel = const_cast<WorkspaceSidebarView&>(splitView_.sidebar());
    if (areTabsVisible())
        if (auto frame = panel.savedLinkIconFrame(linkID)) return WorkspaceAnchor{&panel, *frame};
    return sidebarButtonAnchor();
}

// Returns true only when a menu was popped up. It needs actions, a model for the tab and a frame
// to point at; the model is requested before the frame is checked.
bool SidebarWorkspaceLayout::showTabMenu(const std::string& id) {
    auto& panel = splitView_.sidebar();
    if (!actions_) return false;
    auto model = actions_->menuForTab(id);
    auto frame = panel.iconFrame(id);
    if (!model || !frame) return false;
    tabMenu_.popup(panel, model, *frame);
    return true;
}

void SidebarWorkspaceLayout::focusTabSearch() {
    // The tabs are shown first because a hidden field cannot take the focus.
    setTabsVisible(true);
    auto& field = panel().searchField();
    field.grab_focus();
    // An end of -1 means the end of the text, so the whole old search is selected and typing
    // replaces it.
    field.select_region(0, -1);
}

}  // namespace quenmar
