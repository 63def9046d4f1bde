#include "workspace/gtk/WorkspaceController.h"

#include "app/gtk/QMWindow.h"

#include <algorithm>

#include "app/BrowserSettings.h"
#include "app/BrowserShortcuts.h"
#include "data/HistoryStore.h"
#include "data/SystemService.h"
#include "data/gtk/FaviconServices.h"
#include "foundation/Localization.h"
#include "web/gtk/PageScript.h"
#include "workspace/PageEventRules.h"
#include "workspace/PresentationBuilder.h"
#include "workspace/gtk/WorkspacePageState.h"
#include "workspace/WorkspaceWindowRules.h"

namespace quenmar {
namespace {
constexpr const char* kPendingPlacement = "quenmar-pending-placement";

std::string urlOrAddress(const WorkspaceTab& tab) { return tab.url().value_or(tab.address); }

Glib::RefPtr<Gtk::Application> defaultApplication() {
    auto* application = g_application_get_default();
    if (!application || !GTK_IS_APPLICATION(application)) return {};
    return Glib::wrap(GTK_APPLICATION(application), true);
}
}  // namespace

std::shared_ptr<WorkspaceController> WorkspaceController::create(bool isPopup, std::optional<WebViewConfiguration> initial) {
    auto controller = std::make_shared<WorkspaceController>(isPopup, std::move(initial));
    controller->loadWindow();
    return controller;
}

WorkspaceController::WorkspaceController(bool isPopup, std::optional<WebViewConfiguration> initial)
    : isPopup_(isPopup), initialConfiguration_(std::move(initial)) {
    tabListObservation_ = tabList_.observe([this](const TabListChange& change) { tabListDidChange(change); });
}

WorkspaceController::~WorkspaceController() {
    closing_ = true;
    anchor_.cut();
    tabListObservation_.reset();
    presentationWork_.disconnect();
    tabList_.select(nullptr);
    while (!tabList_.empty()) {
        auto owned = tabList_.remove(tabs().back()->id);
        tearDown(*owned);
    }
}

// MARK: Window

std::unique_ptr<Gtk::Window> WorkspaceController::makeWindow() {
    auto window = std::make_unique<QMWindow>(816, 616);
    window->set_size_request(316, 166);
    window->set_title(QM_TR("Window", "Workspace window"));
    webContainer_.set_hexpand(true);
    webContainer_.set_vexpand(true);
    workspaceContent_.set_child(webContainer_);
    tutorialLabel_.set_wrap(true);
    tutorialLabel_.set_justify(Gtk::Justification::CENTER);
    tutorialLabel_.set_halign(Gtk::Align::CENTER);
    tutorialLabel_.set_valign(Gtk::Align::CENTER);
    tutorialLabel_.set_name("workspace-tutorial");
    tutorialLabel_.set_can_target(false);
    tutorialLabel_.add_css_class("title-2");
    workspaceContent_.add_overlay(tutorialLabel_);
    quickOpenEntry_.set_placeholder_text(QM_TR("Search or enter a website", "Workspace interface"));
    quickOpenEntry_.set_name("quick-open-entry");
    quickOpenEntry_.set_size_request(420, -1);
    quickOpen_.append(quickOpenEntry_);
    quickOpen_.set_halign(Gtk::Align::CENTER);
    quickOpen_.set_valign(Gtk::Align::START);
    quickOpen_.set_margin_top(80);
    quickOpen_.set_visible(false);
    workspaceContent_.add_overlay(quickOpen_);
    quickOpenEntry_.signal_activate().connect([this] {
        const std::string text = quickOpenEntry_.get_text();
        auto item = std::make_shared<QMItem>(makeUuid(), "url", text);
        if (!openTypedAddress(item, std::nullopt)) quickOpenEntry_.error_bell();
    });
    auto escape = Gtk::EventControllerKey::create();
    escape->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Escape) return false;
            hideQuickOpen();
            if (selectedTab() && !webkit_web_view_get_uri(selectedTab()->webView().view())) return true;
            if (selectedTab()) gtk_widget_grab_focus(selectedTab()->webView().widget());
            return true;
        },
        false);
    quickOpenEntry_.add_controller(escape);
    window->set_child(hostView_);
    applyTabLayout();
    return window;
}

void WorkspaceController::setupWindow() {
    QMWindowController::setupWindow();
    if (auto application = defaultApplication()) application->add_window(window());
    auto weak = anchor_.ref();
    auto withSelf = [weak](auto body) {
        return [weak, body](const Notification&) {
            if (auto* self = weak.get()) body(*self);
        };
    };
    shortcutsObservation_ = NotificationCenter::defaultCenter().addObserver(
        "BrowserShortcutsDidChange", withSelf([](WorkspaceController& c) { c.updateTutorialText(); }));
    layout_->setTabsVisible(!isApp_ && !isPopup_);
    if (auto folder = SystemService::dataDirectory("Data")) pinnedSites_ = loadPinnedSites(*folder);
    applySettings();
    settingsObservation_ = NotificationCenter::defaultCenter().addObserver(
        kBrowserSettingsDidChange, withSelf([](WorkspaceController& c) { c.applySettings(); }));
    installPageActions();
    installActions();
    // Pinned-site tabs: pins changed by other windows.
    pinsObservation_ = NotificationCenter::defaultCenter().addObserver(kPinnedSitesDidChange, [weak](const Notification& n) {
        if (auto* self = weak.get()) self->pinsChangedElsewhere(n);
    });
    // Window-level actions and the floating controls.
    setupWindowChrome();

    auto configuration = std::move(initialConfiguration_);
    initialConfiguration_.reset();
    auto& first = makeTab(configuration, 0, true);
    tabList_.select(&first);
    first.browser().recovery().setVisible(true);
    putOnScreen(first);
    setWebViewHidden(first, true);
    updateTutorialText();
    tutorialLabel_.set_visible(true);
    // The window shows the title it carries: the selected tab's, never a placeholder.
    setTitle(first.title());
    syncPinnedTabs();  // pinned-site tabs
    refreshPresentation(true);
    // Session: a resized window is saved.
    observeWindowFrame();
}

