#include "workspace/gtk/WorkspaceController.h"

#include <algorithm>

#include "foundation/Localization.h"

namespace quenmar {
namespace {
constexpr const char* kPendingPlacement = "quenmar-pending-placement";
}

WorkspaceController::WorkspaceController(Gtk::Application& application, bool isPopup,
                                         std::optional<WebViewConfiguration> initial)
    : isPopup_(isPopup) {
    window_.set_default_size(1200, 800);
    window_.set_show_menubar(true);
    window_.set_title("Quenmar");
    errorLabel_.set_wrap(true);
    errorLabel_.set_hexpand(true);
    errorLabel_.set_xalign(0);
    showCertificateButton_.set_label(QM_TR("Show Certificate", "Page loading error"));
    visitButton_.set_label(QM_TR("Visit Website…", "Page loading error"));
    errorBar_.set_margin(8);
    errorBar_.append(errorLabel_);
    errorBar_.append(showCertificateButton_);
    errorBar_.append(visitButton_);
    errorBar_.set_visible(false);
    showCertificateButton_.signal_clicked().connect([this] {
        if (!selected_ || !selected_->loadError) return;
        if (auto* certificate = selected_->browser().unacceptedCertificate(*selected_->loadError))
            selected_->browser().showCertificate(certificate);
    });
    visitButton_.signal_clicked().connect([this] {
        if (!selected_ || !selected_->loadError) return;
        if (auto* certificate = selected_->browser().unacceptedCertificate(*selected_->loadError))
            selected_->browser().confirmCertificateException(certificate);
    });
    notebook_.set_scrollable(true);
    notebook_.set_vexpand(true);
    notebook_.signal_switch_page().connect([this](Gtk::Widget*, guint index) {
        if (closing_) return;
        for (auto& tab : tabs_) {
            if (pageIndex(*tab) == static_cast<int>(index)) {
                if (selected_ && selected_ != tab.get()) {
                    selected_->findController().setActive(false);
                    selected_->browser().recovery().setVisible(false);
                }
                selected_ = tab.get();
                selected_->findController().setActive(true);
                selected_->browser().recovery().setVisible(true);
            }
        }
        refreshTitles();
    });
    content_.append(errorBar_);
    content_.append(notebook_);
    window_.set_child(content_);

    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("<Primary>f"),
                                                  Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                      showFind();
                                                      return true;
                                                  })));
    window_.add_controller(shortcuts);

    application.add_window(window_);
    window_.signal_close_request().connect(
        [this] {
            closing_ = true;
            if (onClose) onClose(*this);
            return false;
        },
        false);
    auto& first = makeTab(initial ? *initial : makeWebViewConfiguration());
    selectTab(first);
}

WorkspaceController::~WorkspaceController() {
    closing_ = true;
    *alive_ = nullptr;
    selected_ = nullptr;
    while (!tabs_.empty()) detachTab(tabs_.back()->id);
}

void WorkspaceController::showWindow() { window_.present(); }

void WorkspaceController::open(const std::string& url) {
    if (!selected_) selectTab(makeTab(makeWebViewConfiguration()));
    selected_->address = url;
    selected_->browser().load(url);
}

WebKitWebView* WorkspaceController::webView() const { return selected_ ? selected_->webView().view() : nullptr; }

WorkspaceTab* WorkspaceController::tab(const std::string& id) const {
    for (const auto& tab : tabs_)
        if (tab->id == id) return tab.get();
    return nullptr;
}

int WorkspaceController::pageIndex(const WorkspaceTab& tab) const {
    return notebook_.page_num(const_cast<WorkspaceTab&>(tab).findController().container());
}

WorkspaceTab& WorkspaceController::makeTab(const WebViewConfiguration& configuration) {
    adoptTab(std::make_unique<WorkspaceTab>(configuration));
    return *tabs_.back();
}

void WorkspaceController::adoptTab(std::unique_ptr<WorkspaceTab> owned) {
    auto& tab = *owned;
    tabs_.push_back(std::move(owned));
    auto* label = Gtk::make_managed<Gtk::Label>(tab.title());
    label->set_max_width_chars(24);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    // Only the tab on screen searches; appending the first page selects it, which activates it again.
    tab.findController().setActive(false);
    tab.browser().recovery().setVisible(false);
    notebook_.append_page(tab.findController().container(), *label);
    wire(tab);
    refreshTitles();
}

void WorkspaceController::selectTab(WorkspaceTab& tab) {
    if (selected_ == &tab) return;
    if (selected_) {
        selected_->findController().setActive(false);
        selected_->browser().recovery().setVisible(false);
    }
    selected_ = &tab;
    tab.findController().setActive(true);
    tab.browser().recovery().setVisible(true);
    notebook_.set_current_page(pageIndex(tab));
    if (tab.pendingURL) {
        auto url = *tab.pendingURL;
        tab.pendingURL.reset();
        tab.isUnloaded = false;
        tab.browser().load(url);
    }
    refreshTitles();
}

