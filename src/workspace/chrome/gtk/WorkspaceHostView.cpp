/*
 * Offers each key press to routing_ through two controllers, one in the capture phase and one in
 * the bubble phase. Both build a HostKeyEvent with keyEvent, and the routing answers whether the
 * press was handled. A true answer stops GTK from passing the key on.
 */
#include "workspace/chrome/gtk/WorkspaceHostView.h"

#include "base/BrowserShortcuts.h"
#include "base/gtk/ShortcutAccelerators.h"
#include "foundation/gtk/WidgetChildren.h"
#include "web/gtk/PageEditableFocus.h"

namespace quenmar {

WorkspaceHostView::WorkspaceHostView() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    set_name("workspace-host");
    auto& shortcuts = BrowserShortcuts::shared();
    routing_.bindings = {[&shortcuts] { return shortcuts.isRecording; },
                         [&shortcuts](const std::string& id) { return shortcuts.binding(id); }};
    // Looked up at each press, so the handler may be set or replaced later; while it is empty the
    // key counts as unhandled.
    routing_.onKeyEquivalent = [this](const HostKeyEvent& event) { return onKeyEquivalent && onKeyEquivalent(event); };

    auto before = Gtk::EventControllerKey::create();
    before->set_name("workspace-host-tab-keys");
    before->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The lambda keeps a bare pointer, since a RefPtr inside the controller's own handler would
    // keep the controller alive. Passing true to wrap adds the reference that the temporary RefPtr
    // gives back.
    before->signal_key_pressed().connect(
        [this, controller = before.get()](guint keyval, guint, Gdk::ModifierType state) {
            return routing_.beforePage(keyEvent(Glib::wrap(controller->gobj(), true), keyval, state), pageHasFocusOutsideText());
        },
        false);
    add_controller(before);

    auto after = Gtk::EventControllerKey::create();
    after->set_name("workspace-host-keys");
    after->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
    after->signal_key_pressed().connect(
        [this, controller = after.get()](guint keyval, guint, Gdk::ModifierType state) {
            return routing_.afterPage(keyEvent(Glib::wrap(controller->gobj(), true), keyval, state));
        },
        false);
    add_controller(after);
}

bool WorkspaceHostView::pageHasFocusOutsideText() {
    auto* root = get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    // No focus, or focus in a widget that is not a web view, counts as false.
    if (!focus || !WEBKIT_IS_WEB_VIEW(focus->gobj())) return false;
    return !pageFocusIsEditable(WEBKIT_WEB_VIEW(focus->gobj()));
}

void WorkspaceHostView::setContent(Gtk::Widget& content) {
    removeEachChild(*this, [this](Gtk::Widget& child) { remove(child); });
    content.set_hexpand(true);
    content.set_vexpand(true);
    append(content);
}

HostKeyEvent WorkspaceHostView::keyEvent(const Glib::RefPtr<Gtk::EventControllerKey>& controller, guint keyval, Gdk::ModifierType state) {
    HostKeyEvent event;
    event.shortcut = shortcut_accelerators::shortcutFromKeyPress(keyval, static_cast<GdkModifierType>(state));
    // The same GdkEvent travels through both phases (and back, when the page returns it unhandled).
    if (GdkEvent* current = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller->gobj()))) {
        // Address, time and key code are mixed so that both phases get the same number for one
        // press. Address 0x5000, time 0x10 and key code 0x18 give 0x0018000050000010. Without a
        // current event the identity keeps its default.
        event.identity = (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(current)) << 16) ^
                         static_cast<std::uint64_t>(gdk_event_get_time(current)) ^
                         (static_cast<std::uint64_t>(gdk_key_event_get_keycode(current)) << 48);
    }
    return event;
}

}  // namespace quenmar
