/*
 * Runs one browser window: it keeps the tabs in tabList_, decides which one is on screen, and
 * turns typed, chosen or requested addresses into page loads. New tabs go through makeTab, which
 * puts them in the list and has them wired as soon as they have a web view; selectTab puts the old
 * page away and showSelectedTab brings up the new one and starts its pending load. The methods
 * that open addresses end in loadURLInSelectedTab, or leave a pendingURL for loadPendingURL to
 * take later. Callbacks hold weak references from anchor_, and closing_ marks a window on its way
 * out, so work that arrives late finds either no controller or one that refuses it.
 */
#include "workspace/gtk/WorkspaceController.h"

#include "extensions/BrowserExtensions.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "extensions/list/ExtensionsListSource.h"

#include "base/gtk/QMWindow.h"
#include "base/gtk/ShrinkingMenuBar.h"

#include <algorithm>

#include "base/BrowserSettings.h"
#include "base/BrowserShortcuts.h"
#include "data/HistoryStore.h"
#include "base/LaunchMode.h"
#include "data/SystemService.h"
#include "open/SavedLinkLibrary.h"
#include "foundation/Localization.h"
#include "web/gtk/PageScript.h"
#include "workspace/OfflineCopy.h"
#include "workspace/PageEventRules.h"
#include "workspace/PresentationBuilder.h"
#include "workspace/gtk/WorkspacePageState.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/OpenWorkspaces.h"
#include "workspace/gtk/WindowActions.h"