std::unique_ptr<WorkspaceTab> WorkspaceController::detachTab(const std::string& id) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& t) { return t->id == id; });
    if (it == tabs_.end()) return nullptr;
    auto owned = std::move(*it);
    tabs_.erase(it);
    // Callbacks into this window end here; the new owner wires its own.
    auto& browser = owned->browser();
    browser.createWindow = nullptr;
    browser.createSeparateWindow = nullptr;
    browser.openBackgroundTab = nullptr;
    browser.openPrivateTab = nullptr;
    browser.allowsNewTabs = [] { return false; };
    browser.didStart = browser.didCommit = browser.didFinish = browser.didClose = browser.willPresentDialog = nullptr;
    browser.didFail = nullptr;
    owned->findController().setActive(false);
    if (selected_ == owned.get()) selected_ = nullptr;
    int index = pageIndex(*owned);
    if (index >= 0) notebook_.remove_page(index);
    if (!closing_ && !selected_ && !tabs_.empty()) selectTab(*tabs_.back());
    return owned;
}

void WorkspaceController::closeTab(const std::string& id) {
    auto closed = detachTab(id);
    refreshTitles();
    if (!closing_ && tabs_.empty()) window_.close();
}

WorkspaceTab* WorkspaceController::openBackgroundTab(const std::string& url, bool isPrivate, WorkspaceTab* opener) {
    WebViewConfiguration configuration;
    if (isPrivate) configuration = makeWebViewConfiguration(makePrivateNetworkSession());
    else if (opener && opener->isPrivate()) configuration = opener->makeSiblingConfiguration();
    else configuration = makeWebViewConfiguration();
    auto& tab = makeTab(configuration);
    tab.address = url;
    tab.browser().load(url);
    return &tab;
}

void WorkspaceController::showFind() {
    if (selected_) selected_->findController().show();
}

void WorkspaceController::wire(WorkspaceTab& tab) {
    std::weak_ptr<WorkspaceController*> weakSelf = alive_;
    std::string id = tab.id;
    // Every callback finds its window and tab anew: either may be gone, or the tab in another window.
    auto with = [weakSelf, id](auto body) {
        return [weakSelf, id, body](auto&&... args) {
            auto self = weakSelf.lock();
            WorkspaceController* controller = self ? *self : nullptr;
            WorkspaceTab* tab = controller ? controller->tab(id) : nullptr;
            return body(controller, tab, std::forward<decltype(args)>(args)...);
        };
    };
    auto& browser = tab.browser();
    tab.pictureInPictureObserver = std::make_unique<WebViewPictureInPictureObserver>(
        tab.webView().view(), with([](WorkspaceController* c, WorkspaceTab* t) {
            if (c && t) c->refreshTitles();
        }));
    tab.audioObserver = WebViewAudioObserver::make(tab.webView(), with([](WorkspaceController* c, WorkspaceTab* t, bool playing) {
        if (c && t) t->isPlayingAudio = playing;
    }));
    browser.allowsNewTabs = with([](WorkspaceController* c, WorkspaceTab* t) { return c && t && !c->isPopup_; });
    browser.openBackgroundTab = with([](WorkspaceController* c, WorkspaceTab* t, const std::string& url) {
        if (!c || !t || c->isPopup_) return false;
        c->openBackgroundTab(url, false, t);
        return true;
    });
    browser.openPrivateTab = with([](WorkspaceController* c, WorkspaceTab* t, const std::string& url) {
        if (!c || !t || c->isPopup_ || url.empty()) return false;
        c->openBackgroundTab(url, true, t);
        return true;
    });
    browser.createWindow = with([](WorkspaceController* c, WorkspaceTab* t, const NewPageRequest& request) -> WebKitWebView* {
        return c && t ? c->createWindow(*t, request) : nullptr;
    });
    browser.createSeparateWindow =
        with([](WorkspaceController* c, WorkspaceTab* t, const WebViewConfiguration& configuration) -> WebKitWebView* {
            if (!c || !t || !c->makeWindow) return nullptr;
            auto* window = c->makeWindow(false, configuration);
            if (!window) return nullptr;
            window->showWindow();
            return window->webView();
        });
    browser.willPresentDialog = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (!c || !t) return;
        c->selectTab(*t);
        c->window_.present();
    });
    browser.didClose = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (!c || !t) return;
        if (c->isPopup_ && c->tabs_.size() == 1) c->window_.close();
        else c->closeTab(t->id);
    });
    browser.didStart = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (!c || !t) return;
        t->loadError.reset();
        c->refreshTitles();
    });
    browser.didCommit = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (!c || !t) return;
        t->loadError.reset();
        t->updateAddress();
        c->refreshTitles();
    });
    browser.didFinish = with([](WorkspaceController* c, WorkspaceTab* t) {
        if (!c || !t) return;
        t->updateAddress();
        t->findController().refresh();
        c->refreshTitles();
    });
    browser.didFail = with([](WorkspaceController* c, WorkspaceTab* t, const PageLoadError& error) {
        if (!c || !t) return;
        t->loadError = error;
        t->updateAddress();
        t->findController().hide(false);
        c->refreshTitles();
    });
    g_signal_connect_data(
        tab.webView().view(), "notify::title",
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
            if (auto self = static_cast<std::weak_ptr<WorkspaceController*>*>(data)->lock(); self && *self)
                (*self)->refreshTitles();
        }),
        new std::weak_ptr<WorkspaceController*>(weakSelf),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WorkspaceController*>*>(data); }, GConnectFlags(0));
}

