#pragma once
// The tab switcher over the page, shown while the primary modifier alone is held and the window shows no
// tab list, and the select-tab shortcuts, which come before the page's own keys.
#include <gtkmm.h>

#include "foundation/WeakReference.h"
#include "workspace/chrome/gtk/WorkspaceHostView.h"
#include "workspace/chrome/gtk/WorkspaceTabSwitcherView.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class TabSwitcher {
public:
    // pageArea: the overlay the switcher floats in, centred.
    TabSwitcher(WorkspaceWindowContext& window, Gtk::Overlay& pageArea);
    ~TabSwitcher();
    TabSwitcher(const TabSwitcher&) = delete;
    TabSwitcher& operator=(const TabSwitcher&) = delete;

    // The select-tab action and the window's key hooks.
    void install(Gtk::ApplicationWindow& window, WorkspaceHostView& host);
    void selectTabNumber(long long number);
    void modifierFlagsChanged(unsigned flags);
    // Shows the switcher after the delay while the modifier stays held, hides it otherwise.
    void updateSchedule();
    void show();
    void hide();
    // Shows the rows of the presentation on screen.
    void relayout();
    WorkspaceTabSwitcherView* view() const { return panel_; }
    bool isVisible() const { return panel_ && panel_->get_visible(); }
    bool isPending() const { return showWork_.connected(); }

private:
    void keyDown(guint keyval, Gdk::ModifierType state);
    bool keyEquivalent(const HostKeyEvent& event);
    void makePanel();

    WorkspaceWindowContext& window_;
    Gtk::Overlay& pageArea_;
    sigc::connection showWork_;  // the pending delay before the switcher shows
    bool isHoldingCommand_ = false;
    WorkspaceTabSwitcherView* panel_ = nullptr;  // made on first show, then reused; owned by the page area
    WeakAnchor<TabSwitcher> anchor_{this};
};

}  // namespace quenmar
