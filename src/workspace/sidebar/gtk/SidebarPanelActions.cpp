/*
 * Fills the panel's callbacks with closures that activate window actions by name, so a gesture
 * travels from the panel through the widget tree to the action. Most actions go through two small
 * helpers, one for actions without a tab and one for those given an id; those with other
 * parameters build their variant here.
 */
#include "workspace/sidebar/gtk/SidebarPanelActions.h"

#include "workspace/chrome/gtk/TabGestureActions.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"

namespace quenmar {

void connectPanelToWindowActions(WorkspaceSidebarView& panel) {
    auto* widget = &panel;
    const auto plain = [&panel](const char* action) { return windowAction(panel, action); };
    const auto forID = [&panel](const char* action) { return windowTabAction(panel, action); };
    connectCommonTabGestures(panel);
    panel.onCloseAll = plain("win.closeAllTabs");
    panel.onToggleCloseAfterUnload = plain("win.toggleCloseTabAfterUnload");
    // The variant's type must match the action's parameter: number 3 travels as a 32-bit integer,
    // type "i".
    panel.onSelectTabNumber = [widget](int number) { widget->activate_action("win.selectTabNumber", Glib::Variant<int>::create(number)); };

    panel.onToggleSaved = forID("win.toggleSavedLinkTab");
    panel.onOpenPinned = forID("win.openPinnedSite");
    panel.onUnpin = forID("win.unpin");
    panel.onToggleMute = forID("win.toggleMuteTab");
    panel.onCloseOtherTabs = forID("win.closeOtherTabs");
    panel.onCloseTabsBelow = forID("win.closeTabsBelow");
    panel.onMoveTabToNewWindow = forID("win.moveTabToNewWindow");
    panel.onUnloadTab = forID("win.unloadTab");
    panel.onReloadTab = forID("win.reloadTab");
    panel.onClearCacheAndReloadTab = forID("win.clearCacheAndReloadTab");
    panel.onClearAllAndReloadTab = forID("win.clearAllAndReloadTab");
    panel.onDuplicateTab = forID("win.duplicateTab");
    panel.onMakeAppFromTab = forID("win.makeAppFromTab");
    // Id and index travel as one tuple of type "(si)", so id "a" dropped at index 2 arrives as
    // ('a', 2).
    panel.onReorderPin = [widget](const std::string& id, int index) {
        widget->activate_action("win.movePin", Glib::Variant<std::tuple<Glib::ustring, int>>::create({id, index}));
    };
    // Needs no window action: the text goes straight to the clipboard of the panel's display.
    panel.onCopyURL = [widget](const Url& url) { widget->get_clipboard()->set_text(url.str()); };
}

}  // namespace quenmar
