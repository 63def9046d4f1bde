// Login-form detection in a window's tabs and the one-time passkey offer it leads to.
#include "app/LaunchMode.h"
#include "web/BrowserPasskeyLoginPrompt.h"
#include "web/gtk/BrowserLoginObserver.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {
namespace {

// The offer as a modal message over the window.
class WindowPasskeyPrompt final : public PasskeyPromptWindow {
public:
    explicit WindowPasskeyPrompt(Gtk::Window& window) : window_(window) {}
    // Destroys the dialog while the anchor is still alive; by member order alone the anchor would
    // go first.
    ~WindowPasskeyPrompt() override { dialog_.reset(); }
    bool isVisible() const override { return window_.get_visible(); }
    bool isKey() const override { return window_.is_active(); }
    // An answered dialog is hidden but kept until the next offer replaces it, so its existence
    // alone does not mean that an offer is on screen.
    bool hasAttachedSheet() const override { return dialog_ && dialog_->get_visible(); }
    // Returns a closure that withdraws the offer by sending the dialog a CANCEL response, so a
    // withdrawn offer reaches done(false) by the same path as a declined one. Once the dialog is
    // hidden or this object is gone, the closure does nothing.
    std::function<void()> showSheet(const std::string& title, const std::string& message, const std::string& acceptTitle,
                                    const std::string& declineTitle, std::function<void(bool)> done) override {
        dialog_ = std::make_unique<Gtk::MessageDialog>(window_, title, false, Gtk::MessageType::INFO, Gtk::ButtonsType::NONE, true);
        dialog_->set_secondary_text(message);
        dialog_->add_button(acceptTitle, Gtk::ResponseType::ACCEPT);
        dialog_->add_button(declineTitle, Gtk::ResponseType::CANCEL);
        // Hides before calling done, so hasAttachedSheet() is already false there. Any response
        // but ACCEPT counts as a refusal, including closing the dialog.
        dialog_->signal_response().connect(anchor_.ref().bind([done](WindowPasskeyPrompt& self, int response) {
            self.dialog_->hide();
            done(response == Gtk::ResponseType::ACCEPT);
        }));
        dialog_->show();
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

void WorkspaceController::attachLoginObserver(WorkspaceTab& tab) {
    if (isApp_ || isGeneratedApp() || !BrowserPasskeyLoginPrompt::shared().shouldWatchForLogins()) return;
    auto weak = anchor_.ref();
    // The callback holds the id, not the tab: by the time a login is seen, the tab may have left
    // this window.
    const std::string id = tab.id;
    tab.loginObserver = std::make_unique<BrowserLoginObserver>(tab.webView().view(), [weak, id] {
        auto* self = weak.get();
        if (!self) return;
        auto* t = self->tab(id);
        if (!t || t->isUnloaded) return;
        // Must come before the offer, which returns early without this address and ties itself to
        // it.
        t->loginPageURL = t->webView().uri();
        self->offerPasskeyIfNeeded(*t);
    });
}

void WorkspaceController::offerPasskeyIfNeeded(WorkspaceTab& tab) {
    if (!isWindowLoaded() || !tab.loginPageURL) return;
    if (!passkeyWindow_) passkeyWindow_ = std::make_shared<WindowPasskeyPrompt>(window());
    auto weak = anchor_.ref();
    const std::string id = tab.id;
    const auto captured = *tab.loginPageURL;
    // The closure tells whether the offer still fits: the tab must be in this window, selected,
    // loaded and at the captured address. A login seen at /login no longer counts once the tab
    // shows /home.
    BrowserPasskeyLoginPrompt::shared().offerIfNeeded(passkeyWindow_, isApp_ || isGeneratedApp(), [weak, id, captured] {
        auto* self = weak.get();
        if (!self) return false;
        auto* t = self->tab(id);
        return t && t == self->selectedTab() && !t->isUnloaded && t->webView().uri() == captured;
    });
}

void WorkspaceController::dismissPasskeyOffer() {
    if (passkeyWindow_) BrowserPasskeyLoginPrompt::shared().dismiss(passkeyWindow_.get());
}

}  // namespace quenmar
