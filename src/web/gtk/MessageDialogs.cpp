#include "web/gtk/MessageDialogs.h"

#include <gtkmm.h>

#include "foundation/Localization.h"

namespace quenmar {
namespace {

// Builds a dialog whose buttons answer their index; it deletes itself after answering.
Gtk::MessageDialog* makeDialog(const std::string& title, const std::string& detail, std::vector<std::string> buttons,
                               AlertStyle style, const void* parent) {
    auto type = style == AlertStyle::critical ? Gtk::MessageType::ERROR
                : style == AlertStyle::warning ? Gtk::MessageType::WARNING
                                               : Gtk::MessageType::INFO;
    // Texts can come from pages: plain text, never markup.
    auto* dialog = new Gtk::MessageDialog(title, false, type, Gtk::ButtonsType::NONE, true);
    if (!detail.empty()) dialog->set_secondary_text(detail, false);
    if (buttons.empty()) buttons.push_back(QM_TR("OK", "Dismiss alert"));
    for (std::size_t i = 0; i < buttons.size(); ++i) dialog->add_button(buttons[i], static_cast<int>(i));
    dialog->set_default_response(0);
    // A request's parent is the Gtk::Window the dialog belongs to.
    if (parent) dialog->set_transient_for(*static_cast<Gtk::Window*>(const_cast<void*>(parent)));
    dialog->set_hide_on_close(true);
    return dialog;
}

void finish(Gtk::MessageDialog* dialog) {
    dialog->hide();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
}

int answer(int response) { return response >= 0 ? response : -1; }

}  // namespace

void MessageDialogs::install() {
    static MessageDialogs dialogs;
    if (Dialogs::hasShared() && &Dialogs::shared() == &dialogs) return;
    dialogs.base_ = Dialogs::hasShared() ? &Dialogs::shared() : nullptr;
    Dialogs::setShared(&dialogs);
}

void MessageDialogs::showAlert(const AlertRequest& request, std::function<void(int)> done) {
    if (base_) return base_->showAlert(request, std::move(done));
    auto* dialog = makeDialog(request.title, request.detail, request.buttons, request.style, request.parent);
    dialog->signal_response().connect([dialog, done = std::move(done)](int response) {
        finish(dialog);
        done(answer(response));
    });
    dialog->present();
}

std::function<void()> MessageDialogs::showWithdrawableAlert(const AlertRequest& request, std::function<void(int)> done) {
    if (base_) return base_->showWithdrawableAlert(request, std::move(done));
    return Dialogs::showWithdrawableAlert(request, std::move(done));
}

void MessageDialogs::showAlertWithCheckbox(const AlertRequest& request, std::function<void(int, bool)> done) {
    auto* dialog = makeDialog(request.title, request.detail, request.buttons, request.style, request.parent);
    Gtk::CheckButton* box = nullptr;
    if (!request.checkboxTitle.empty()) {
        box = Gtk::make_managed<Gtk::CheckButton>(request.checkboxTitle);
        box->set_active(request.checkboxOn);
        dialog->get_message_area()->append(*box);
    }
    bool initial = request.checkboxOn;
    dialog->signal_response().connect([dialog, box, initial, done = std::move(done)](int response) {
        bool on = box ? box->get_active() : initial;
        finish(dialog);
        done(answer(response), on);
    });
    dialog->present();
}

void MessageDialogs::promptText(const TextPromptRequest& request, std::function<void(std::optional<std::string>)> done) {
    if (base_) return base_->promptText(request, std::move(done));
    std::string confirm = request.confirmTitle.empty() ? QM_TR("OK", "Dismiss alert") : request.confirmTitle;
    auto* dialog = makeDialog(request.title, request.detail, {confirm, QM_TR("Cancel", "Application interface")},
                              AlertStyle::informational, request.parent);
    auto* field = Gtk::make_managed<Gtk::Entry>();
    field->set_text(request.defaultText);
    field->set_activates_default(true);
    dialog->get_message_area()->append(*field);
    dialog->signal_response().connect([dialog, field, done = std::move(done)](int response) {
        std::optional<std::string> text;
        if (response == 0) text = std::string(field->get_text());
        finish(dialog);
        done(text);
    });
    dialog->present();
    field->grab_focus();
}

void MessageDialogs::promptCredentials(const CredentialsRequest& request,
                                       std::function<void(std::optional<Credentials>)> done) {
    auto* dialog = makeDialog(request.title, request.detail,
                              {QM_TR("Sign In", "Browser dialogs and context menus"),
                               QM_TR("Cancel", "Browser dialogs and context menus")},
                              AlertStyle::informational, request.parent);
    auto* user = Gtk::make_managed<Gtk::Entry>();
    user->set_placeholder_text(QM_TR("Username", "Browser dialogs and context menus"));
    user->set_activates_default(true);
    auto* password = Gtk::make_managed<Gtk::PasswordEntry>();
    password->set_property("placeholder-text", Glib::ustring(QM_TR("Password", "Browser dialogs and context menus")));
    password->set_property("activates-default", true);
    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    if (!request.realm.empty()) {
        auto* realm = Gtk::make_managed<Gtk::Label>();
        realm->set_text(request.realm);  // plain text: the site chose it
        realm->set_wrap(true);
        realm->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        realm->set_max_width_chars(40);
        realm->set_justify(Gtk::Justification::CENTER);
        stack->append(*realm);
    }
    stack->append(*user);
    stack->append(*password);
    dialog->get_message_area()->append(*stack);
    // The title stands clear of the dialog's top edge, which a window manager's frame draws right above it.
    dialog->get_message_area()->set_margin_top(18);
    dialog->signal_response().connect([dialog, user, password, done = std::move(done)](int response) {
        std::optional<Credentials> credentials;
        if (response == 0) credentials = Credentials{user->get_text(), password->get_text()};
        finish(dialog);
        done(credentials);
    });
    dialog->present();
    user->grab_focus();
}

}  // namespace quenmar
