#pragma once
// The window that asks whether an extension may do something (connect to an app): the alert's title
// and text, a scrolling read-only box for long details, and its buttons, the first one the default.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "foundation/Dialogs.h"

namespace quenmar {

class ConsentWindow {
public:
    // done gets the chosen button's index, or -1 when the window is closed without a choice.
    ConsentWindow(const AlertRequest& request, Gtk::Window* parent, std::function<void(int)> done);
    ~ConsentWindow();
    ConsentWindow(const ConsentWindow&) = delete;
    ConsentWindow& operator=(const ConsentWindow&) = delete;

    void present();
    Gtk::Window& window() { return window_; }
    // Chooses a button as the user would.
    void choose(int index);

private:
    Gtk::Window window_;
    std::function<void(int)> done_;
};

// Dialogs whose alerts are consent windows (shown with their long details); prompts go elsewhere.
class ConsentDialogs : public Dialogs {
public:
    explicit ConsentDialogs(Dialogs& prompts) : prompts_(prompts) {}
    void showAlert(const AlertRequest& request, std::function<void(int)> done) override;
    std::function<void()> showWithdrawableAlert(const AlertRequest& request, std::function<void(int)> done) override;
    void promptText(const TextPromptRequest& request, std::function<void(std::optional<std::string>)> done) override {
        prompts_.promptText(request, std::move(done));
    }

private:
    Dialogs& prompts_;
};

}  // namespace quenmar
