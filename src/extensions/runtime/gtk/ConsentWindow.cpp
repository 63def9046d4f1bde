/*
 * Builds a modal question window and turns its outcome into one call of the stored callback.
 * Button clicks and the window's close request both end in choose(), which empties done_ before
 * calling it, so a second event finds nothing to call. showWithdrawableAlert() makes the window
 * keep itself alive: its callback holds the shared holder that owns the window, and that loop ends
 * with an answer or with the returned withdraw function.
 */
#include "extensions/runtime/gtk/ConsentWindow.h"

namespace quenmar {

ConsentWindow::ConsentWindow(const AlertRequest& request, Gtk::Window* parent, std::function<void(int)> done)
    : done_(std::move(done)) {
    window_.set_modal(true);
    window_.set_resizable(false);
    window_.set_title("");
    if (parent) window_.set_transient_for(*parent);

    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    box->set_margin(20);
    // Extension names come from packages: plain text, never markup.
    auto* title = Gtk::make_managed<Gtk::Label>(request.title);
    title->set_use_markup(false);
    title->set_wrap(true);
    title->set_max_width_chars(50);
    title->add_css_class("title-3");
    box->append(*title);
    if (!request.detail.empty()) {
        auto* detail = Gtk::make_managed<Gtk::Label>(request.detail);
        detail->set_use_markup(false);
        detail->set_wrap(true);
        detail->set_max_width_chars(60);
        detail->set_selectable(true);
        box->append(*detail);
    }
    if (!request.accessoryText.empty()) {
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        // No horizontal scrolling, so long lines have to wrap; WORD_CHAR also splits a word wider
        // than the box.
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller->set_size_request(480, 240);
        scroller->set_has_frame(true);
        auto* text = Gtk::make_managed<Gtk::TextView>();
        text->set_editable(false);
        text->set_cursor_visible(false);
        text->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
        text->set_left_margin(8);
        text->set_right_margin(8);
        text->set_top_margin(8);
        text->set_bottom_margin(8);
        text->get_buffer()->set_text(request.accessoryText);
        scroller->set_child(*text);
        box->append(*scroller);
    }
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::END);
    Gtk::Button* defaultButton = nullptr;
    std::vector<std::string> titles = request.buttons;
    // An empty list still leaves a way to answer: one button that reports index 0.
    if (titles.empty()) titles.push_back("OK");
    // The default (first) button sits at the trailing end.
    for (int index = static_cast<int>(titles.size()) - 1; index >= 0; --index) {
        auto* button = Gtk::make_managed<Gtk::Button>(titles[static_cast<std::size_t>(index)]);
        // The index is the position in request.buttons, not on screen: two buttons are appended as
        // 1, then 0, and the last one still reports 0.
        button->signal_clicked().connect([this, index] { choose(index); });
        if (index == 0) {
            button->add_css_class("suggested-action");
            window_.set_default_widget(*button);
            defaultButton = button;
        }
        buttons->append(*button);
    }
    box->append(*buttons);
    window_.set_child(*box);
    // The first focusable widget would be the selectable text, which then opens with all of it selected.
    if (defaultButton) window_.set_focus(*defaultButton);
    window_.signal_close_request().connect(
        [this] {
            choose(-1);
            return false;
        },
        false);
}

ConsentWindow::~ConsentWindow() {
    // Dropped before hiding, so destroying an unanswered window reports nothing.
    done_ = nullptr;
    window_.hide();
}

void ConsentWindow::present() { window_.present(); }

void ConsentWindow::choose(int index) {
    // Moved to a local first, because done may withdraw the alert and destroy this object; nothing
    // after the call touches a member.
    auto done = std::move(done_);
    done_ = nullptr;
    window_.hide();
    if (done) done(index);
}

void ConsentDialogs::showAlert(const AlertRequest& request, std::function<void(int)> done) {
    (void)showWithdrawableAlert(request, std::move(done));
}

std::function<void()> ConsentDialogs::showWithdrawableAlert(const AlertRequest& request, std::function<void(int)> done) {
    // The cast from void checks nothing: request.parent must have been stored from a Gtk::Window
    // pointer.
    auto* parent = request.parent ? static_cast<Gtk::Window*>(const_cast<void*>(request.parent)) : nullptr;
    // The window lives until it is answered, then goes away on the next turn of the loop.
    auto holder = std::make_shared<std::unique_ptr<ConsentWindow>>();
    *holder = std::make_unique<ConsentWindow>(request, parent, [holder, done = std::move(done)](int index) {
        // Deletion has to wait, because this runs inside a signal of the window or of one of its
        // buttons.
        Glib::signal_idle().connect_once([holder] { holder->reset(); });
        if (done) done(index);
    });
    (*holder)->present();
    // Weak, so keeping the withdraw function does not keep the window; once the window is gone,
    // calling it does nothing.
    std::weak_ptr<std::unique_ptr<ConsentWindow>> weak = holder;
    return [weak] {
        if (auto shown = weak.lock()) shown->reset();  // the destructor hides it without an answer
    };
}

}  // namespace quenmar
