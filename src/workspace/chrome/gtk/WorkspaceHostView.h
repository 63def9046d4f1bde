#pragma once
// The content of every workspace window. It routes keys: the tab-selection chords (and the alternate back
// and forward keys outside the page's text fields) reach the window's handler before the focused page can
// take them (capture phase); every other key goes to the page first
// and reaches the handler only when the page leaves it (bubble phase).
#include <gtkmm.h>

#include <functional>

#include "workspace/chrome/WorkspaceKeyMatching.h"

namespace quenmar {

class WorkspaceHostView : public Gtk::Box {
public:
    WorkspaceHostView();
    // The window's handler; true when it handled the key.
    std::function<bool(const HostKeyEvent&)> onKeyEquivalent;
    void setContent(Gtk::Widget& content);
    // The focused widget is a page whose focused element takes no text.
    bool pageHasFocusOutsideText();

    // A key press as the shortcut matcher sees it, with an identity shared by every pass of one press.
    static HostKeyEvent keyEvent(const Glib::RefPtr<Gtk::EventControllerKey>& controller, guint keyval, Gdk::ModifierType state);

private:
    HostKeyRouting routing_;
};

}  // namespace quenmar