namespace quenmar {
namespace {
// Falls back to the address stored on the tab when the tab reports no URL of its own.
std::string urlOrAddress(const WorkspaceTab& tab) { return tab.url().value_or(tab.address); }

Glib::RefPtr<Gtk::Application> defaultApplication() {
    auto* application = g_application_get_default();
    if (!application || !GTK_IS_APPLICATION(application)) return {};
    // The default application comes as a borrowed pointer, so the wrapper must take a reference of
    // its own; without the true it would later drop one that it never held.
    return Glib::wrap(GTK_APPLICATION(application), true);
}
}  // namespace

// The window is loaded only after the shared pointer exists, not from the constructor, so setup
// code runs on a fully built controller that already has an owner.
std::shared_ptr<WorkspaceController> WorkspaceController::create(bool isPopup, std::optional<WebViewConfiguration> initial) {
    auto controller = std::make_shared<WorkspaceController>(isPopup, std::move(initial));
    controller->loadWindow();
    return controller;
}

WorkspaceController::WorkspaceController(bool isPopup, std::optional<WebViewConfiguration> initial)
    : isPopup_(isPopup), initialConfiguration_(std::move(initial)) {
    // Observes the list before the first tab goes in, so that the insert in setupWindow is
    // reported as well. The raw this is held only until the destructor resets the observation.
    tabListObservation_ = tabList_.observe([this](const TabListChange& change) { tabListDidChange(change); });
    app_.addressChanged = [this](const QMItemRef& item) {
        configureAsApp(item, appName());
        openTypedAddress(item, std::nullopt);
    };
}

// The order matters: weak callbacks are cut and the list observation dropped before the tabs go,
// so that removing them does not call back into a controller that is being destroyed. The
// selection is cleared first, so it does not point at a removed tab.
WorkspaceController::~WorkspaceController() {
    closing_ = true;
    anchor_.cut();
    tabListObservation_.reset();
    presentationWork_.disconnect();
    tabList_.select(nullptr);
    while (!tabList_.empty()) {
        // The list hands over ownership, so the tab is still alive for tearDown and is destroyed
        // at the end of each pass.
        auto owned = tabList_.remove(tabs().back()->id);
        tearDown(*owned);
    }
}

// MARK: Window

std::unique_ptr<Gtk::Window> WorkspaceController::makeWindow() {
    auto window = std::make_unique<QMWindow>(816, 616);
    window->set_size_request(316, 166);
    // A page's window is as narrow as the page asked.
    if (isPopup_) letMenuBarShrink(*window);
    window->set_title(QM_TR("Window", "Workspace window"));
    pageArea_.attach(workspaceContent_);
    // Over the window's whole content, sidebar and tab strip included: it dims all of it.
    quickOpen_.attach(windowOverlay_);
    pageArea_.keepTutorialClearOf(*quickOpen_.view());
    quickOpen_.onChoose = [this](const QMItemRef& item) { return openChosenItem(item); };
    // Back to the page, unless the tab has none yet.
    quickOpen_.onCancel = [this] {
        quickOpen_.hide();
        if (selectedTab() && webkit_web_view_get_uri(selectedTab()->webView().view())) gtk_widget_grab_focus(selectedTab()->webView().widget());
    };
    windowOverlay_.set_child(hostView_);
    window->set_child(windowOverlay_);
    applyTabLayout();
    return window;
}

void WorkspaceController::setupWindow() {
    QMWindowController::setupWindow();
    // The window may be destroyed while its controller lives on a while: from then on no page event,
    // timer or notification reaches the controller.
    window().signal_destroy().connect(anchor_.ref().bind([](WorkspaceController& c) {
        // Set before the rest, so that code which checks closing_ already refuses work while the
        // tabs are being detached.
        c.closing_ = true;
        c.presentationWork_.disconnect();
        c.media_.stopPolling();
        for (const auto& tab : c.tabs()) tab->detachFromWindow();
        c.passkeys_.stopWatching();
        // Once the anchor is cut, weak.get() gives null, so the window actions, notification
        // observers and view hooks made with it turn into no-ops even if they are still
        // registered.
        c.anchor_.cut();
    }));
    // GTK keeps an application running while it has windows, so adding this one ties the program's
    // life to it.
    if (auto application = defaultApplication()) application->add_window(window());
    auto weak = anchor_.ref();
    // Wraps a body for the notification centre so that it holds a weak reference only: a
    // notification that comes after the controller has gone does nothing.
    auto withSelf = [weak](auto body) {
        return [weak, body](const Notification&) {
            if (auto* self = weak.get()) body(*self);
        };
    };
    // The saved links of the data folder; a single-site app keeps none on disk. Only the first window loads.
    SavedLinkLibrary::shared().load(isGeneratedApp() ? std::nullopt : SystemService::dataDirectory("Data"));
    shortcutsObservation_ = NotificationCenter::defaultCenter().addObserver(
        kBrowserShortcutsDidChange, withSelf([](WorkspaceController& c) { c.updateTutorialText(); }));
    layout_->setTabsVisible(!isApp_ && !isPopup_);
    pins_.pinRemoved = [this](const std::string& pinID) { schedules_.pinOpenSchedules().erase(pinID); };
    pins_.start();
    applySettings();
    settingsObservation_ = NotificationCenter::defaultCenter().addObserver(
        kBrowserSettingsDidChange, withSelf([](WorkspaceController& c) { c.applySettings(); }));
    auto& w = window();
    pageActions_.installActions(w);
    media_.installActions(w);
    tabMenus_.installActions(w);
    switcher_.install(w, hostView_);
    installActions();
    // Window-level actions and the floating controls.
    windowMenu_.install(w);
    downloads_.install(w);
    savedLinks_.install(w);
    passkeys_.watchActivation(w);

    // The configuration is for the first tab only. Moving from an optional leaves it engaged with
    // a moved-from value, hence the explicit reset.
    auto configuration = std::move(initialConfiguration_);
    initialConfiguration_.reset();
    auto& first = makeTab(configuration, 0, true);
    // Selects in the list directly instead of through selectTab: showSelectedTab asks for the web
    // view and would make one for a tab that a restore may replace at once.
    tabList_.select(&first);
    // The blank tab gets its view when something loads into it: a restore usually replaces it first.
    if (first.hasWebView()) putBlankPageOnScreen(first);
    updateTutorialText();
    pageArea_.setTutorialVisible(true);
    // The window shows the title it carries: the selected tab's, never a placeholder.
    setWindowTitle(first.title());
    pins_.sync();  // pinned-site tabs
    refreshPresentation(true);
    // Session: a resized window is saved.
    session_.observeWindow();
    // Full screen: the layout follows.
    window().property_fullscreened().signal_changed().connect(anchor_.ref().bind([](WorkspaceController& c) {
        if (!c.closing_) c.applySettings();
    }));
}

bool WorkspaceController::windowShouldClose() {
    closing_ = true;
    switcher_.hide();
    media_.stopPolling();
    if (onClose) onClose(*this);
    // Closing the last browser window quits: its tabs are the session to restore.
    auto record = session_.sessionWindow();
    // The session record above is taken before the base class closes the window, because it is
    // handed on afterwards, when the window may no longer be in the open list.
    const bool closes = QMWindowController::windowShouldClose();
    if (!closes) return false;
    const auto others = workspace_windows::open();
    // App windows and popups do not count as browser windows here. With one ordinary window and
    // one popup open, closing the ordinary one still counts as closing the last. The window itself
    // is skipped in case it is still listed.
    if (!isApp_ && !isPopup_ && std::none_of(others.begin(), others.end(), [this](const auto& other) {
            return other.get() != this && !other->isApp() && !other->isPopup();
        }))
        SessionSaves::lastWindowClosing(std::move(record));
    // The window has left the open list.
    recentlyClosed_.windowWillClose();
    // A pending automatic retry must not load into a closed window.
    for (auto& tab : tabs())
        if (tab->hasWebView()) tab->browser().recovery().reset();
    // An app window keeps the frame it closed with.
    app_.saveFrame();
    SessionSaves::request();
    return true;
}

// Registers the window's actions by name. Each body gets the controller through the weak
// reference, so an action that is activated after the anchor was cut has nothing to act on.
void WorkspaceController::installActions() {
    auto& w = window();
    const auto weak = anchor_.ref();
    auto add = [&](const char* name, std::function<void(WorkspaceController&)> body) { addWindowAction(w, name, weak, body); };
    add("newBrowserTab", [](WorkspaceController& c) { c.newBrowserTab(false); });
    add("newPrivateBrowserTab", [](WorkspaceController& c) { c.newBrowserTab(true); });
    add("closeTab", [](WorkspaceController& c) { c.closeSelectedTab(); });
    // Quick open starts with the selected tab's address, or with nothing when no tab is selected.
    add("openURL", [](WorkspaceController& c) { c.quickOpen_.show(c.selectedTab() ? std::optional(urlOrAddress(*c.selectedTab())) : std::nullopt); });
    add("performFindPanelAction", [](WorkspaceController& c) { c.showFind(); });
    add("searchTabsAndHistory", [](WorkspaceController& c) {
        if (!c.isApp_ && c.layout_->hasTabSearch()) c.layout_->focusTabSearch();
    });
    // What the tab list's gestures do, by position, for keyboard users and scripted checks.
    addNumberAction(w, "selectTabAtIndex", weak, [](WorkspaceController& c, int index) {
        // The sign is tested before the cast, because -1 as a size_t would be a huge index. With
        // three tabs, 0 to 2 select one, while -1 and 3 do nothing.
        if (index >= 0 && static_cast<std::size_t>(index) < c.tabs().size()) c.selectTab(*c.tabs()[index]);
    });
    addNumberAction(w, "moveSelectedTab", weak, [](WorkspaceController& c, int index) {
        if (c.selectedTab()) c.moveTab(c.selectedTab()->id, index);
    });
    add("duplicateSelectedTab", [](WorkspaceController& c) {
        if (c.selectedTab()) c.duplicateTab(c.selectedTab()->id);
    });
    add("moveSelectedTabToNewWindow", [](WorkspaceController& c) {
        if (c.selectedTab()) c.moveTabToNewWindow(c.selectedTab()->id);
    });
    // Every window follows the setting through the change notification; stateful, so that menus show the check mark.
    auto border = Gio::SimpleAction::create_bool("toggleTransparentBorder", BrowserSettings::shared().transparentBorder());
    // Activating only flips the setting. The action's own check mark follows when the change
    // notification reaches applySettings, so every window ends up with the same state, this one
    // included.
    border->signal_activate().connect([](const Glib::VariantBase&) {
        auto& settings = BrowserSettings::shared();
        settings.setTransparentBorder(!settings.transparentBorder());
    });
    w.add_action(border);
    // Their keys come from the main menu, which carries the user's shortcuts.
    schedules_.installActions(w);
}

void WorkspaceController::setActionState(const char* name, bool state) {
    // Ignored until the window is loaded. No state is lost by that, as installActions creates the
    // border action with the setting's current value.
    if (isWindowLoaded()) setActionCheckState(window(), name, state);
}

// Needs a loaded window that is not an app, a place in the layout to point at, and the extensions
// themselves. The popover is made on first use and then kept, so later calls only toggle it.
void WorkspaceController::toggleExtensionsPopover() {
    const auto anchor = isWindowLoaded() && !isApp_ ? layout_->extensionsAnchor() : std::nullopt;
    if (!anchor || !anchor->widget || !BrowserExtensions::shared()) return;
    if (!extensionsPopover_) extensionsPopover_ = std::make_unique<ExtensionsPopover>(std::make_unique<BrowserExtensionsListSource>(*BrowserExtensions::shared()));
    extensionsPopover_->toggle(*anchor->widget, anchor->rect);
}

// Copies the width between two different ordinary browser windows that both have a layout; apps
// and popups neither give nor take one.
void WorkspaceController::inheritSidebarWidth(const WorkspaceController* source) {
    if (!source || source == this || isApp_ || isPopup_ || source->isApp_ || source->isPopup_ || !layout_ || !source->layout_) return;
    // A source without a width leaves this layout as it is. Widths below 100 are raised: 80
    // becomes 100, while 240 stays 240.
    if (const auto width = source->layout_->sidebarWidth()) layout_->setSidebarWidth(std::max(*width, 100.0));
}

// Runs at setup, on each settings change and when full screen is entered or left, so it must be
// fit to repeat. Before the window is loaded, full screen counts as off.
void WorkspaceController::applySettings() {
    auto& settings = BrowserSettings::shared();
    setActionState("toggleTransparentBorder", settings.transparentBorder());
    applyTabLayout();
    layout_->updateWindowState(isWindowLoaded() && window().is_fullscreen(), false, settings.transparentBorder());
}

// An unloaded tab gets a different text from an empty one, so this has to run again whenever the
// selection or the tab's unloaded state changes.
void WorkspaceController::updateTutorialText() {
    if (isApp_ || !selectedTab()) return;
    pageArea_.setTutorialText(selectedTab()->isUnloaded ? unloadedTabTutorialText(BrowserShortcuts::shared())
                                                  : emptyTabTutorialText(BrowserShortcuts::shared()));
}

// The load error goes for any tab, but the screen changes only for the selected one. A background
// tab gets its hidden page and tutorial from showSelectedTab when it is chosen next.
void WorkspaceController::pageWasDropped(WorkspaceTab& tab) {
    clearLoadError(tab);
    if (&tab != selectedTab()) return;
    WorkspacePageArea::setPageHidden(tab, true);
    updateTutorialText();
    pageArea_.setTutorialVisible(true);
    setWindowTitle(tab.title());
}

void WorkspaceController::beep() {
    if (auto display = Gdk::Display::get_default()) display->beep();
}

void WorkspaceController::setWindowTitle(const std::string& title) {
    if (isWindowLoaded()) window().set_title(title);
}

WebKitWebView* WorkspaceController::webView() const { return selectedTab() ? selectedTab()->webView().view() : nullptr; }


// MARK: Tab collection

WorkspaceTab& WorkspaceController::makeTab(const std::optional<WebViewConfiguration>& configuration, long index, bool appending) {
    auto owned = std::make_unique<WorkspaceTab>(configuration ? *configuration : makeWebViewConfiguration());
    // The reference is taken before the pointer is moved into the list. It stays good afterwards,
    // because the move hands over ownership and leaves the tab where it is in memory.
    auto& tab = *owned;
    // When appending, the index is ignored: makeTab(configuration, 0, true) adds at the end, not
    // at the front.
    tabList_.insert(std::move(owned), appending ? std::nullopt : std::optional<long>(index));
    // The view comes when the tab is first shown or its page is asked for.
    adoptTabView(tab, true);
    return tab;
}

// Wires a tab to this window now if it has a view, else as soon as one is made. isNewTab is false
// for a tab moved from another window: its view is not added as a hidden page or attached to the
// extensions again.
void WorkspaceController::adoptTabView(WorkspaceTab& tab, bool isNewTab) {
    // The hook is stored on the tab, which can be moved to another window and outlive this
    // controller, so it holds a weak reference.
    auto wire = [weak = anchor_.ref(), isNewTab](WorkspaceTab& made) {
        auto* self = weak.get();
        if (!self) return;
        if (isNewTab) self->pageArea_.addHidden(made);
        // The window's first tab, selected before it had a view.
        if (isNewTab && self->selectedTab() == &made) self->putBlankPageOnScreen(made);
        self->wireTab(made);
        if (isNewTab)
            if (auto* extensions = WebExtensionEngine::shared()) extensions->attachTab(made.webView().view(), made.isPrivate());
    };
    if (tab.hasWebView()) {
        // The view exists, so a waiting hook has no more use, and one left over from an earlier
        // window must not stay.
        tab.onWebViewMade = nullptr;
        wire(tab);
    } else {
        // Assigning replaces the hook of the window the tab came from, so a view made later is
        // wired here and not there.
        tab.onWebViewMade = wire;
    }
}

// Puts the view in the page area but keeps it hidden, so the tutorial is what one sees until a
// load unhides the page.
void WorkspaceController::putBlankPageOnScreen(WorkspaceTab& tab) {
    tab.browser().recovery().setVisible(true);
    pageArea_.putOnScreen(tab);
    WorkspacePageArea::setPageHidden(tab, true);
}

void WorkspaceController::selectTab(WorkspaceTab& tab) {
    // Choosing the selected tab again does nothing. Callers that need it brought up anew, such as
    // openAddress for an unloaded tab, call showSelectedTab themselves.
    if (selectedTab() == &tab) return;
    // A tab that never had a view has nothing on screen to put away.
    if (auto* previous = selectedTab(); previous && previous->hasWebView()) {
        previous->browser().recovery().setVisible(false);
        previous->findController().setActive(false);
        previous->findController().container().set_visible(false);
        WorkspacePageArea::setPageHidden(*previous, true);
    }
    showSelectedTab(tab);
}

void WorkspaceController::showSelectedTab(WorkspaceTab& tab) {
    // The selection comes first: if the view is made further down, the hook from adoptTabView
    // compares the tab with selectedTab() and would otherwise take it for a background tab.
    tabList_.select(&tab);
    tab.browser().recovery().setVisible(true);
    pageArea_.putOnScreen(tab);
    for (auto& other : tabs())
        if (other.get() != &tab && other->hasWebView()) other->findController().container().set_visible(false);
    ShowInput input{tab.loadError.has_value(), tab.pendingURL.has_value(), tab.isUnloaded, urlOrAddress(tab),
                    tab.webView().uri().has_value()};
    // The decision is made from the tab's error, pending URL, unloaded mark, address and whether
    // its view has a page. It must come before loadPendingURL below, which clears two of these.
    const auto state = decideShowState(input);
    WorkspacePageArea::setPageHidden(tab, state.webViewHidden);
    if (tab.loadErrorView) tab.loadErrorView->set_visible(state.errorState);
    updateTutorialText();
    pageArea_.setTutorialVisible(!state.tutorialHidden);
    quickOpen_.hide();
    setWindowTitle(tab.title());
    pageActions_.updateSourceView(tab);
    layout_->setLoading(webkit_web_view_is_loading(tab.webView().view()));
    refreshPresentation(true);
    if (state.errorState) {
        // With the error view showing, neither quick open nor the page takes the focus, and the
        // focus ring is turned off.
        window().set_focus_visible(false);
    } else if (state.webViewHidden && !PageWindowRequests::isSelectingRequestedPage(tab)) {
        // A hidden page without an error means an empty tab, so the person is asked for an
        // address, unless the tab is being selected for a page that was requested for it.
        quickOpen_.show(std::nullopt);
    } else {
        gtk_widget_grab_focus(tab.webView().widget());
    }
    // While a session is being restored the load is held back, and pendingURL stays on the tab
    // until startSelectedPage takes it.
    if (!holdingPageStart_) loadPendingURL(tab);
    // A login form found while the tab was in the background.
    passkeys_.tabWasShown(tab);
}

// The hold covers just the restore call: tabs selected during it are shown but not loaded, while
// those selected later load as usual.
void WorkspaceController::restoreWindowWithoutStartingPage(const BrowserSessionWindow& record) {
    holdingPageStart_ = true;
    session_.restoreWindow(record, {});
    holdingPageStart_ = false;
}

void WorkspaceController::startSelectedPage() {
    if (auto* tab = selectedTab()) loadPendingURL(*tab);
}

// Returns false when nothing is pending. A loader, if given, takes the place of both the saved
// page state and the plain load.
bool WorkspaceController::loadPendingURL(WorkspaceTab& tab, const std::function<void(const std::string&)>& loader) {
    if (!tab.pendingURL) return false;
    const auto url = *tab.pendingURL;
    // Cleared before the load starts, so a second call, for instance from selecting the tab again,
    // does not load the page twice.
    tab.pendingURL.reset();
    tabList_.setUnloaded(tab, false);
    if (selectedTab() == &tab) {
        WorkspacePageArea::setPageHidden(tab, false);
        pageArea_.setTutorialVisible(false);
    }
    // Session: a restored or reopened tab comes back with its page state.
    const auto state = std::move(tab.pendingInteractionState);
    tab.pendingInteractionState.reset();
    if (loader) loader(url);
    else if (!restorePageState(tab.webView().view(), state)) tab.browser().load(url);
    return true;
}

void WorkspaceController::tearDown(WorkspaceTab& tab) {
    tab.detachFromWindow();
    // Stops here for a tab that never had a view, because asking for webView() below would make
    // one only to throw it away.
    if (!tab.hasWebView()) return;
    tab.browser().recovery().reset();
    webkit_web_view_stop_loading(tab.webView().view());
    pageArea_.takeOffScreen(tab);
}

// An app window keeps its tab, and a window that is already closing ignores the call. In other
// cases a tab is still selected at the end, a new blank one if need be.
void WorkspaceController::closeTab(const std::string& id, bool remembersClosedTab) {
    if (isApp_ || closing_) return;
    auto* closing = tab(id);
    if (!closing) return;
    if (closing->isPinned()) {
        schedules_.unloadTab(*closing);  // a pinned tab stays, unloaded
        if (closing == selectedTab()) {
            // The pinned tab stays in the list, so the next selection is found by its own rule,
            // which can come up empty; then a blank tab is added and selected.
            if (auto* next = tabList_.selectionAfterUnloadingPinned(*closing)) selectTab(*next);
            else selectTab(makeTab(std::nullopt, 0, true));
        }
        refreshPresentation(true);
        return;
    }
    // Read before the removal, since the index can no longer be asked for afterwards, and the
    // selection and the closed-tab record both depend on it.
    const auto oldIndex = tabList_.indexOf(*closing);
    const bool wasSelected = closing == selectedTab();
    const bool wasPrivate = closing->isPrivate();
    if (remembersClosedTab) recentlyClosed_.recordClosedTab(*closing, oldIndex);
    auto owned = tabList_.remove(id);
    tearDown(*owned);
    if (tabList_.empty()) {
        selectTab(makeTab(std::nullopt, 0, true));
    } else if (wasSelected) {
        if (auto* next = tabList_.selectionAfterClose(oldIndex)) selectTab(*next);
        else selectTab(makeTab(std::nullopt, 0, true));
    }
    refreshPresentation(true);
    if (wasPrivate) recentlyClosed_.privateTabClosed();
    // The web view goes after the page area no longer shows it.
    MainLoopScheduler::shared().post([released = std::shared_ptr<WorkspaceTab>(std::move(owned))] {});
}

void WorkspaceController::closeSelectedTab() {
    std::optional<std::size_t> selected;
    if (selectedTab()) selected = tabList_.indexOf(*selectedTab());
    if (closingSelectedTabClosesWindow(isApp_, tabList_.slots(), selected)) {
        window().close();
        return;
    }
    closeTab(selectedTab()->id, true);
}

void WorkspaceController::moveTab(const std::string& id, long index) {
    auto* moving = tab(id);
    if (!moving) return;
    if (moving->pinnedSiteID) {  // pinned tabs follow their pins
        // The position belongs to the pin, so the pin is moved and the tab list is not touched
        // here.
        pins_.movePin(*moving->pinnedSiteID, index);
        return;
    }
    tabList_.move(id, index);
    refreshPresentation(true);
}

// A private tab gets a private network session made for it; an ordinary one takes its
// configuration from the selected tab, or the default from makeTab when there is none.
void WorkspaceController::newBrowserTab(bool isPrivate) {
    if (isApp_) return;
    if (!isPopup_) layout_->setTabsVisible(true);
    std::optional<WebViewConfiguration> configuration;
    if (isPrivate) configuration = makeWebViewConfiguration(makePrivateNetworkSession());
    else if (selectedTab()) configuration = selectedTab()->makeSiblingConfiguration();
    selectTab(makeTab(configuration, 0, true));
}

void WorkspaceController::showFind() {
    if (selectedTab()) selectedTab()->findController().show();
}

// MARK: Opening addresses


bool WorkspaceController::reloadOfflineCopy(WorkspaceTab& tab) {
    // True means that a load of the item's own address was started. False means that no offline
    // copy was showing, or that the item gives no address to load.
    if (!showingOfflineCopy(tab)) return false;
    app_.offlineCopy().addressLoaded(tab.id);
    auto entry = tab.openedItem ? offline_copy::entryAddress(*tab.openedItem) : std::nullopt;
    if (entry) tab.browser().load(entry->str());
    return entry.has_value();
}

void WorkspaceController::open(const std::string& text, bool followsSelectedTabPrivacy) { openAddress(text, followsSelectedTabPrivacy, true); }

void WorkspaceController::openInBackground(const std::string& text) { openAddress(text, false, false); }

// Tries three things in order: a tab that already has the address, the selected tab if it is
// empty, then a new tab. With shows false, a match changes nothing, and a new tab is only queued.
// Text that does not parse as a URL is ignored.
void WorkspaceController::openAddress(const std::string& text, bool followsSelectedTabPrivacy, bool shows) {
    auto url = Url::parse(text);
    if (!url) return;
    if (!selectedTab()) selectTab(makeTab(std::nullopt, 0, true));
    const bool wantsPrivate = followsSelectedTabPrivacy && selectedTab()->isPrivate();
    WorkspaceTab* source = followsSelectedTabPrivacy ? selectedTab() : nullptr;
    // The session serves only as an identity to compare, so that a tab from another session does
    // not count as a match. Null when the selected tab's privacy is not followed.
    const void* sourceStore = source ? static_cast<const void*>(source->session()) : nullptr;
    // The selected tab goes first, so a match index refers to this order and not to tabs(). With
    // A, B, C open and C selected, the order is C, A, B: match 1 is A, though tabs()[1] is B.
    std::vector<WorkspaceTab*> order{selectedTab()};
    for (auto& tab : tabs())
        if (tab.get() != selectedTab()) order.push_back(tab.get());
    std::vector<OpenCandidate> candidates;
    for (auto* tab : order) candidates.push_back({tab->isPrivate(), tab->session(), tab->url()});
    if (auto match = findOpenTab(candidates, wantsPrivate, sourceStore, *url)) {
        if (!shows) return;
        auto& found = *order[*match];
        // selectTab would return at once for the selected tab, so an unloaded one is shown again
        // directly, which starts its pending load.
        if (&found == selectedTab() && found.isUnloaded) showSelectedTab(found);
        else selectTab(found);
        hideQuickOpen();
        gtk_widget_grab_focus(found.webView().widget());
        return;
    }
    const OpenCandidate selectedCandidate{selectedTab()->isPrivate(), selectedTab()->session(), selectedTab()->url()};
    const bool reuse = matchesPrivacy(selectedCandidate, wantsPrivate, sourceStore) &&
                       isEmptyTab(urlOrAddress(*selectedTab()), selectedTab()->webView().uri().has_value());
    if (!reuse) {
        if (!isPopup_) layout_->setTabsVisible(true);
        std::optional<WebViewConfiguration> configuration;
        if (source) configuration = source->makeSiblingConfiguration();
        if (!shows) {
            // Its view and page come on a later turn, or when it is shown first.
            auto& tab = makeTab(configuration, 0, true);
            tab.address = url->str();
            // Nothing loads yet: loadPendingURL takes this when the queue in backgroundLoads_ gets
            // to the tab or the tab is selected, whichever is first.
            tab.pendingURL = url->str();
            tab.openedItem = makeOpenedItem(*url, true);
            backgroundLoads_.add(tab.id);
            refreshPresentation(true);
            return;
        }
        // Shown with its address: as an empty tab it would show quick open, which lists the whole history
        // only to be hidden again in the same turn.
        auto& tab = makeTab(configuration, 0, true);
        tab.address = url->str();
        selectTab(tab);
    }
    loadURLInSelectedTab(*url, makeOpenedItem(*url, true), false);
}

void WorkspaceController::loadURLInSelectedTab(const Url& url, QMItemRef item, bool schemeWasInferred) {
    if (!selectedTab()) return;
    auto& tab = *selectedTab();
    tab.address = url.str();
    // Remembered only when the https was assumed: an address typed without a scheme that resolves
    // to https sets it, while one typed with https clears it, as does any other scheme.
    if (schemeWasInferred && url.scheme() == "https") tab.inferredHTTPSURL = url.str();
    else tab.inferredHTTPSURL.reset();
    tab.openedItem = std::move(item);
    // A typed or opened address ends an app's offline copy, so its failure may show the copy again.
    app_.offlineCopy().addressLoaded(tab.id);
    pageArea_.setTutorialVisible(false);
    hideQuickOpen();
    WorkspacePageArea::setPageHidden(tab, false);
    gtk_widget_grab_focus(tab.webView().widget());
    tab.browser().load(url.str());
}

bool WorkspaceController::openChosenItem(const QMItemRef& item) {
    // A pinned site's entry shows its open tab.
    if (selectedTab() && selectedTab()->url()) {
        for (const auto& tab : tabs()) {
            // Identifiers are compared without regard to case, as the same UUID may be written in
            // upper or lower case.
            if (tab->pinnedSiteID && g_ascii_strcasecmp(tab->pinnedSiteID->c_str(), item->uuid().c_str()) == 0) {
                hideQuickOpen();
                selectTab(*tab);
                return true;
            }
        }
    }
    return openTypedAddress(item, std::nullopt);
}

bool WorkspaceController::openTypedAddress(const QMItemRef& item, const std::optional<std::string>& text) {
    // Given text wins over the item, even when it is empty; without either, the typed address is
    // an empty string. If it does not resolve, nothing is loaded and the result is false.
    const std::string typed = text ? *text : (item ? item->content() : std::string());
    auto resolution = resolveTypedAddress(typed, BrowserSettings::shared());
    if (!resolution) return false;
    loadURLInSelectedTab(resolution->url, item, resolution->schemeWasInferred);
    return true;
}

void WorkspaceController::openInNewTab(const Url& url) {
    if (isApp_) return;
    std::optional<WebViewConfiguration> configuration;
    if (selectedTab()) configuration = selectedTab()->makeSiblingConfiguration();
    // Selecting the blank tab can bring up quick open; the load that follows in the same turn
    // hides it again.
    selectTab(makeTab(configuration, 0, true));
    loadURLInSelectedTab(url, makeOpenedItem(url, false), false);
}

void WorkspaceController::duplicateTab(const std::string& id) {
    if (isApp_) return;
    auto* source = tab(id);
    if (!source) return;
    auto url = source->url();
    auto parsed = url ? Url::parse(*url) : std::nullopt;
    if (!parsed) return;
    // Goes in right after its source: a copy of the tab at index 2 is inserted at 3. Just the
    // address is carried over, so a tab without a usable URL is not copied.
    auto& copy = makeTab(source->makeSiblingConfiguration(), static_cast<long>(tabList_.indexOf(*source)) + 1, false);
    selectTab(copy);
    loadURLInSelectedTab(*parsed, makeOpenedItem(*parsed, false), false);
}

WorkspaceTab* WorkspaceController::openBackgroundTab(const std::string& url, bool isPrivate, WorkspaceTab* source) {
    std::optional<WebViewConfiguration> configuration;
    // A fresh private session is needed only when the source cannot pass one on; a private source
    // shares its own configuration with the new tab.
    if (isPrivate && (!source || !source->isPrivate())) configuration = makeWebViewConfiguration(makePrivateNetworkSession());
    else if (source) configuration = source->makeSiblingConfiguration();
    // Where the tabs do not all fit, the new one becomes the first of those hidden rather than the last.
    const auto* hidden = layout_ ? tab(layout_->firstHiddenTabID().value_or("")) : nullptr;
    // Inserting at the first hidden tab's index pushes that tab along: if it was at 5, the new tab
    // takes 5 and the old one moves to 6.
    auto& tab = hidden ? makeTab(configuration, long(tabList_.indexOf(*hidden)), false) : makeTab(configuration, 0, true);
    tab.address = url;
    // Loads at once, which also makes the view, unlike the queued tabs of openAddress. An empty
    // URL leaves the page blank. The returned pointer stays owned by the list.
    if (!url.empty()) webkit_web_view_load_uri(tab.webView().view(), url.c_str());
    refreshPresentation(true);
    return &tab;
}

void WorkspaceController::moveTabToNewWindow(const std::string& id) {
    // At least two tabs are needed, so that this window still has one when the other has left.
    if (isApp_ || tabs().size() < 2 || !makeNewWindow) return;
    auto* moving = tab(id);
    if (!moving) return;
    const auto oldIndex = tabList_.indexOf(*moving);
    const bool wasSelected = moving == selectedTab();
    auto owned = releaseTab(id);
    if (wasSelected) {
        // The tab has left the list by now, so its old index names its right-hand neighbour.
        // Moving the last of four, index 3, leaves three tabs, and min(3, 2) selects the new last
        // one.
        selectTab(*tabs()[std::min(oldIndex, tabs().size() - 1)]);
    }
    pins_.sync();  // a moved pinned tab leaves a fresh one for its pin
    refreshPresentation(true);
    auto target = makeNewWindow(false, std::nullopt);
    if (!target) return;
    target->layout_->setTabsVisible(layout_->areTabsVisible());
    target->adoptMovedTab(std::move(owned));
    target->showWindow();
}

// Unlike tearDown, this neither stops the load nor resets the recovery, so the page goes on
// undisturbed in the window that adopts it. An unknown id gives null.
std::unique_ptr<WorkspaceTab> WorkspaceController::releaseTab(const std::string& id) {
    auto owned = tabList_.remove(id);
    if (!owned) return nullptr;
    owned->detachFromWindow();
    pageArea_.takeOffScreen(*owned);
    return owned;
}

WebKitWebView* WorkspaceController::openPopupWindow(PopupWindowRequest request) {
    if (!makeNewWindow) return nullptr;
    // A moved tab brings its own view, so the configuration is passed on only when the popup has
    // to make its first tab itself.
    auto popup = makeNewWindow(true, request.movedTab ? std::nullopt : std::move(request.configuration));
    if (!popup) return nullptr;
    if (request.movedTab) popup->adoptMovedTab(std::move(request.movedTab));
    // An app's popup is a window of the same app.
    if (auto item = app_.item()) popup->configureAsApp(item, app_.name());
    // Sized before the window is shown, so it does not appear at one size and then jump to
    // another.
    if (request.pageSize) popup->windowMenu_.setPageSize(request.pageSize->width, request.pageSize->height);
    popup->showWindow();
    popup->windowRequests_.revealRequestedPage();
    popup->window().present();
    return popup->webView();
}

void WorkspaceController::adoptMovedTab(std::unique_ptr<WorkspaceTab> moved) {
    std::vector<std::string> replaced;
    // Collected before the moved tab is inserted, so that it is not among those to be replaced.
    // Going by id also keeps the list from being changed while it is walked.
    for (auto& tab : tabs())
        if (!tab->isPinned()) replaced.push_back(tab->id);  // a copy of the moved pin's tab is merged by syncPinnedTabs
    auto& tab = *moved;
    tabList_.insert(std::move(moved));
    adoptTabView(tab, false);
    // The selected tab may be among those removed below. With the selection cleared,
    // showSelectedTab is called directly, as there is no previous page for selectTab to put away.
    tabList_.select(nullptr);
    for (const auto& id : replaced) {
        auto owned = tabList_.remove(id);
        tearDown(*owned);
        MainLoopScheduler::shared().post([released = std::shared_ptr<WorkspaceTab>(std::move(owned))] {});
    }
    showSelectedTab(tab);
    pins_.sync();  // pinned-site tabs
    schedules_.updateSchedules();  // the moved tab's schedules tick here now
    refreshPresentation(true);
}

}  // namespace quenmar
