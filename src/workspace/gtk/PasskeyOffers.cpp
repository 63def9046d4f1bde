/*
 * Turns login pages found in a window's tabs into passkey offers in a modal dialog. Each watched
 * tab has an observer that records the login page's address and asks for an offer; showing the tab
 * or activating the window asks again from that record. A page start forgets the address, and a
 * new selection or the selected tab's page start dismisses the offer. The shared
 * BrowserPasskeyLoginPrompt works on the window through the PasskeyPromptWindow interface.
 */
#include "workspace/gtk/PasskeyOffers.h"

#include "base/LaunchMode.h"
#include "web/BrowserPasskeyLoginPrompt.h"

namespace quenmar {
namespace {

// The offer as a modal message over the window.
class WindowPasskeyPrompt final : public PasskeyPromptWindow {
public:
    explicit WindowPasskeyPrompt(Gtk::Window& window) : window_(window) {}
    ~WindowPasskeyPrompt() override { dialog_.reset(); }
    bool isVisible() const override { return window_.get_visible(); }
    bool isKey() const override { return window_.is_active(); }
    bool hasAttachedSheet() const override { return dialog_ && dialog_->get_visible(); }
    std::function<void()> showSheet(const std::string& title, const std::string& message, const std::string& acceptTitle,
                                    const std::string& declineTitle, std::function<void(bool)> done) override {
        dialog_ = std::make_unique<Gtk::MessageDialog>(window_, title, false, Gtk::MessageType::INFO, Gtk::ButtonsType::NONE, true);
        dialog_->set_secondary_text(message);
        dialog_->add_button(acceptTitle, Gtk::ResponseType::ACCEPT);
        dialog_->add_button(declineTitle, Gtk::ResponseType::CANCEL);
        // The dialog is hidden before done runs, so hasAttachedSheet is already false for whatever
        // done starts. Any response but ACCEPT, such as closing the dialog, counts as a decline.
        dialog_->signal_response().connect(anchor_.ref().bind([done](WindowPasskeyPrompt& self, int response) {
            self.dialog_->hide();
            done(response == Gtk::ResponseType::ACCEPT);
        }));
        dialog_->show();
        // The returned function withdraws the offer by answering Cancel, so done gets false. Once
        // the dialog is hidden or this object is gone it does nothing.
        return anchor_.ref().bind([](WindowPasskeyPrompt& self) {
            if (self.dialog_ && self.dialog_->get_visible()) self.dialog_->response(Gtk::ResponseType::CANCEL);
        });
    }

private:
    Gtk::Window& window_;
    std::unique_ptr<Gtk::MessageDialog> dialog_;
    WeakAnchor<WindowPasskeyPrompt> anchor_{this};
};

}  // namespace

PasskeyOffers::PasskeyOffers(WorkspaceWindowContext& window) : window_(window) {
    // A new selection takes the offer made for the old one away.
    observation_ = window_.tabList().observe([this](const TabListChange& change) {
        if (change.kind == TabListChange::Kind::selection) dismiss();
        if (change.kind == TabListChange::Kind::removed) tabs_.erase(change.id);
    });
}

void PasskeyOffers::watch(WorkspaceTab& tab) {
    if (window_.isAppWindow() || isGeneratedApp() || !BrowserPasskeyLoginPrompt::shared().shouldWatchForLogins()) return;
    const std::string id = tab.id;
    // The callback finds the tab by id when a form is reported, so a closed or unloaded tab is
    // passed over.
    tabs_[id].observer = std::make_unique<BrowserLoginObserver>(tab.webView().view(), anchor_.ref().bind([id](PasskeyOffers& self) {
        auto* t = self.window_.tab(id);
        if (!t || t->isUnloaded) return;
        self.tabs_[id].loginPageURL = t->webView().uri();
        self.offerIfNeeded(*t);
    }));
}

void PasskeyOffers::tabWasShown(WorkspaceTab& tab) {
    offerIfNeeded(tab);
    // The address already recorded is used first; the observer then inspects the page as it is
    // now.
    if (auto found = tabs_.find(tab.id); found != tabs_.end() && found->second.observer) found->second.observer->inspectPage();
}

void PasskeyOffers::pageDidStart(WorkspaceTab& tab) {
    // A background tab forgets its address too, but only the selected tab's page start takes an
    // offer away.
    if (auto found = tabs_.find(tab.id); found != tabs_.end()) found->second.loginPageURL.reset();
    if (&tab == window_.selectedTab()) dismiss();
}

void PasskeyOffers::offerIfNeeded(WorkspaceTab& tab) {
    auto* host = window_.hostWindow();
    const auto found = tabs_.find(tab.id);
    if (!host || found == tabs_.end() || !found->second.loginPageURL) return;
    // Made at the first offer and reused for later ones, so it stays tied to that host window.
    if (!prompt_) prompt_ = std::make_shared<WindowPasskeyPrompt>(*host);
    auto weak = anchor_.ref();
    const std::string id = tab.id;
    // The address is copied for the check below: an offer found on a login page no longer holds
    // once the view shows another address, the tab is unloaded or another tab is selected.
    const auto captured = *found->second.loginPageURL;
    BrowserPasskeyLoginPrompt::shared().offerIfNeeded(prompt_, window_.isAppWindow() || isGeneratedApp(), [weak, id, captured] {
        auto* self = weak.get();
        if (!self) return false;
        auto* t = self->window_.tab(id);
        return t && t == self->window_.selectedTab() && !t->isUnloaded && t->webView().uri() == captured;
    });
}

void PasskeyOffers::watchActivation(Gtk::Window& window) {
    window.property_is_active().signal_changed().connect(anchor_.ref().bind([&window](PasskeyOffers& self) {
        auto* selected = self.window_.selectedTab();
        // The signal also fires when the window loses activation, hence the is_active check.
        if (!self.window_.isClosing() && window.is_active() && selected) self.offerIfNeeded(*selected);
    }));
}

void PasskeyOffers::dismiss() {
    // There is no prompt until the first offer has been tried.
    if (prompt_) BrowserPasskeyLoginPrompt::shared().dismiss(prompt_.get());
}

}  // namespace quenmar
