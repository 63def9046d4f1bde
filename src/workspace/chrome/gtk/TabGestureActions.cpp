/*
 * Wraps window actions and the update installer as callbacks; the closures keep the widget's
 * address and the action's pointer uncopied, so both must outlive every call.
 */
#include "workspace/chrome/gtk/TabGestureActions.h"

#include "base/AppUpdater.h"

namespace quenmar {

std::function<void()> windowAction(Gtk::Widget& from, const char* action) {
    return [widget = &from, action] { widget->activate_action(action); };
}

std::function<void(const std::string&)> windowTabAction(Gtk::Widget& from, const char* action) {
    return [widget = &from, action](const std::string& id) {
        widget->activate_action(action, Glib::Variant<Glib::ustring>::create(id));
    };
}

void installReadyUpdate() {
    if (const auto& install = AppUpdateStatus::shared().installHandler()) install();
}

}  // namespace quenmar
