#pragma once
// The page source view: a header strip (Back, Body/Header segment, status) above two pages holding the
// body and the header editors. The window that shows it makes the strip its title bar.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "source/gtk/ButtonSegmentView.h"

namespace quenmar {

class WorkspaceSourceView : public Gtk::Box {
public:
    WorkspaceSourceView();

    // The back action and the mode action (called with the tag of the pressed button: 0 body, 1 header).
    void setTarget(std::function<void()> backAction, std::function<void(int tag)> modeAction);
    // Shows the editor page of the tag and switches the segment to it.
    void showMode(int tag);
    // Where the Back button's tool tip finds the shortcut of "toggleRawViewMode", as display text.
    void setShortcutLookup(std::function<std::optional<std::string>()> lookup);
    void updateBackToolTip();
    // Centres the strip's controls on a line this far below the view's top; the editors start 16 below it.
    void setCentreLine(int y);

    Gtk::Widget& strip() { return strip_; }
    Gtk::Button& backButton() { return backButton_; }
    ButtonSegmentView& modeButtons() { return modeButtons_; }
    Gtk::Label& statusField() { return statusField_; }
    Gtk::Stack& editorTabs() { return editorTabs_; }
    Gtk::Box& bodyContainer() { return bodyContainer_; }
    Gtk::Box& headerContainer() { return headerContainer_; }

private:
    Gtk::Box strip_;
    Gtk::CenterBox stripContent_;
    Gtk::Button backButton_;
    ButtonSegmentView modeButtons_;
    Gtk::Label statusField_;
    Gtk::Stack editorTabs_;
    Gtk::Box bodyContainer_;
    Gtk::Box headerContainer_;
    std::function<void()> backAction_;
    std::function<std::optional<std::string>()> shortcutLookup_;
    ObserverToken shortcutsObservation_;
};

}  // namespace quenmar