bool WorkspaceController::windowShouldClose() {
    closing_ = true;
    hideTabSwitcher();
    pageState_.mediaPollTimer.disconnect();
    if (onClose) onClose(*this);
    const bool closes = QMWindowController::windowShouldClose();
    // Session and recently closed windows: the window has left the open list.
    if (closes) windowWillCloseSession();
    return closes;
}

void WorkspaceController::installActions() {
    auto& w = window();
    auto weak = anchor_.ref();
    auto add = [&](const char* name, std::function<void(WorkspaceController&)> body) {
        w.add_action(name, [weak, body] {
            if (auto* self = weak.get()) body(*self);
        });
    };
    auto addWithParameter = [&](const char* name, const Glib::VariantType& type,
                                std::function<void(WorkspaceController&, const Glib::VariantBase&)> body) {
        w.add_action_with_parameter(name, type, [weak, body](const Glib::VariantBase& value) {
            if (auto* self = weak.get()) body(*self, value);
        });
    };
    add("newBrowserTab", [](WorkspaceController& c) { c.newBrowserTab(false); });
    add("newPrivateBrowserTab", [](WorkspaceController& c) { c.newBrowserTab(true); });
    add("closeTab", [](WorkspaceController& c) { c.closeSelectedTab(); });
    add("openURL", [](WorkspaceController& c) { c.showQuickOpen(c.selectedTab() ? std::optional(urlOrAddress(*c.selectedTab())) : std::nullopt); });
    add("performFindPanelAction", [](WorkspaceController& c) { c.showFind(); });
    // What the tab list's gestures do, by position, for keyboard users and scripted checks.
    addWithParameter("selectTabAtIndex", Glib::VARIANT_TYPE_INT32, [](WorkspaceController& c, const Glib::VariantBase& v) {
        const auto index = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(v).get();
        if (index >= 0 && static_cast<std::size_t>(index) < c.tabs().size()) c.selectTab(*c.tabs()[index]);
    });
    addWithParameter("moveSelectedTab", Glib::VARIANT_TYPE_INT32, [](WorkspaceController& c, const Glib::VariantBase& v) {
        if (c.selectedTab()) c.moveTab(c.selectedTab()->id, Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(v).get());
    });
    add("duplicateSelectedTab", [](WorkspaceController& c) {
        if (c.selectedTab()) c.duplicateTab(c.selectedTab()->id);
    });
    add("moveSelectedTabToNewWindow", [](WorkspaceController& c) {
        if (c.selectedTab()) c.moveTabToNewWindow(c.selectedTab()->id);
    });
    // Every window follows the setting through the change notification; stateful, so that menus show the check mark.
    auto border = Gio::SimpleAction::create_bool("toggleTransparentBorder", BrowserSettings::shared().storage().boolean("browser.transparentBorder"));
    border->signal_activate().connect([](const Glib::VariantBase&) {
        auto& settings = BrowserSettings::shared();
        settings.setTransparentBorder(!settings.storage().boolean("browser.transparentBorder"));
    });
    w.add_action(border);
    // Their keys come from the main menu, which carries the user's shortcuts.
    installPinAndScheduleActions();  // pinned-site tabs and schedules
}