// A page's own window request shows as a tab of this window unless it asks for a size; the size is known
// only when the page is ready to show, so such tabs wait for that before they are placed.
WebKitWebView* WorkspaceController::createWindow(WorkspaceTab& opener, const NewPageRequest& request) {
    if (request.width || request.height) {
        if (!makeWindow) return nullptr;
        auto* popup = makeWindow(true, request.configuration);
        if (!popup) return nullptr;
        popup->showWindow();
        return popup->webView();
    }
    auto& tab = makeTab(request.configuration);
    auto* view = tab.webView().view();
    if (!request.awaitsReadyToShow) {
        selectTab(tab);
        return view;
    }
    struct Pending {
        std::weak_ptr<WorkspaceController*> window;
        std::string tabID;
    };
    g_object_set_data_full(G_OBJECT(view), kPendingPlacement, new Pending{alive_, tab.id},
                           [](gpointer data) { delete static_cast<Pending*>(data); });
    g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                         auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(view), kPendingPlacement));
                         if (!pending) return;
                         auto window = pending->window.lock();
                         std::string id = pending->tabID;
                         g_object_set_data(G_OBJECT(view), kPendingPlacement, nullptr);
                         if (window && *window) (*window)->placeRequestedPage(id);
                     }),
                     nullptr);
    (void)opener;
    return view;
}

void WorkspaceController::placeRequestedPage(const std::string& tabID) {
    auto* requested = tab(tabID);
    if (!requested) return;
    auto* properties = webkit_web_view_get_window_properties(requested->webView().view());
    GdkRectangle geometry{0, 0, 0, 0};
    if (properties) webkit_window_properties_get_geometry(properties, &geometry);
    // Without a size of its own the engine reports the frame of the window the page sits in.
    bool sized = (geometry.width > 0 || geometry.height > 0) &&
                 !(geometry.width == window_.get_width() && geometry.height == window_.get_height());
    if (!sized || !makeWindow) {
        selectTab(*requested);
        return;
    }
    // A sized request: the page moves into a popup window of that size.
    auto owned = detachTab(tabID);
    auto* popup = makeWindow(true, std::nullopt);
    if (!popup) return;
    auto placeholder = popup->tabs_.empty() ? std::string() : popup->tabs_.front()->id;
    popup->adoptTab(std::move(owned));
    popup->selectTab(*popup->tabs_.back());
    if (!placeholder.empty()) popup->detachTab(placeholder);
    int width = std::clamp(geometry.width > 0 ? geometry.width : 800, 300, 1600);
    int height = std::clamp(geometry.height > 0 ? geometry.height : 600, 150, 1200);
    popup->window_.set_default_size(width, height);
    popup->showWindow();
    refreshTitles();
}

void WorkspaceController::refreshTitles() {
    for (auto& tab : tabs_) {
        if (auto* label = dynamic_cast<Gtk::Label*>(notebook_.get_tab_label(tab->findController().container())))
            label->set_text(tab->title());
    }
    window_.set_title(selected_ ? selected_->title() : "Quenmar");
    showLoadError(selected_);
}

void WorkspaceController::showLoadError(WorkspaceTab* shown) {
    if (!shown || !shown->loadError) {
        errorBar_.set_visible(false);
        return;
    }
    errorLabel_.set_text(shown->loadError->localizedDescription + " (" + std::to_string(shown->loadError->code) + ")");
    bool certificate = shown->browser().unacceptedCertificate(*shown->loadError) != nullptr;
    showCertificateButton_.set_visible(certificate);
    visitButton_.set_visible(certificate);
    errorBar_.set_visible(true);
}

}  // namespace quenmar
