#pragma once
// The context menu of a sidebar cell: the entries its flags and closures allow, as a menu model whose
// items send actions of a group that calls those closures.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "web/TabSchedules.h"
#include "workspace/sidebar/SidebarRowContent.h"

namespace quenmar {

// What the owner offers in a cell's menu beyond its buttons: an item shows only when its closure is set.
struct SidebarCellMenuActions {
    std::function<void()> onToggleMute, onSaveLink, onCopyURL, onDuplicate, onMakeApp, onUnload, onToggleCloseAfterUnload,
        onReload, onClearCacheAndReload, onClearAllAndReload, onCloseAll, onCloseOthers, onCloseBelow, onDeleteBelow,
        onMoveToNewWindow;
    std::function<void(const SidebarScheduleRequest&)> onScheduleUnload, onScheduleOpen;
    bool isSavedLink = false, closesAfterUnload = false, canCloseOthers = false, canCloseBelow = false,
         canDeleteBelow = false, canMoveToNewWindow = false;
    std::optional<std::string> pictureInPictureTitle;
};

// The closures the cell's own buttons call, which the menu offers too.
struct SidebarCellButtonActions {
    std::function<void()> onClose, onPin, onOpenInNewTab, onTogglePictureInPicture, onToggleCamera, onToggleMicrophone;
};

struct SidebarCellMenu {
    Glib::RefPtr<Gio::MenuModel> model;
    Glib::RefPtr<Gio::SimpleActionGroup> actions;  // to insert under kSidebarCellMenuPrefix
};
inline constexpr const char* kSidebarCellMenuPrefix = "cell";

// Nothing when no entry is left, so that the list's own menu is used. The actions hold copies of the
// closures, so the menu stays valid when the cell is configured for another row meanwhile.
std::optional<SidebarCellMenu> makeSidebarCellMenu(const sidebar::RowContent& content, const SidebarCellButtonActions& buttons,
                                                   const SidebarCellMenuActions& actions);

}  // namespace quenmar