void WorkspaceController::setActionState(const char* name, bool state) {
    if (!isWindowLoaded()) return;
    auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(window().lookup_action(name));
    if (!action) return;
    GVariant* current = g_action_get_state(G_ACTION(action->gobj()));
    const bool same = current && g_variant_is_of_type(current, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(current) == state;
    if (current) g_variant_unref(current);
    if (same) return;
    action->set_state(Glib::Variant<bool>::create(state));
}

void WorkspaceController::applySettings() {
    auto& settings = BrowserSettings::shared();
    setActionState("toggleTransparentBorder", settings.transparentBorder());
    applyTabLayout();
    layout_->updateWindowState(isWindowLoaded() && window().is_fullscreen(), false, settings.transparentBorder());
}

void WorkspaceController::updateTutorialText() {
    if (isApp_ || !selectedTab()) return;
    tutorialLabel_.set_text(selectedTab()->isUnloaded ? unloadedTabTutorialText(BrowserShortcuts::shared())
                                                  : emptyTabTutorialText(BrowserShortcuts::shared()));
}

void WorkspaceController::setTitle(const std::string& title) {
    if (isWindowLoaded()) window().set_title(title);
}

WebKitWebView* WorkspaceController::webView() const { return selectedTab() ? selectedTab()->webView().view() : nullptr; }

void WorkspaceController::setWebViewHidden(WorkspaceTab& tab, bool hidden) { gtk_widget_set_visible(tab.webView().widget(), !hidden); }

void WorkspaceController::putOnScreen(WorkspaceTab& tab) {
    auto& container = tab.findController().container();
    if (!container.get_parent()) webContainer_.append(container);
    container.set_hexpand(true);
    container.set_vexpand(true);
    container.set_visible(true);
    tab.findController().setActive(true);
}

void WorkspaceController::takeOffScreen(WorkspaceTab& tab) {
    tab.findController().setActive(false);
    auto& container = tab.findController().container();
    if (container.get_parent() == &webContainer_) webContainer_.remove(container);
}

// MARK: Tab collection

WorkspaceTab& WorkspaceController::makeTab(const std::optional<WebViewConfiguration>& configuration, long index, bool appending) {
    auto owned = std::make_unique<WorkspaceTab>(configuration ? *configuration : makeWebViewConfiguration());
    auto& tab = *owned;
    gtk_widget_set_hexpand(tab.webView().widget(), TRUE);
    gtk_widget_set_vexpand(tab.webView().widget(), TRUE);
    tab.findController().setActive(false);
    // In the window from the start, hidden, so that a page's size requests are measured in it.
    tab.findController().container().set_visible(false);
    webContainer_.append(tab.findController().container());
    tabList_.insert(std::move(owned), appending ? std::nullopt : std::optional<long>(index));
    wireTab(tab);
    return tab;
}

void WorkspaceController::selectTab(WorkspaceTab& tab) {
    if (selectedTab() == &tab) return;
    dismissPasskeyOffer();
    if (auto* previous = selectedTab()) {
        previous->browser().recovery().setVisible(false);
        previous->findController().setActive(false);
        previous->findController().container().set_visible(false);
    }
    if (selectedTab()) setWebViewHidden(*selectedTab(), true);
    showSelectedTab(tab);
}

void WorkspaceController::showSelectedTab(WorkspaceTab& tab) {
    if (volumeTabID_ && *volumeTabID_ != tab.id) volumeTabID_.reset();
    tabList_.select(&tab);
    tab.browser().recovery().setVisible(true);
    putOnScreen(tab);
    for (auto& other : tabs())
        if (other.get() != &tab) other->findController().container().set_visible(false);
    ShowInput input{tab.loadError.has_value(), tab.pendingURL.has_value(), tab.isUnloaded, urlOrAddress(tab),
                    tab.webView().uri().has_value()};
    const auto state = decideShowState(input);
    setWebViewHidden(tab, state.webViewHidden);
    if (tab.loadErrorView) tab.loadErrorView->set_visible(state.errorState);
    updateTutorialText();
    tutorialLabel_.set_visible(!state.tutorialHidden);
    quickOpen_.set_visible(false);
    setTitle(tab.title());
    updateSourceView(tab);
    layout_->setLoading(webkit_web_view_is_loading(tab.webView().view()));
    refreshPresentation(true);
    if (state.errorState) {
        window().set_focus_visible(false);
    } else if (state.webViewHidden) {
        showQuickOpen(std::nullopt);
    } else {
        gtk_widget_grab_focus(tab.webView().widget());
    }
    loadPendingURL(tab);
    // A login form found while the tab was in the background.
    offerPasskeyIfNeeded(tab);
    if (tab.loginObserver) tab.loginObserver->inspectPage();
}

bool WorkspaceController::loadPendingURL(WorkspaceTab& tab, const std::function<void(const std::string&)>& loader) {
    if (!tab.pendingURL) return false;
    const auto url = *tab.pendingURL;
    tab.pendingURL.reset();
    tabList_.setUnloaded(tab, false);
    if (selectedTab() == &tab) {
        setWebViewHidden(tab, false);
        tutorialLabel_.set_visible(false);
    }
    // Session: a restored or reopened tab comes back with its page state.
    const auto state = std::move(tab.pendingInteractionState);
    tab.pendingInteractionState.reset();
    if (loader) loader(url);
    else if (!restorePageState(tab.webView().view(), state)) tab.browser().load(url);
    return true;
}

void WorkspaceController::tearDown(WorkspaceTab& tab) {
    tab.observations.clear();
    if (tab.faviconLoader) tab.faviconLoader->cancel();
    tab.browser().recovery().reset();
    webkit_web_view_stop_loading(tab.webView().view());
    auto& browser = tab.browser();
    browser.createWindow = nullptr;
    browser.createSeparateWindow = nullptr;
    browser.openBackgroundTab = nullptr;
    browser.openPrivateTab = nullptr;
    browser.allowsNewTabs = [] { return false; };
    browser.didStart = browser.didCommit = browser.didFinish = browser.didClose = browser.willPresentDialog = nullptr;
    browser.didFail = nullptr;
    browser.didReceiveResponse = nullptr;
    browser.openOutsideExtension = nullptr;
    browser.willReturnVideoToPage = nullptr;
    takeOffScreen(tab);
}

void WorkspaceController::closeTab(const std::string& id, bool remembersClosedTab) {
    if (isApp_ || closing_) return;
    auto* closing = tab(id);
    if (!closing) return;
    if (closing->isPinned()) {
        unloadTab(*closing);  // a pinned tab stays, unloaded
        if (closing == selectedTab()) {
            if (auto* next = tabList_.selectionAfterUnloadingPinned(*closing)) selectTab(*next);
            else selectTab(makeTab(std::nullopt, 0, true));
        }
        refreshPresentation(true);
        return;
    }
    const auto oldIndex = tabList_.indexOf(*closing);
    const bool wasSelected = closing == selectedTab();
    const bool wasPrivate = closing->isPrivate();
    // Recently closed tabs.
    if (remembersClosedTab) recordClosedTab(*closing, oldIndex);
    auto owned = tabList_.remove(id);
    tearDown(*owned);
    if (tabList_.empty()) {
        selectTab(makeTab(std::nullopt, 0, true));
    } else if (wasSelected) {
        if (auto* next = tabList_.selectionAfterClose(oldIndex)) selectTab(*next);
        else selectTab(makeTab(std::nullopt, 0, true));
    }
    refreshPresentation(true);
    // Recently closed tabs: a private tab is forgotten once no window uses its data store.
    if (wasPrivate) RecentlyClosed::shared().discardUnavailable(recentlyClosedWindows());
    // The web view goes after the page area no longer shows it.
    MainLoopScheduler::shared().post([released = std::shared_ptr<WorkspaceTab>(std::move(owned))] {});
}

void WorkspaceController::closeOtherTabs(const std::string& keptID, bool below) {
    if (isApp_) return;
    auto* kept = tab(keptID);
    if (!kept) return;
    std::vector<std::string> victims;
    for (auto index : closeOtherVictims(tabList_.size(), tabList_.indexOf(*kept), below)) victims.push_back(tabs()[index]->id);
    if (selectedTab() && std::find(victims.begin(), victims.end(), selectedTab()->id) != victims.end()) selectTab(*kept);
    for (const auto& id : victims) closeTab(id, true);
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
        movePin(*moving->pinnedSiteID, index);
        return;
    }
    tabList_.move(id, index);
    refreshPresentation(true);
}

