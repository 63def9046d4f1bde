#include "foundation/gtk/ContextClick.h"

#include <memory>
#include <optional>
#include <utility>

namespace quenmar {

Glib::RefPtr<Gtk::GestureClick> makeContextClick(std::function<void(double, double)> open,
                                                 std::function<bool(double, double)> claims) {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    // The point of a claimed press whose menu has not opened yet.
    auto pending = std::make_shared<std::optional<std::pair<double, double>>>();
    auto* gesture = click.get();
    click->signal_pressed().connect([pending, gesture, claims](int, double x, double y) {
        pending->reset();
        if (claims && !claims(x, y)) return;
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        *pending = std::make_pair(x, y);
    });
    const auto openPending = [pending, open] {
        if (!*pending) return;
        const auto [x, y] = **pending;
        pending->reset();
        open(x, y);
    };
    click->signal_released().connect([openPending](int, double, double) { openPending(); });
    // GTK drops a press whose release it could not match (a window that laid out as the button went up reads
    // the button as already released): the menu still opens.
    click->signal_stopped().connect(openPending);
    return click;
}

}  // namespace quenmar
