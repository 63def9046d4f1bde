#include "workspace/sidebar/gtk/SidebarPanelActions.h"

#include "app/AppUpdater.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"

namespace quenmar {

void connectPanelToWindowActions(WorkspaceSidebarView& panel) {
    auto* widget = &panel;
    const auto plain = [widget](const char* action) {
        return [widget, action] { widget->activate_action(action); };
    };
    const auto forID = [widget](const char* action) {
        return [widget, action](const std::string& id) { widget->activate_action(action, Glib::Variant<Glib::ustring>::create(id)); };
    };
    panel.onGoBack = plain("win.goBack");
    panel.onGoForward = plain("win.goForward");
    panel.onShowDownloads = plain("win.showDownloads");
    panel.onCloseAll = plain("win.closeAllTabs");
    panel.onToggleCloseAfterUnload = plain("win.toggleCloseTabAfterUnload");
    panel.onSelectTabNumber = [widget](int number) { widget->activate_action("win.selectTabNumber", Glib::Variant<int>::create(number)); };

    panel.onTogglePin = forID("win.togglePin");
    panel.onToggleSaved = forID("win.toggleSavedLinkTab");
    panel.onOpenPinned = forID("win.openPinnedSite");
    panel.onUnpin = forID("win.unpin");
    panel.onToggleMute = forID("win.toggleMuteTab");
    panel.onToggleCamera = forID("win.toggleCameraTab");
    panel.onToggleMicrophone = forID("win.toggleMicrophoneTab");
    panel.onTogglePictureInPicture = forID("win.togglePictureInPictureTab");
    panel.onShowVolume = forID("win.toggleVolumeControl");
    panel.onCloseOtherTabs = forID("win.closeOtherTabs");
    panel.onCloseTabsBelow = forID("win.closeTabsBelow");
    panel.onMoveTabToNewWindow = forID("win.moveTabToNewWindow");
    panel.onUnloadTab = forID("win.unloadTab");
    panel.onReloadTab = forID("win.reloadTab");
    panel.onClearCacheAndReloadTab = forID("win.clearCacheAndReloadTab");
    panel.onClearAllAndReloadTab = forID("win.clearAllAndReloadTab");
    panel.onDuplicateTab = forID("win.duplicateTab");
    panel.onMakeAppFromTab = forID("win.makeAppFromTab");
    panel.onToggleSaved = forID("win.toggleSavedLinkTab");
    panel.onInstallUpdate = [] {
        if (const auto& install = AppUpdateStatus::shared().installHandler()) install();
    };
    panel.onReorderPin = [widget](const std::string& id, int index) {
        widget->activate_action("win.movePin", Glib::Variant<std::tuple<Glib::ustring, int>>::create({id, index}));
    };
    panel.onCopyURL = [widget](const Url& url) { widget->get_clipboard()->set_text(url.str()); };
}

}  // namespace quenmar