void WorkspaceController::newBrowserTab(bool isPrivate) {
    if (isApp_) return;
    if (!isPopup_) layout_->setTabsVisible(true);
    std::optional<WebViewConfiguration> configuration;
    if (isPrivate) configuration = makeWebViewConfiguration(makePrivateNetworkSession());
    else if (selectedTab()) configuration = selectedTab()->makeSiblingConfiguration();
    selectTab(makeTab(configuration, 0, true));
}

void WorkspaceController::loadFavicon(WorkspaceTab& tab) {
    auto url = tab.webView().uri();
    auto parsed = url ? Url::parse(*url) : std::nullopt;
    if (!tab.isPrivate() && parsed)
        if (auto icon = cachedWorkspaceIcon(*parsed)) tab.favicon = icon;
    if (!tab.faviconLoader)
        tab.faviconLoader = std::make_unique<WebsiteFaviconLoader>(favicons::sharedCache(), favicons::downloader(), favicons::decoder());
    auto weak = anchor_.ref();
    const std::string id = tab.id;
    // The loader holds the page weakly: the completion keeps it for the run.
    auto page = std::make_shared<WebViewFaviconPage>(tab.webView().view());
    tab.faviconLoader->load(page, [weak, id, url, page](std::optional<FaviconIcon> icon) {
                                auto* self = weak.get();
                                if (!self) return;
                                auto* tab = self->tab(id);
                                if (!tab || tab->webView().uri() != url) return;
                                if (icon) tab->favicon = std::make_shared<const FaviconIcon>(*icon);
                                else if (!tab->isPrivate() && url && Url::parse(*url)) tab->favicon = cachedWorkspaceIcon(*Url::parse(*url));
                                else tab->favicon = nullptr;
                                self->refreshTab(*tab, true);
                            });
}

void WorkspaceController::showFind() {
    if (selectedTab()) selectedTab()->findController().show();
}

// MARK: Opening addresses

void WorkspaceController::showQuickOpen(const std::optional<std::string>& text) {
    quickOpenEntry_.set_text(text.value_or(""));
    quickOpen_.set_visible(true);
    quickOpenEntry_.grab_focus();
    quickOpenEntry_.select_region(0, -1);
}

void WorkspaceController::hideQuickOpen() { quickOpen_.set_visible(false); }

void WorkspaceController::open(const std::string& text, bool followsSelectedTabPrivacy) {
    auto url = Url::parse(text);
    if (!url) return;
    if (!selectedTab()) selectTab(makeTab(std::nullopt, 0, true));
    const bool wantsPrivate = followsSelectedTabPrivacy && selectedTab()->isPrivate();
    WorkspaceTab* source = followsSelectedTabPrivacy ? selectedTab() : nullptr;
    const void* sourceStore = source ? static_cast<const void*>(source->webView().session()) : nullptr;
    std::vector<WorkspaceTab*> order{selectedTab()};
    for (auto& tab : tabs())
        if (tab.get() != selectedTab()) order.push_back(tab.get());
    std::vector<OpenCandidate> candidates;
    for (auto* tab : order) candidates.push_back({tab->isPrivate(), tab->webView().session(), tab->url()});
    if (auto match = findOpenTab(candidates, wantsPrivate, sourceStore, *url)) {
        auto& found = *order[*match];
        if (&found == selectedTab() && found.isUnloaded) showSelectedTab(found);
        else selectTab(found);
        hideQuickOpen();
        gtk_widget_grab_focus(found.webView().widget());
        return;
    }
    const OpenCandidate selectedCandidate{selectedTab()->isPrivate(), selectedTab()->webView().session(), selectedTab()->url()};
    const bool reuse = matchesPrivacy(selectedCandidate, wantsPrivate, sourceStore) &&
                       isEmptyTab(urlOrAddress(*selectedTab()), selectedTab()->webView().uri().has_value());
    if (!reuse) {
        if (!isPopup_) layout_->setTabsVisible(true);
        std::optional<WebViewConfiguration> configuration;
        if (source) configuration = source->makeSiblingConfiguration();
        selectTab(makeTab(configuration, 0, true));
    }
    loadURLInSelectedTab(*url, makeOpenedItem(*url, true), false);
}

void WorkspaceController::loadURLInSelectedTab(const Url& url, QMItemRef item, bool schemeWasInferred) {
    if (!selectedTab()) return;
    auto& tab = *selectedTab();
    tab.address = url.str();
    if (schemeWasInferred && url.scheme() == "https") tab.inferredHTTPSURL = url.str();
    else tab.inferredHTTPSURL.reset();
    tab.openedItem = std::move(item);
    // A typed or opened address ends an app's offline copy, so its failure may show the copy again.
    offlineCopy_.addressLoaded(tab.id);
    tutorialLabel_.set_visible(false);
    hideQuickOpen();
    setWebViewHidden(tab, false);
    gtk_widget_grab_focus(tab.webView().widget());
    tab.browser().load(url.str());
}

bool WorkspaceController::openTypedAddress(const QMItemRef& item, const std::optional<std::string>& text) {
    const std::string typed = text ? *text : (item ? item->content() : std::string());
    auto resolution = resolveTypedAddress(typed, BrowserSettings::shared().storage());
    if (!resolution) return false;
    loadURLInSelectedTab(resolution->url, item, resolution->schemeWasInferred);
    return true;
}

void WorkspaceController::openInNewTab(const Url& url) {
    if (isApp_) return;
    std::optional<WebViewConfiguration> configuration;
    if (selectedTab()) configuration = selectedTab()->makeSiblingConfiguration();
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
    auto& copy = makeTab(source->makeSiblingConfiguration(), static_cast<long>(tabList_.indexOf(*source)) + 1, false);
    selectTab(copy);
    loadURLInSelectedTab(*parsed, makeOpenedItem(*parsed, false), false);
}

