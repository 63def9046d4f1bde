/*
 * Builds GTK message dialogs for alerts, prompts, sign-in and pages' own dialogs, and hands what
 * the person chose to a callback. The dialogs made here come from one builder, get extra fields
 * appended to their message area, and on a response have those fields read, are hidden, and only
 * then call back. install() puts a single static instance in place and keeps the previously shared
 * dialogs in base_. Plain alerts and text prompts go to base_ when there is one; the check box,
 * credentials and page dialogs are built here either way.
 */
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
    // Without any button nothing could answer the dialog but closing it, and the default response
    // 0 below would name no button.
    if (buttons.empty()) buttons.push_back(QM_TR("OK", "Dismiss alert"));
    // The index doubles as the response id: for "Sign In" and "Cancel" the responses are 0 and 1.
    // GTK's own ids, such as the one for closing the window, are negative, so the two cannot
    // collide.
    for (std::size_t i = 0; i < buttons.size(); ++i) dialog->add_button(buttons[i], static_cast<int>(i));
    dialog->set_default_response(0);
    // A request's parent is the Gtk::Window the dialog belongs to.
    if (parent) dialog->set_transient_for(*static_cast<Gtk::Window*>(const_cast<void*>(parent)));
    // Closing the window then only hides it. The C++ object stays the owner, and finish() remains
    // the place that deletes it.
    dialog->set_hide_on_close(true);
    return dialog;
}

// Each dialog must pass through here exactly once, as it was made with a bare new and a second
// call would delete it twice.
void finish(Gtk::MessageDialog* dialog) {
    dialog->hide();
    // The caller is usually a response handler stored in the dialog itself, and it still calls its
    // captured done after this returns. Deleting at once would destroy that handler while it runs,
    // so the delete waits for the main loop to be idle.
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
}

// Maps a GTK response to a button index: 1 stays 1 for the second button, while closing the window
// gives GTK_RESPONSE_DELETE_EVENT, which is -4, and becomes -1.
int answer(int response) { return response >= 0 ? response : -1; }

// Keys that are the window's shortcuts (its own actions and the application's, as its menus carry them),
// pressed while a page's dialog has the keyboard, go to the window: the page's dialog never keeps the
// person from closing or leaving its tab.
void forwardWindowShortcuts(Gtk::Window& dialog, Gtk::Window& parent) {
    // The window may go first: it is held weakly.
    std::shared_ptr<GWeakRef> window(new GWeakRef, [](GWeakRef* ref) {
        g_weak_ref_clear(ref);
        delete ref;
    });
    // GLib tracks a weak reference by its address, so it must not move. It lives in one heap slot,
    // and copies of the key handler share that slot through the shared pointer, whose deleter
    // clears it before freeing.
    g_weak_ref_init(window.get(), parent.gobj());
    auto keys = Gtk::EventControllerKey::create();
    // The controller keeps the default bubble phase, so a focused entry or button in the dialog
    // sees the key first and only what it leaves arrives here.
    keys->signal_key_pressed().connect(
        [window](guint keyval, guint, Gdk::ModifierType state) {
            const auto modifiers = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK);
            // Plain typing, with or without Shift, stays with the dialog. Only Control, Alt or
            // Super makes a key a candidate for the window.
            if (modifiers == Gdk::ModifierType(0)) return false;
            // This yields a strong reference, which keeps the window alive even if the activated
            // action closes it. Every path after the null check must reach the unref below.
            auto* live = static_cast<GtkWindow*>(g_weak_ref_get(window.get()));
            if (!live) return false;
            bool handled = false;
            if (auto* application = gtk_window_get_application(live)) {
                // Shift counts only beside another modifier: Ctrl+Shift+T is looked up with both,
                // while lock keys and mouse buttons held down are masked out so they cannot spoil
                // the match.
                const auto accel = Gtk::Accelerator::name(keyval, state & (modifiers | Gdk::ModifierType::SHIFT_MASK));
                char** actions = gtk_application_get_actions_for_accel(application, accel.c_str());
                // One accelerator may belong to several actions. They are tried in order until one
                // is activated; an action that does not resolve on the window leaves handled false
                // and the next gets its turn.
                for (char** action = actions; action && *action && !handled; ++action) {
                    char* name = nullptr;
                    GVariant* target = nullptr;
                    // A failed parse sets neither name nor target, so there is nothing to free
                    // before moving on.
                    if (!g_action_parse_detailed_name(*action, &name, &target, nullptr)) continue;
                    handled = gtk_widget_activate_action_variant(GTK_WIDGET(live), name, target);
                    g_free(name);
                    if (target) g_variant_unref(target);
                }
                g_strfreev(actions);
            }
            g_object_unref(live);
            return handled;
        },
        false);
    dialog.add_controller(keys);
}

}  // namespace

