/*
 * Joins the tab strip, the window chrome and the page into one view and passes what the user does
 * in the strip on to the window's actions. Presentations, downloads and window state come in from
 * the window and go to the strip, the chrome or both; clicks come back through callbacks that look
 * up the current actions at that moment. Whether the strip is visible decides most of the rest:
 * the height kept free above the page, and whether popovers and flying icons aim at a strip button
 * or at the floating menu.
 */
#include "workspace/toptabs/gtk/WorkspaceTopTabsLayout.h"

#include "open/gtk/SavedLinksPopover.h"
#include "workspace/chrome/gtk/TabGestureActions.h"
#include "workspace/toptabs/TopTabsWindowLayout.h"
#include "workspace/toptabs/gtk/TopTabStyle.h"

namespace quenmar {
namespace {

// The rectangle is in the widget's own coordinates, which is why it starts at 0, 0 and not at the
// widget's place in the window.
WorkspaceAnchor boundsAnchor(Gtk::Widget& widget) { return {&widget, Gdk::Rectangle(0, 0, widget.get_width(), widget.get_height())}; }

// A widget's bounds in an ancestor's coordinates, as an anchor on that ancestor.
std::optional<WorkspaceAnchor> anchorIn(Gtk::Widget& ancestor, Gtk::Widget& widget) {
    graphene_rect_t r;
    // Bounds exist only for a widget that is on screen and shares a root with the ancestor;
    // otherwise callers get no anchor and choose their own fallback.
    if (!widget.get_mapped() || !gtk_widget_compute_bounds(widget.gobj(), ancestor.gobj(), &r)) return std::nullopt;
    return WorkspaceAnchor{&ancestor, Gdk::Rectangle(int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height))};
}

}  // namespace

WorkspaceTopTabsLayout::WorkspaceTopTabsLayout() : view_(std::make_unique<Gtk::Overlay>()) {
    // The chrome over the whole area, the strip along the top edge above it, so that the strip takes its
    // clicks first (all but those on the window's buttons below it).
    view_->set_name("workspace-top-tabs-layout");
    view_->set_hexpand(true);
    view_->set_vexpand(true);
    view_->set_child(chrome_);
    strip_.set_valign(Gtk::Align::START);
    strip_.set_size_request(-1, int(toptabs::kStripHeight));
    view_->add_overlay(strip_);
    strip_.add_css_class("qm-over-chrome");
    // The strip lies above these buttons, so it has to know them to lay itself out around them and
    // to let their clicks through.
    strip_.setWindowButtons(&chrome_.windowControls());
    // No sidebar to offer: the chrome keeps the window's buttons and the floating menu only.
    chrome_.setSidebarAvailable(false);
    chrome_.setTabsVisible(true);
    chrome_.setTopBand(toptabs::kStripHeight);
    chrome_.onShowMenu = [this] { chrome_.activate_action("win.showWorkspaceMenu"); };
    chrome_.onInstallUpdate = installReadyUpdate;

    connectCommonTabGestures(strip_);
    // Makes a callback that carries a tab id to one method of the actions. The actions are looked
    // up when it runs, so setActions may come later, change them or clear them without these being
    // connected again.
    const auto forward = [this](void (WorkspaceLayoutActions::*action)(const std::string&)) {
        return [this, action](const std::string& id) { report(action, id); };
    };
    strip_.onSelect = forward(&WorkspaceLayoutActions::selectTab);
    strip_.onReselect = forward(&WorkspaceLayoutActions::reselectTab);
    strip_.onShowAddress = [this](const std::string& id) {
        if (actions_) actions_->editAddress(id);
    };
    strip_.onNewTab = [this] {
        if (actions_) actions_->newTab();
    };
    strip_.onShowSaved = [this] { toggleSavedLinks(); };
    strip_.onShowExtensions = [this] {
        if (actions_) actions_->showExtensions();
    };
    // Without actions there is no menu model, and the strip gets null.
    strip_.onMenuForTab = [this](const std::string& id) { return actions_ ? actions_->menuForTab(id) : nullptr; };
    strip_.onMenuForEmptySpace = [this]() { return actions_ ? actions_->menuForEmptySpace() : nullptr; };
}

WorkspaceTopTabsLayout::~WorkspaceTopTabsLayout() {
    // The chrome and the strip are plain members that outlive the overlay, so they are taken out
    // of it here before any member is destroyed. Ending the drag uncommitted first makes sure no
    // move is reported during teardown.
    strip_.endReordering(false);
    // A page that went first has left the chrome with its own end.
    if (auto* page = page_.get(); page && page->gobj()) detachPage();
    view_->remove_overlay(strip_);
    view_->unset_child();
}