WorkspaceTab* WorkspaceController::openBackgroundTab(const std::string& url, bool isPrivate, WorkspaceTab* source) {
    std::optional<WebViewConfiguration> configuration;
    if (isPrivate && (!source || !source->isPrivate())) configuration = makeWebViewConfiguration(makePrivateNetworkSession());
    else if (source) configuration = source->makeSiblingConfiguration();
    auto& tab = makeTab(configuration, 0, true);
    tab.address = url;
    if (!url.empty()) webkit_web_view_load_uri(tab.webView().view(), url.c_str());
    refreshPresentation(true);
    return &tab;
}

void WorkspaceController::moveTabToNewWindow(const std::string& id) {
    if (isApp_ || tabs().size() < 2 || !makeNewWindow) return;
    auto* moving = tab(id);
    if (!moving) return;
    const auto oldIndex = tabList_.indexOf(*moving);
    const bool wasSelected = moving == selectedTab();
    auto owned = tabList_.remove(id);
    owned->observations.clear();
    takeOffScreen(*owned);
    if (wasSelected) {
        selectTab(*tabs()[std::min(oldIndex, tabs().size() - 1)]);
    }
    syncPinnedTabs();  // a moved pinned tab leaves a fresh one for its pin
    refreshPresentation(true);
    auto target = makeNewWindow(false, std::nullopt);
    if (!target) return;
    target->layout_->setTabsVisible(layout_->areTabsVisible());
    target->adoptMovedTab(std::move(owned));
    target->showWindow();
}

void WorkspaceController::adoptMovedTab(std::unique_ptr<WorkspaceTab> moved) {
    std::vector<std::string> replaced;
    for (auto& tab : tabs())
        if (!tab->isPinned()) replaced.push_back(tab->id);  // a copy of the moved pin's tab is merged by syncPinnedTabs
    auto& tab = *moved;
    tabList_.insert(std::move(moved));
    wireTab(tab);
    tabList_.select(nullptr);
    for (const auto& id : replaced) {
        auto owned = tabList_.remove(id);
        tearDown(*owned);
        MainLoopScheduler::shared().post([released = std::shared_ptr<WorkspaceTab>(std::move(owned))] {});
    }
    showSelectedTab(tab);
    syncPinnedTabs();  // pinned-site tabs
    updateSchedules();  // the moved tab's schedules tick here now
    refreshPresentation(true);
}

// MARK: Wiring

void WorkspaceController::wireTab(WorkspaceTab& tab) {
    tab.browser().recovery().setVisible(&tab == selectedTab());
    observeWebView(tab);
    attachLoginObserver(tab);
    auto weakSelf = anchor_.ref();
    const std::string id = tab.id;
    // Every callback finds its window and tab anew: either may be gone, or the tab in another window.
    auto with = [weakSelf, id](auto body) {
        return [weakSelf, id, body](auto&&... args) {
            WorkspaceController* controller = weakSelf.get();
            WorkspaceTab* tab = controller ? controller->tab(id) : nullptr;
            return body(controller, tab, std::forward<decltype(args)>(args)...);
        };
    };
    auto& browser = tab.browser();
    if (!tab.pictureInPictureObserver) {
        auto* owner = &tab;
        tab.pictureInPictureObserver = std::make_unique<WebViewPictureInPictureObserver>(tab.webView().view(), [owner] {
            if (owner->onPictureInPictureChange) owner->onPictureInPictureChange();
        });
    }
    tab.onPictureInPictureChange = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (c && t) c->refreshTab(*t, true);
    });
    tab.audioObserver = WebViewAudioObserver::make(tab.webView(), with([](WorkspaceController* c, WorkspaceTab* t, bool playing) {
        if (c && t) c->audioStateDidChange(*t, playing);  // may unload a tab that waits for its sound to end
    }));
    browser.didStart = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (c && t) c->pageDidStart(*t);
    });
    browser.didReceiveResponse = with([](WorkspaceController* c, WorkspaceTab* t, WebKitURIResponse* response) {
        if (c && t) c->pageDidReceiveResponse(*t, response);
    });
    browser.didCommit = nullptr;  // the new address arrives through the URL observation
    browser.didFinish = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (c && t) c->pageDidFinish(*t);
    });
    browser.didFail = with([](WorkspaceController* c, WorkspaceTab* t, const PageLoadError& error) {
        if (c && t) c->pageDidFail(*t, error);
    });
    browser.allowsNewTabs = with([](WorkspaceController* c, WorkspaceTab* t) { return c && t && !c->isPopup_ && !c->isApp_; });
    browser.openBackgroundTab = with([](WorkspaceController* c, WorkspaceTab* t, const std::string& url) {
        if (!c || !t || c->isPopup_ || c->isApp_) return false;
        c->openBackgroundTab(url, false, t);
        return true;
    });
    browser.openPrivateTab = with([](WorkspaceController* c, WorkspaceTab* t, const std::string& url) {
        if (!c || !t || c->isPopup_ || c->isApp_ || url.empty()) return false;
        c->openBackgroundTab(url, true, t);
        return true;
    });
    browser.createWindow = with([](WorkspaceController* c, WorkspaceTab* t, const NewPageRequest& request) -> WebKitWebView* {
        return c && t ? c->createWindow(*t, request) : nullptr;
    });
    browser.createSeparateWindow =
        with([](WorkspaceController* c, WorkspaceTab* t, const WebViewConfiguration& configuration) -> WebKitWebView* {
            if (!c || !t || c->isApp_ || !c->makeNewWindow) return nullptr;
            auto window = c->makeNewWindow(false, configuration);
            if (!window) return nullptr;
            window->showWindow();
            return window->webView();
        });
    browser.openOutsideExtension = with([](WorkspaceController* c, WorkspaceTab* t, const std::string& url) {
        if (!c || !t || c->isApp_) return false;
        auto& opened = c->makeTab(t->makeSiblingConfiguration(), 0, true);
        opened.address = url;
        if (t == c->selectedTab()) c->selectTab(opened);
        if (!url.empty()) webkit_web_view_load_uri(opened.webView().view(), url.c_str());
        c->refreshPresentation(true);
        return true;
    });
    browser.willReturnVideoToPage = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (!c || !t) return;
        c->selectTab(*t);
        c->window().present();
    });
    browser.willPresentDialog = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (!c || !t) return;
        c->selectTab(*t);
        c->window().present();
    });
    browser.didClose = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (!c || !t) return;
        if (c->isApp_ || (c->isPopup_ && c->tabs().size() == 1)) c->window().close();
        else c->closeTab(t->id, false);
    });
}