// Calling it again while this instance is the shared one does nothing. Otherwise base_ would point
// at the instance itself and showAlert would call itself without end.
void MessageDialogs::install() {
    static MessageDialogs dialogs;
    if (Dialogs::hasShared() && &Dialogs::shared() == &dialogs) return;
    dialogs.base_ = Dialogs::hasShared() ? &Dialogs::shared() : nullptr;
    Dialogs::setShared(&dialogs);
}

// Without base_ the dialog is built here, and done gets the button index or -1.
void MessageDialogs::showAlert(const AlertRequest& request, std::function<void(int)> done) {
    if (base_) return base_->showAlert(request, std::move(done));
    auto* dialog = makeDialog(request.title, request.detail, request.buttons, request.style, request.parent);
    dialog->signal_response().connect([dialog, done = std::move(done)](int response) {
        finish(dialog);
        done(answer(response));
    });
    dialog->present();
}

// The fallback names the base class explicitly, which bypasses virtual dispatch and so does not
// come back to this override.
std::function<void()> MessageDialogs::showWithdrawableAlert(const AlertRequest& request, std::function<void(int)> done) {
    if (base_) return base_->showWithdrawableAlert(request, std::move(done));
    return Dialogs::showWithdrawableAlert(request, std::move(done));
}

// The answer carries the check box state whichever way the dialog ends, closing included. Without
// a check box title no box is made and the requested checkboxOn is handed back unchanged.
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

// Returns a function that withdraws the dialog. It may be called at any time, even after an
// answer, when it does nothing.
std::function<void()> MessageDialogs::showPageDialog(const PageDialogRequest& request, std::function<void(PageDialogAnswer)> done) {
    const auto& alert = request.alert;
    auto* dialog = makeDialog(alert.title, alert.detail, alert.buttons, alert.style, alert.parent);
    // Over its window, not modal to it: the window's tabs and keys stay the person's.
    dialog->set_modal(false);
    // The window title names the dialog for window lists and assistive tools.
    dialog->set_title(alert.title);
    if (alert.parent) forwardWindowShortcuts(*dialog, *static_cast<Gtk::Window*>(const_cast<void*>(alert.parent)));
    Gtk::Entry* field = nullptr;
    // An empty prompt text still gets an entry; only an absent one means a dialog without a text
    // field.
    if (request.promptText) {
        field = Gtk::make_managed<Gtk::Entry>();
        field->set_text(*request.promptText);
        field->set_activates_default(true);
        dialog->get_message_area()->append(*field);
    }
    Gtk::CheckButton* box = nullptr;
    if (!alert.checkboxTitle.empty()) {
        box = Gtk::make_managed<Gtk::CheckButton>(alert.checkboxTitle);
        box->set_active(alert.checkboxOn);
        dialog->get_message_area()->append(*box);
    }
    // The response handler and the withdrawing function share this pointer. Whichever comes first
    // takes the dialog and leaves null, so the other stops early, finish() runs once, and a
    // withdrawn dialog never calls done.
    auto shown = std::make_shared<Gtk::MessageDialog*>(dialog);
    dialog->signal_response().connect([shown, field, box, done = std::move(done)](int response) {
        auto* answered = *shown;
        if (!answered) return;
        *shown = nullptr;
        PageDialogAnswer result{answer(response), std::nullopt, box && box->get_active()};
        // Text is given only for the first button. An entry left empty then answers an empty
        // string, while any other button or closing leaves the text absent.
        if (field && result.button == 0) result.text = std::string(field->get_text());
        finish(answered);
        done(std::move(result));
    });
    dialog->present();
    // Return answers the first button, even with a check box first in line.
    if (field) field->grab_focus();
    else if (auto* first = dialog->get_widget_for_response(0)) first->grab_focus();
    // Taking it back closes it without an answer.
    return [shown] {
        auto* withdrawn = *shown;
        if (!withdrawn) return;
        *shown = nullptr;
        finish(withdrawn);
    };
}

// An empty confirm title falls back to "OK". The confirm button comes first, so it has index 0,
// which is also what Return in the entry triggers.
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
        // Confirming an empty entry yields an empty string; cancelling or closing yields nothing,
        // so the caller can tell them apart.
        if (response == 0) text = std::string(field->get_text());
        finish(dialog);
        done(text);
    });
    dialog->present();
    field->grab_focus();
}

// Answers credentials only for the first button, even if both entries are empty; cancelling or
// closing answers nothing.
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
        // Breaks inside a word where needed, so a long realm without spaces cannot stretch the
        // dialog beyond the width set below.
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