Gtk::Widget& WorkspaceTopTabsLayout::view() { return *view_; }

void WorkspaceTopTabsLayout::setActions(WorkspaceViewLayoutActions* actions) {
    actions_ = actions;
    if (!actions) {
        strip_.endReordering(false);
        strip_.onClose = nullptr;
        strip_.onReorderTab = nullptr;
        return;
    }
    // The strip reads the presence of these two callbacks as permission: its items ask for onClose
    // before offering a close button, and beginReordering refuses a drag without onReorderTab.
    // That is why they are cleared above and not merely left without effect.
    strip_.onClose = [this](const std::string& id) { report(&WorkspaceLayoutActions::closeTab, id); };
    strip_.onReorderTab = [this](const std::string& id, int index) {
        if (actions_ && index >= 0) actions_->reorderTab(id, index);
    };
}

void WorkspaceTopTabsLayout::report(void (WorkspaceLayoutActions::*action)(const std::string&), const std::string& id) {
    if (actions_) (actions_->*action)(id);
}

void WorkspaceTopTabsLayout::attach(Gtk::Widget& page) {
    // The earlier page leaves the chrome first, so the chrome never holds two pages.
    detachPage();
    page_.reset(&page);
    page.set_hexpand(true);
    page.set_vexpand(true);
    // The chrome places the page below the strip and rounds its corners.
    chrome_.setContentView(&page);
    chrome_.setMenuContentView(&page);
}

void WorkspaceTopTabsLayout::detachPage() {
    chrome_.setMenuContentView(nullptr);
    chrome_.setContentView(nullptr);
    page_.reset(nullptr);
}

void WorkspaceTopTabsLayout::setTabsVisible(bool visible) {
    // An unchanged value stops here, so tabsVisibilityChanged is reported once for each real
    // change.
    if (visible == tabsVisible_) return;
    tabsVisible_ = visible;
    // A tab drag in progress is abandoned, the order unchanged; the saved links lose their button.
    if (!visible) strip_.endReordering(false);
    if (!visible && savedLinks_) savedLinks_->popdown();
    strip_.set_visible(visible);
    chrome_.setTabsVisible(visible);
    chrome_.setTopBand(visible ? toptabs::kStripHeight : 0);
    // Comes last, so that a listener asking for anchors or sizes already finds the new state.
    if (actions_) actions_->tabsVisibilityChanged(visible);
}

void WorkspaceTopTabsLayout::apply(const WorkspacePresentation& presentation) {
    presentation_ = presentation;
    // Pins and recent visits have no place in the strip.
    strip_.setClosesTabsAfterUnload(presentation.closesTabsAfterUnload);
    // The unload setting has to be in place before this call, which hands it to each item as it
    // updates them.
    strip_.updateTopTabs(presentation.tabs, presentation.selectedID);
}

void WorkspaceTopTabsLayout::toggleSavedLinks() {
    if (!tabsVisible_) return;
    auto& button = strip_.savedButton();
    if (!savedLinks_) {
        // Kept after the first use and only toggled from then on. It is the last member of the
        // class and so is destroyed before the strip, whose button the handlers below hold by
        // reference.
        savedLinks_ = std::make_unique<SavedLinksPopover>();
        // Links open as the window's actions are when the user picks one.
        savedLinks_->onOpen = [this](const Url& url) {
            if (actions_) actions_->open(url);
        };
        savedLinks_->onOpenInNewTab = [this](const Url& url) {
            if (actions_) actions_->openInNewTab(url);
        };
        // The button shows the accent colour while its popover is up.
        savedLinks_->signal_show().connect([&button] { button.add_css_class(kTopTabsButtonOpenClass); });
        savedLinks_->signal_hide().connect([&button] { button.remove_css_class(kTopTabsButtonOpenClass); });
    }
    savedLinks_->toggle(button);
}

void WorkspaceTopTabsLayout::updateWindowState(bool isFullScreen, bool isTransitioning, bool isBorderTransparent) {
    // The toolbar geometry stays fixed through the whole transition as well as in full screen, so
    // the buttons do not wander while the window changes size.
    strip_.setUsesStableToolbarGeometry(isFullScreen || isTransitioning);
    chrome_.setFullScreen(isFullScreen, isTransitioning);
    chrome_.setBorderTransparent(isBorderTransparent);
}