void WorkspaceController::observeWebView(WorkspaceTab& tab) {
    tab.observations.clear();
    struct Context {
        WeakRef<WorkspaceController> controller;
        std::string id;
    };
    auto connect = [&](const char* signal, GCallback callback) {
        auto* context = new Context{anchor_.ref(), tab.id};
        auto handler = g_signal_connect_data(tab.webView().view(), signal, callback, context,
                                             [](gpointer data, GClosure*) { delete static_cast<Context*>(data); }, GConnectFlags(0));
        tab.observations.emplace_back(tab.webView().view(), handler);
    };
    auto resolve = [](gpointer data, WorkspaceController*& controller) -> WorkspaceTab* {
        auto* context = static_cast<Context*>(data);
        controller = context->controller.get();
        return controller ? controller->tab(context->id) : nullptr;
    };
    static decltype(resolve) resolver = resolve;
    connect("notify::uri", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                WorkspaceController* c = nullptr;
                auto* t = resolver(data, c);
                if (!c || !t || t->isUnloaded) return;
                t->updateAddress();
                if (webkit_web_view_is_loading(t->webView().view())) {
                    if (t->faviconLoader) t->faviconLoader->cancel();
                    t->favicon = nullptr;
                } else {
                    c->loadFavicon(*t);
                }
                c->refreshTab(*t, true);
            }));
    connect("notify::title", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                WorkspaceController* c = nullptr;
                auto* t = resolver(data, c);
                if (!c || !t) return;
                if (t == c->selectedTab()) c->setTitle(t->title());
                auto* view = t->webView().view();
                const char* title = webkit_web_view_get_title(view);
                auto url = t->webView().uri();
                if (!c->isApp_ && t->webView().isPersistent() && !webkit_web_view_is_loading(view) && url && title && *title)
                    if (auto parsed = Url::parse(*url)) SystemService::setHistoryTitle(title, *parsed);
                // The engine may name a page only after it has finished: the item the tab opened takes the name then.
                if (title && *title && url && !webkit_web_view_is_loading(view) && t->openedItem && t->openedItem->urlString() == *url &&
                    t->openedItem->title != std::optional<std::string>(title)) {
                    auto named = std::make_shared<QMItem>(*t->openedItem);
                    named->title = title;
                    t->openedItem = std::move(named);
                }
                c->refreshTab(*t, true);
            }));
    auto loading = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        WorkspaceController* c = nullptr;
        auto* t = resolver(data, c);
        if (!c || !t) return;
        const bool isLoading = webkit_web_view_is_loading(t->webView().view());
        if (isLoading && !t->isUnloaded) {
            if (t->faviconLoader) t->faviconLoader->cancel();
            t->favicon = nullptr;
        }
        if (t == c->selectedTab()) c->layout_->setLoading(isLoading);
        c->refreshTab(*t, true);
    });
    connect("notify::is-loading", loading);
    auto refresh = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        WorkspaceController* c = nullptr;
        auto* t = resolver(data, c);
        if (c && t) c->refreshTab(*t, true);
    });
    // Media poll: after the audio observer has stored the new state, a tab that starts playing is sampled
    // at once and one that stops is no longer.
    {
        auto* context = new Context{anchor_.ref(), tab.id};
        auto handler = g_signal_connect_data(tab.webView().view(), "notify::is-playing-audio", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                                                 WorkspaceController* c = nullptr;
                                                 resolver(data, c);
                                                 if (c) c->updateMediaPolling();
                                             }),
                                             context, [](gpointer data, GClosure*) { delete static_cast<Context*>(data); }, G_CONNECT_AFTER);
        tab.observations.emplace_back(tab.webView().view(), handler);
    }
    connect("notify::camera-capture-state", refresh);
    connect("notify::microphone-capture-state", refresh);
    // Back and forward availability changes with the back-forward list.
    auto* list = webkit_web_view_get_back_forward_list(tab.webView().view());
    auto* context = new Context{anchor_.ref(), tab.id};
    auto handler = g_signal_connect_data(list, "changed", G_CALLBACK(+[](WebKitBackForwardList*, gpointer, gpointer, gpointer data) {
                                             WorkspaceController* c = nullptr;
                                             auto* t = resolver(data, c);
                                             if (c && t) c->refreshTab(*t, true);
                                         }),
                                         context, [](gpointer data, GClosure*) { delete static_cast<Context*>(data); }, GConnectFlags(0));
    tab.observations.emplace_back(list, handler);
    // The loading observation reports its initial value.
    Context initial{anchor_.ref(), tab.id};
    reinterpret_cast<void (*)(GObject*, GParamSpec*, gpointer)>(loading)(nullptr, nullptr, &initial);
}

