/*
 * Shows the program's alerts and text prompts as GTK message dialogs and reports the answer
 * through a callback. Each dialog sits in a shared holder that its response handler also keeps;
 * release() empties the holder, which both marks the dialog as finished and lets it be deleted
 * later. install() makes this the implementation behind Dialogs::shared().
 */
#include "app/gtk/GtkDialogs.h"

#include <memory>

#include "foundation/Localization.h"

namespace quenmar {
namespace {
Gtk::MessageType messageType(AlertStyle style) {
    switch (style) {
        case AlertStyle::warning: return Gtk::MessageType::WARNING;
        case AlertStyle::critical: return Gtk::MessageType::ERROR;
        case AlertStyle::informational: break;
    }
    return Gtk::MessageType::INFO;
}

// Titles and details can come from pages or stored names: always plain text, never markup.
std::unique_ptr<Gtk::MessageDialog> makeDialog(const std::string& title, const std::string& detail, Gtk::MessageType type,
                                               const void* parent) {
    auto dialog = std::make_unique<Gtk::MessageDialog>(title, false, type, Gtk::ButtonsType::NONE, true);
    dialog->set_secondary_text(detail, false);
    // The window title names the alert for window lists and assistive tools.
    dialog->set_title(title);
    // The parent comes as an untyped pointer and must be a Gtk::Window; the cast can't check that.
    if (parent) dialog->set_transient_for(*static_cast<Gtk::Window*>(const_cast<void*>(parent)));
    // Closing then only hides the window, and its deletion is left to release().
    dialog->set_hide_on_close(true);
    return dialog;
}

// The dialog is answered from inside its own signal: it is deleted on the next turn of the loop.
void release(std::shared_ptr<std::unique_ptr<Gtk::MessageDialog>> holder) {
    // An empty holder means the dialog was already answered or withdrawn, so a second call does
    // nothing.
    if (!*holder) return;
    (*holder)->hide();
    auto dialog = std::move(*holder);
    // The idle slot owns the dialog and does nothing else: once it has run, destroying the slot
    // destroys the dialog.
    Glib::signal_idle().connect_once([owned = std::shared_ptr<Gtk::MessageDialog>(std::move(dialog))] {});
}
}  // namespace

void GtkDialogs::showAlert(const AlertRequest& request, std::function<void(int)> done) {
    (void)showWithdrawableAlert(request, std::move(done));
}

std::function<void()> GtkDialogs::showWithdrawableAlert(const AlertRequest& request, std::function<void(int)> done) {
    auto holder = std::make_shared<std::unique_ptr<Gtk::MessageDialog>>(
        makeDialog(request.title, request.detail, messageType(request.style), request.parent));
    auto& dialog = **holder;
    std::vector<std::string> buttons = request.buttons;
    // Without a button there would be no regular way to answer, so a request that names none gets
    // OK, reported as 0.
    if (buttons.empty()) buttons.push_back(QM_TR("OK", "Dismiss alert"));
    if (!request.accessoryText.empty()) {
        auto* text = Gtk::make_managed<Gtk::TextView>();
        text->set_editable(false);
        text->set_cursor_visible(false);
        text->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
        text->get_buffer()->set_text(request.accessoryText);
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_child(*text);
        scroller->set_size_request(400, 160);
        scroller->set_has_frame(true);
        dialog.get_message_area()->append(*scroller);
    }
    // A button's response is its index in the request, which is the number `done` receives.
    for (std::size_t index = 0; index < buttons.size(); ++index) dialog.add_button(buttons[index], static_cast<int>(index));
    dialog.set_default_response(0);
    // The dialog's handler holds the holder that owns the dialog; this cycle ends when release()
    // empties it.
    dialog.signal_response().connect([holder, done = std::move(done)](int response) {
        if (!*holder) return;  // withdrawn
        release(holder);
        // GTK's own responses, such as closing the window, are negative and are reported as -1.
        // The dialog is already hidden here, so `done` can show another one.
        if (done) done(response >= 0 ? response : -1);
    });
    dialog.present();
    // Taking the alert back closes it without an answer.
    return [weak = std::weak_ptr<std::unique_ptr<Gtk::MessageDialog>>(holder)] {
        // The weak pointer lets the caller keep this function for long without keeping the dialog;
        // after an answer it has no effect.
        if (auto shown = weak.lock()) release(shown);
    };
}

// Asks for one line of text. `done` gets the text, possibly empty, when confirmed, and nullopt on
// Cancel or when the dialog is closed.
void GtkDialogs::promptText(const TextPromptRequest& request, std::function<void(std::optional<std::string>)> done) {
    auto holder = std::make_shared<std::unique_ptr<Gtk::MessageDialog>>(
        makeDialog(request.title, request.detail, Gtk::MessageType::WARNING, request.parent));
    auto& dialog = **holder;
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_text(request.defaultText);
    entry->set_placeholder_text(request.placeholder);
    entry->set_size_request(400, -1);
    // Enter in the field acts as the default response, which is set to the confirm button below.
    entry->set_activates_default(true);
    dialog.get_message_area()->append(*entry);
    dialog.add_button(request.confirmTitle.empty() ? QM_TR("OK", "Dismiss alert") : request.confirmTitle, 0);
    dialog.add_button(QM_TR("Cancel", "Application interface"), 1);
    dialog.set_default_response(0);
    dialog.signal_response().connect([holder, entry, done = std::move(done)](int response) {
        std::optional<std::string> text;
        // Read before release(), while the dialog still holds the entry.
        if (response == 0) text = entry->get_text();
        release(holder);
        if (done) done(text);
    });
    dialog.present();
    entry->grab_focus();
}

void GtkDialogs::install() {
    // Static because the shared pointer refers to it from now on; calling install() again sets the
    // same object.
    static GtkDialogs dialogs;
    Dialogs::setShared(&dialogs);
}

}  // namespace quenmar
