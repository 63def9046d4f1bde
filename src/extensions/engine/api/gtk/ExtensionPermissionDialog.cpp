/*
 * Shows the access alert and sees to it that a request is answered a single time. The alert's
 * button callback and the parent window's visibility handler share one PendingQuestion; whichever
 * comes first takes the answer function out of it, so the other finds nothing to call. A grant
 * also needs the dialog object and the extension to be there still.
 */
#include "extensions/engine/api/gtk/ExtensionPermissionDialog.h"

#include <gtkmm.h>

#include "extensions/engine/api/AdditionalAccessPrompt.h"
#include "foundation/Dialogs.h"
#include "foundation/GObjectPtr.h"

namespace quenmar {
namespace {

// Null when no visible window is active; the alert then has no parent and nothing watches for one
// to go.
Gtk::Window* activeWindow() {
    for (auto* window : Gtk::Window::list_toplevels())
        if (window->is_active() && window->get_visible()) return window;
    return nullptr;
}

// One request: answered by the alert, or as refused when its window goes first.
struct PendingQuestion {
    std::function<void(bool)> answer;
    std::function<void()> withdraw;
    SignalConnection hidden;
    void finish(bool granted) {
        // The answer is taken out before it is called, so a second finish, even one made from
        // within the answer, does nothing.
        auto done = std::exchange(answer, nullptr);
        hidden.disconnect();
        if (done) done(granted);
    }
};

}  // namespace

void ExtensionPermissionDialog::ask(const ExtensionCaller& caller, const ExtensionPermissionSet& wanted, std::function<void(bool)> answer) {
    auto alert = additionalAccessAlert(displayName_ ? displayName_(caller.recordId) : std::string(), wanted);
    auto* parent = activeWindow();
    alert.parent = parent;
    auto pending = std::make_shared<PendingQuestion>();
    pending->answer = std::move(answer);
    auto alive = anchor_.ref();
    const auto recordId = caller.recordId;
    // The callback shares ownership of the question, which the signal handler below knows only by
    // a plain pointer. Button 0 is the one that grants; any other value refuses.
    pending->withdraw = Dialogs::shared().showWithdrawableAlert(alert, [this, alive, pending, recordId](int button) {
        // An extension that stopped meanwhile gets nothing, whatever the user chose.
        pending->finish(button == 0 && alive && (!isLoaded_ || isLoaded_(recordId)));
    });
    // The alert may have been answered already during the call above; then there is nothing left
    // to watch.
    if (!parent || !pending->answer) return;
    pending->hidden = SignalConnection(
        parent->gobj(), g_signal_connect(parent->gobj(), "notify::visible", G_CALLBACK(+[](GtkWidget* window, GParamSpec*, gpointer data) {
                                             if (gtk_widget_get_visible(window)) return;
                                             auto* question = static_cast<PendingQuestion*>(data);
                                             // Emptied before the call, so the alert is withdrawn
                                             // once even if the window changes visibility again.
                                             if (auto withdraw = std::exchange(question->withdraw, nullptr)) withdraw();
                                             question->finish(false);
                                         }),
                                         pending.get()));
}

}  // namespace quenmar