// A page's own window request shows as a tab of this window unless it asks for a size; the size is known
// only when the page is ready to show, so such tabs wait for that before they are placed.
WebKitWebView* WorkspaceController::createWindow(WorkspaceTab& opener, const NewPageRequest& request) {
    if (!request.awaitsReadyToShow) {
        const auto decision = decideWindowRequest(isApp_, request.width, request.height);
        if (!decision.opensTab) {
            if (!makeNewWindow) return nullptr;
            auto popup = makeNewWindow(true, request.configuration);
            if (!popup) return nullptr;
            adoptAppIdentity(*popup);
            if (decision.popupPageSize) popup->setPageSize(decision.popupPageSize->width, decision.popupPageSize->height);
            popup->showWindow();
            popup->revealRequestedPage();
            popup->window().present();
            return popup->webView();
        }
    }
    auto& tab = makeTab(request.configuration);
    auto* view = tab.webView().view();
    if (!request.awaitsReadyToShow) {
        selectTab(tab);
        revealRequestedPage();
        return view;
    }
    struct Pending {
        WeakRef<WorkspaceController> window;
        std::string tabID;
        int chromeWidth, chromeHeight;
    };
    // The engine asks for the page size plus what surrounds the opener's page in its window.
    auto* openerView = opener.webView().widget();
    const int chromeWidth = std::max(0, window().get_width() - gtk_widget_get_width(openerView));
    const int chromeHeight = std::max(0, window().get_height() - gtk_widget_get_height(openerView));
    g_object_set_data_full(G_OBJECT(view), kPendingPlacement, new Pending{anchor_.ref(), tab.id, chromeWidth, chromeHeight},
                           [](gpointer data) { delete static_cast<Pending*>(data); });
    g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                         auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(view), kPendingPlacement));
                         if (!pending) return;
                         auto* window = pending->window.get();
                         std::string id = pending->tabID;
                         const int chromeWidth = pending->chromeWidth;
                         const int chromeHeight = pending->chromeHeight;
                         g_object_set_data(G_OBJECT(view), kPendingPlacement, nullptr);
                         if (window) window->placeRequestedPage(id, chromeWidth, chromeHeight);
                     }),
                     nullptr);
    return view;
}

void WorkspaceController::placeRequestedPage(const std::string& tabID, int chromeWidth, int chromeHeight) {
    auto* requested = tab(tabID);
    if (!requested) return;
    auto* properties = webkit_web_view_get_window_properties(requested->webView().view());
    GdkRectangle geometry{0, 0, 0, 0};
    if (properties) webkit_window_properties_get_geometry(properties, &geometry);
    // Without a size of its own the engine reports the frame of the window the page sits in, side by side.
    auto given = [&](int value, int chrome, std::initializer_list<int> frames) -> std::optional<double> {
        if (value <= 0) return std::nullopt;
        for (int frame : frames)
            if (value == frame) return std::nullopt;
        return std::max(1, value - chrome);
    };
    const auto width = given(geometry.width, chromeWidth, {window().get_width(), webContainer_.get_width(), layout_->view().get_width()});
    const auto height = given(geometry.height, chromeHeight, {window().get_height(), webContainer_.get_height(), layout_->view().get_height()});
    const auto decision = decideWindowRequest(isApp_, width, height);
    if (decision.opensTab || !makeNewWindow) {
        selectTab(*requested);
        revealRequestedPage();
        return;
    }
    // A sized request: the page moves into a popup window of that size.
    auto owned = tabList_.remove(tabID);
    owned->observations.clear();
    takeOffScreen(*owned);
    auto popup = makeNewWindow(true, std::nullopt);
    if (!popup) return;
    popup->adoptMovedTab(std::move(owned));
    adoptAppIdentity(*popup);
    if (decision.popupPageSize) popup->setPageSize(decision.popupPageSize->width, decision.popupPageSize->height);
    popup->showWindow();
    popup->revealRequestedPage();
    popup->window().present();
    refreshPresentation(true);
}

void WorkspaceController::revealRequestedPage() {
    if (!selectedTab()) return;
    hideQuickOpen();
    tutorialLabel_.set_visible(false);
    setWebViewHidden(*selectedTab(), false);
}

// MARK: Page events

void WorkspaceController::pageDidStart(WorkspaceTab& tab) {
    tab.loginPageURL.reset();
    if (&tab == selectedTab()) dismissPasskeyOffer();
    if (!tab.browser().recovery().isAutomaticNavigation()) clearLoadError(tab);
}

void WorkspaceController::pageDidReceiveResponse(WorkspaceTab& tab, WebKitURIResponse* response) {
    const char* mime = webkit_uri_response_get_mime_type(response);
    const char* uri = webkit_uri_response_get_uri(response);
    auto url = Url::parse(uri ? uri : "");
    const bool isHTTP = url && url->isWeb();
    const auto status = webkit_uri_response_get_status_code(response);
    const auto facts = responseFacts(mime ? mime : "", isHTTP ? std::optional<int>(static_cast<int>(status)) : std::nullopt);
    tab.bodyWithoutHTML = facts.bodyWithoutHTML;
    tab.canCacheCurrentDocument = facts.canCacheCurrentDocument;
    clearLoadError(tab);
    tab.inferredHTTPSURL.reset();
    if (isHTTP) {
        tab.status = statusLine(static_cast<int>(status));
        std::vector<std::pair<std::string, std::string>> headers;
        if (auto* list = webkit_uri_response_get_http_headers(response)) {
            soup_message_headers_foreach(
                list, +[](const char* name, const char* value, gpointer data) {
                    static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(name, value);
                },
                &headers);
        }
        tab.headers = headerLines(std::move(headers));
    } else {
        tab.status = url && url->isFile() ? QM_TR("LOCAL FILE", "Workspace interface") : "";
        tab.headers.clear();
    }
    tab.source.clear();
    updateSourceView(tab);
}

void WorkspaceController::pageDidFinish(WorkspaceTab& tab) {
    clearLoadError(tab);
    tab.updateAddress();
    tab.findController().refresh();
    // An app's offline copy: which history items show it, and a fresh copy of the entry page.
    offlineCopy_.loadFinished(tab, offlineWindow());
    recordPage(tab);
    if (!tab.isUnloaded) loadFavicon(tab);
    refreshTab(tab, true);
}