LayoutSize WorkspaceTopTabsLayout::windowContentSize(LayoutSize pageSize) const {
    const auto size = toptabs::windowContentSize({pageSize.width, pageSize.height}, tabsVisible_, chrome_.state());
    return {size.width, size.height};
}

void WorkspaceTopTabsLayout::setShowsTabShortcutHints(bool shows) {
    strip_.setShowsTabShortcutHints(shows);
    strip_.updateShortcutTooltips();
}

void WorkspaceTopTabsLayout::setLoading(bool isLoading) {
    chrome_.menuButton().setLoading(isLoading);
    chrome_.updateControlsVisibility(false);
}

void WorkspaceTopTabsLayout::updateDownloads(bool hasDownloads, int activeCount, std::optional<double> progress, bool hasUnviewed) {
    // Only downloads still running that the user has not looked at keep the floating menu up.
    chrome_.setHasActiveDownloads(activeCount > 0 && hasUnviewed);
    chrome_.updateControlsVisibility(false);
    // The strip gets the values unfiltered: with hasDownloads true and activeCount 0 its button
    // stays visible, while the floating menu no longer has a reason to stay up.
    strip_.updateDownloadsButton(hasDownloads, activeCount, progress, hasUnviewed);
}

void WorkspaceTopTabsLayout::setReadyUpdateVersion(const std::optional<std::string>& version) {
    strip_.setUpdateVersion(version);
    chrome_.setUpdateVersion(version);
}

// MARK: Anchors

std::optional<WorkspaceAnchor> WorkspaceTopTabsLayout::menuAnchor() const {
    auto& button = const_cast<WorkspaceChromeView&>(chrome_).menuButton();
    // The floating menu button counts as an anchor only while the strip is hidden and the button
    // is on screen with a real width.
    if (tabsVisible_ || !button.get_mapped() || button.get_width() <= 0) return std::nullopt;
    return boundsAnchor(button);
}

// Falls back to the floating menu button when the strip or its downloads button is not showing, so
// callers always get an anchor.
std::optional<WorkspaceAnchor> WorkspaceTopTabsLayout::downloadsAnchor() const {
    auto& strip = const_cast<WorkspaceTopTabsView&>(strip_);
    if (tabsVisible_)
        if (auto anchor = anchorIn(strip, strip.downloadsButton())) return anchor;
    return boundsAnchor(const_cast<WorkspaceChromeView&>(chrome_).menuButton());
}

std::optional<WorkspaceAnchor> WorkspaceTopTabsLayout::extensionsAnchor() const {
    auto& button = const_cast<WorkspaceTopTabsView&>(strip_).extensionsButton();
    // There is no fallback here: without a visible button the caller gets nothing.
    if (!tabsVisible_ || !button.get_mapped()) return std::nullopt;
    return boundsAnchor(button);
}

std::optional<WorkspaceAnchor> WorkspaceTopTabsLayout::iconAnchor(const std::string& tabID) const {
    auto& strip = const_cast<WorkspaceTopTabsView&>(strip_);
    if (!tabsVisible_) return std::nullopt;
    const auto frame = strip.iconFrame(tabID);
    if (!frame) return std::nullopt;
    // The frame is in the strip's coordinates, so the anchor must name the strip and not the item.
    return WorkspaceAnchor{&strip, *frame};
}

// The link's id does not matter, since all saved links share one button; the fallback is the same
// as for downloads.
std::optional<WorkspaceAnchor> WorkspaceTopTabsLayout::savedLinkIconAnchor(const std::string&) const {
    auto& strip = const_cast<WorkspaceTopTabsView&>(strip_);
    if (tabsVisible_)
        if (auto anchor = anchorIn(strip, strip.savedButton())) return *anchor;
    return boundsAnchor(const_cast<WorkspaceChromeView&>(chrome_).menuButton());
}

std::optional<std::string> WorkspaceTopTabsLayout::firstHiddenTabID() const {
    return tabsVisible_ ? strip_.firstHiddenTabID() : std::nullopt;
}

bool WorkspaceTopTabsLayout::showTabMenu(const std::string& id) {
    auto* item = strip_.itemFor(id);
    if (!actions_ || !tabsVisible_ || !item || !item->get_mapped()) return false;
    // Remembered so that tabMenu can find the same item later. It keeps the id and not the item,
    // because the tab may be closed in between; tabMenu then returns null.
    menuTabID_ = id;
    return item->showMenu();
}

Gtk::PopoverMenu* WorkspaceTopTabsLayout::tabMenu() {
    auto* item = strip_.itemFor(menuTabID_);
    return item ? item->contextMenu() : nullptr;
}

}  // namespace quenmar
