#include "foundation/gtk/ContextClick.h"

#include <memory>
#include <optional>

namespace quenmar {

Glib::RefPtr<Gtk::GestureClick> makeContextClick(std::function<void(double, double)> open,
                                                 std::function<bool(double, double)> claims) {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    struct Press {
        std::optional<std::pair<double, double>> pending;
    };
    auto press = std::make_shared<Press>();
    auto* gesture = click.get();
    click->signal_pressed().connect([press, gesture, claims](int, double x, double y) {
        press->pending.reset();
        if (claims && !claims(x, y)) return;
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        press->pending = std::make_pair(x, y);
    });
    const auto openPending = [press, open] {
        if (!press->pending) return;
        const auto [x, y] = *press->pending;
        press->pending.reset();
        open(x, y);
    };
    click->signal_released().connect([openPending](int, double, double) { openPending(); });
    // GTK drops a press whose release it could not match (a window that laid out as the button went up reads
    // the button as already released): the menu still opens.
    click->signal_stopped().connect(openPending);
    return click;
}

}  // namespace quenmar