void WorkspaceController::recordPage(WorkspaceTab& tab) {
    auto current = tab.webView().uri();
    auto url = current ? Url::parse(*current) : std::nullopt;
    if (isApp_) return;
    if (url) {
        if (auto item = makeHistoryItem(*url, tab.title())) {
            tab.openedItem = item;
            if (tab.webView().isPersistent()) {
                SystemService::updateHistory([item](HistoryList& list) {
                    return SystemService::insertVisit(item, list, SystemClock::shared().now());
                });
            }
        }
    }
    const auto script = sourceScript(tab.bodyWithoutHTML);
    auto weak = anchor_.ref();
    evaluateForString(tab.webView().view(), script, [weak, id = tab.id, current](std::optional<std::string> text) {
        auto* self = weak.get();
        if (!self) return;
        auto* tab = self->tab(id);
        if (!tab || tab->webView().uri() != current) return;
        tab->source = text ? *text : QM_TR("Source is unavailable for this document.", "Workspace interface");
        self->updateSourceView(*tab);
    });
}

void WorkspaceController::pageDidFail(WorkspaceTab& tab, const PageLoadError& error) {
    if (auto fallback = inferredHTTPFallback(tab.inferredHTTPSURL, error)) {
        tab.inferredHTTPSURL.reset();
        tab.address = fallback->str();
        tab.browser().load(fallback->str());
        return;
    }
    tab.updateAddress();
    refreshTab(tab, true);
    if (&tab == selectedTab()) layout_->setLoading(false);
    // An app that keeps an offline copy shows it when the network cannot be reached.
    if (offlineCopy_.showCopy(tab, offlineWindow(), error)) return;
    showLoadError(error, tab);
}

void WorkspaceController::showLoadError(const PageLoadError& error, WorkspaceTab& tab) {
    if (tab.isUnloaded) return;
    const bool repeated = tab.loadError.has_value() && tab.browser().recovery().isAutomaticNavigation();
    tab.loadError = error;
    if (!repeated) tab.findController().hide(false);
    auto* certificate = tab.browser().unacceptedCertificate(error);
    std::optional<Url> url;
    if (auto text = tab.url()) url = Url::parse(*text);
    auto actions = certificate ? certificateErrorActions(tab, certificate) : std::vector<BrowserErrorView::Action>{};
    auto* view = Gtk::make_managed<BrowserErrorView>(error, url, tab.browser().isWaitingForConnection(), certificate != nullptr,
                                                     std::move(actions));
    auto* current = dynamic_cast<BrowserErrorView*>(tab.loadErrorView);
    if (repeated && current && current->texts() == view->texts()) {
        // The same texts again while retries run: keep the view, no flicker.
        g_object_ref_sink(view->gobj());
        g_object_unref(view->gobj());
    } else {
        // Laid over the tab's whole page area, above the web view.
        if (tab.loadErrorView) tab.findController().removeOverPage(*tab.loadErrorView);
        view->set_name("browser-error-view");
        tab.findController().addOverPage(*view);
        tab.loadErrorView = view;
    }
    setWebViewHidden(tab, true);
    tab.source.clear();
    tab.headers.clear();
    tab.status.clear();
    updateSourceView(tab);
    if (!repeated) tab.showsSource = false;
    tab.canCacheCurrentDocument = false;
    if (&tab == selectedTab()) {
        tutorialLabel_.set_visible(false);
        setTitle(tab.title());
        // The hidden page keeps no focus; a retry failing again leaves the focus where the user put it.
        if (!repeated && !quickOpen_.get_visible()) window().unset_focus();
    }
    refreshTab(tab, true);
}

void WorkspaceController::clearLoadError(WorkspaceTab& tab) {
    if (!tab.loadError) return;
    tab.loadError.reset();
    if (tab.loadErrorView) {
        tab.findController().removeOverPage(*tab.loadErrorView);
        tab.loadErrorView = nullptr;
    }
    setWebViewHidden(tab, tab.isUnloaded || &tab != selectedTab());
    if (&tab == selectedTab()) tutorialLabel_.set_visible(false);
}

std::vector<BrowserErrorView::Action> WorkspaceController::certificateErrorActions(WorkspaceTab& tab, GTlsCertificate* certificate) {
    std::vector<BrowserErrorView::Action> actions;
    auto weak = anchor_.ref();
    const std::string id = tab.id;
    if (offersGoBack(tab.webView().uri())) {
        actions.push_back({QM_TR("Go Back", "Certificate warning button that returns to the previous page"), "browser-error-go-back", true,
                           [weak, id] {
                               auto* self = weak.get();
                               if (!self) return;
                               auto& c = *self;
                               auto* t = c.tab(id);
                               if (!t) return;
                               t->browser().recovery().reset();
                               t->browser().clearNavigationURLs();
                               c.clearLoadError(*t);
                               t->updateAddress();
                               if (t == c.selectedTab()) {
                                   c.setTitle(t->title());
                                   gtk_widget_grab_focus(t->webView().widget());
                               }
                               c.refreshPresentation(true);
                           }});
    }
    auto held = GObjectPtr<GTlsCertificate>::retain(certificate);
    auto shared = std::make_shared<GObjectPtr<GTlsCertificate>>(std::move(held));
    actions.push_back({QM_TR("Show Certificate", "Certificate warning button"), "browser-error-show-certificate", false,
                       [weak, id, shared] {
                           auto* self = weak.get();
                           if (!self) return;
                           if (auto* t = self->tab(id)) t->browser().showCertificate(shared->get());
                       }});
    actions.push_back({QM_TR("Visit Website…", "Certificate warning button that asks before visiting the website anyway"),
                       "browser-error-visit-website", false, [weak, id, shared] {
                           auto* self = weak.get();
                           if (!self) return;
                           if (auto* t = self->tab(id)) t->browser().confirmCertificateException(shared->get());
                       }});
    return actions;
}

}  // namespace quenmar
