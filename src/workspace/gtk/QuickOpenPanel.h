#pragma once
// The panel over the page area where an address or a search is typed; Escape closes it.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

namespace quenmar {

class QuickOpenPanel {
public:
    QuickOpenPanel();
    QuickOpenPanel(const QuickOpenPanel&) = delete;
    QuickOpenPanel& operator=(const QuickOpenPanel&) = delete;

    // Lays the panel, hidden, over the page area.
    void attach(Gtk::Overlay& pageArea);
    // Shows the text selected, ready to be typed over.
    void show(const std::optional<std::string>& text);
    void hide() { box_.set_visible(false); }
    bool isVisible() const { return box_.get_visible(); }

    // The typed text; false when it leads nowhere (the panel beeps).
    std::function<bool(const std::string& text)> onSubmit;
    // Escape has closed the panel.
    std::function<void()> onClose;

private:
    Gtk::Box box_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Entry entry_;
};

}  // namespace quenmar
