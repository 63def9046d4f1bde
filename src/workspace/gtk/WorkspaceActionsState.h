#pragma once
// What a browser window keeps for its page actions and its tab switcher.
#include <gtkmm.h>

#include <memory>
#include <set>
#include <string>

#include "source/gtk/PageSourceWindow.h"

namespace quenmar {

struct WorkspaceActionsState {
    std::unique_ptr<PageSourceWindow> sourceWindow;
    std::set<std::string> printingTabIDs;  // a print dialog is open for these tabs
    sigc::connection switcherWork;  // the pending delay before the switcher shows
    bool isHoldingCommand = false;
    Gtk::Frame* switcher = nullptr;  // made on first show, then reused; owned by the page overlay
    Gtk::ListBox* switcherList = nullptr;

    ~WorkspaceActionsState() {
        switcherWork.disconnect();
    }
};

}  // namespace quenmar
