#pragma once
// The button of a Shortcuts page row that shows a command's binding and, when pressed, records a new one.
// It reads "on" while recording; losing the keyboard focus ends the recording.
#include <gtkmm.h>

#include <functional>

namespace quenmar {

class SettingsShortcutRecorderButton : public Gtk::ToggleButton {
public:
    SettingsShortcutRecorderButton(std::function<void()> handler, std::function<void()> lostFocus);
    // Shows the state without running the handler.
    void show(const std::string& title, bool recording);

    std::function<void()> handler;
    std::function<void()> lostFocus;

private:
    bool quiet_ = false;
};

}  // namespace quenmar
