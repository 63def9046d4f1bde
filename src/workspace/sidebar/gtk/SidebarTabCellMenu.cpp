/*
 * Turns one sidebar row into a context menu. The row's content and the closures the owner set
 * first become flags, from which tabContextMenuEntries picks the entries; the entries then decide
 * which actions are created. The action names in the entries are what ties it together: the same
 * string finds the closure in one of two tables, names the action in the group and links the menu
 * item to it. The tables hold copies of the closures, so the result does not depend on the cell
 * afterwards.
 */
#include "workspace/sidebar/gtk/SidebarTabCellMenu.h"

#include <map>

#include "workspace/TabMenuItems.h"
#include "workspace/TabUnloadRules.h"
#include "workspace/chrome/gtk/WorkspaceTabContextMenu.h"

namespace quenmar {
namespace {

// A capture counts as none when it is off or when there is no closure to toggle it, so a running
// camera without a toggle looks the same to the menu as no camera. Of the remaining states, paused
// gives muted and anything else gives active.
CaptureState captureOf(WorkspaceCaptureState state, const std::function<void()>& toggle) {
    if (!toggle || state == WorkspaceCaptureState::off) return CaptureState::none;
    return state == WorkspaceCaptureState::paused ? CaptureState::muted : CaptureState::active;
}

// Walks into submenus, so an item nested at any depth is found under its action name in one flat
// map. emplace keeps the first entry when a name occurs twice. The map points into the vectors
// passed in, so these must stay alive and unchanged while it is in use.
void collectActions(const std::vector<TabMenuEntry>& entries, std::map<std::string, const TabMenuEntry*>& out) {
    for (const auto& entry : entries) {
        if (entry.kind == TabMenuEntry::Kind::submenu) collectActions(entry.children, out);
        else if (entry.kind == TabMenuEntry::Kind::item) out.emplace(entry.action, &entry);
    }
}

}  // namespace

std::optional<SidebarCellMenu> makeSidebarCellMenu(const sidebar::RowContent& content, const SidebarCellButtonActions& buttons,
                                                   const SidebarCellMenuActions& a) {
    TabContextMenuFlags flags;
    auto& offers = flags.offers;
    // Each offer only tells whether a closure is set; the closure itself is looked up by name
    // further down.
    offers.reload = bool(a.onReload);
    offers.pictureInPicture = bool(buttons.onTogglePictureInPicture);
    offers.toggleMute = bool(a.onToggleMute);
    offers.togglePin = bool(buttons.onPin);
    offers.saveLink = bool(a.onSaveLink);
    offers.copyURL = bool(a.onCopyURL);
    offers.openInNewTab = bool(buttons.onOpenInNewTab);
    offers.scheduleOpen = bool(a.onScheduleOpen);
    offers.duplicate = bool(a.onDuplicate);
    offers.moveToNewWindow = bool(a.onMoveToNewWindow);
    offers.makeApp = bool(a.onMakeApp);
    // Unloading is offered only with both closures set, the one that unloads now and the one that
    // schedules it.
    offers.unload = a.onUnload && a.onScheduleUnload;
    offers.closeOthers = bool(a.onCloseOthers);
    offers.closeBelow = bool(a.onCloseBelow);
    offers.deleteBelow = bool(a.onDeleteBelow);
    offers.closeAll = bool(a.onCloseAll);
    flags.representedKey = content.key;
    flags.isPinnedTab = content.isPinned;
    // Needs both the row's permission and a closure: canClose true with no onClose still gives
    // false.
    flags.canClose = content.canClose && buttons.onClose;
    flags.canCloseOthers = a.canCloseOthers;
    flags.canCloseBelow = a.canCloseBelow;
    flags.canDeleteBelow = a.canDeleteBelow;
    flags.canMoveToNewWindow = a.canMoveToNewWindow;
    flags.closeMenuTitle = content.closeMenuTitle;
    flags.hasTimer = content.hasTimer;
    flags.isPlayingSound = content.isPlayingSound;
    flags.mediaRemaining = content.mediaRemaining;
    flags.isMuted = content.isMuted;
    flags.isUnloaded = content.isUnloaded;
    flags.closesAfterUnload = a.closesAfterUnload;
    flags.pictureInPictureTitle = a.pictureInPictureTitle;
    flags.isSavedLink = a.isSavedLink;
    flags.offersSavedLinks = offers.saveLink;
    flags.camera = captureOf(content.cameraState, buttons.onToggleCamera);
    flags.microphone = captureOf(content.microphoneState, buttons.onToggleMicrophone);
    const auto entries = tabContextMenuEntries(flags);
    // Leaves before any action is created, so a returned menu has at least one entry.
    if (entries.empty()) return std::nullopt;

    // Closures of the actions that carry no data for the handler. A key must equal the action name
    // of its menu entry, or the item ends up with an empty closure and does nothing when chosen.
    const std::map<std::string, std::function<void()>> plain{
        {"reloadTab", a.onReload},
        {"clearCacheAndReloadTab", a.onClearCacheAndReload},
        {"clearAllAndReloadTab", a.onClearAllAndReload},
        {"togglePictureInPictureTab", buttons.onTogglePictureInPicture},
        {"toggleMuteTab", a.onToggleMute},
        {"toggleCameraTab", buttons.onToggleCamera},
        {"toggleMicrophoneTab", buttons.onToggleMicrophone},
        {"togglePin", buttons.onPin},
        {"toggleSavedLinkTab", a.onSaveLink},
        {"copyTabURL", a.onCopyURL},
        {"openPinInNewTab", buttons.onOpenInNewTab},
        {"duplicateTab", a.onDuplicate},
        {"moveTabToNewWindow", a.onMoveToNewWindow},
        {"makeAppFromTab", a.onMakeApp},
        {"unloadTab", a.onUnload},
        {"toggleCloseTabAfterUnload", a.onToggleCloseAfterUnload},
        {"closeTabOrDeletePin", buttons.onClose},
        {"deleteItemsBelow", a.onDeleteBelow},
        {"closeOtherTabs", a.onCloseOthers},
        {"closeTabsBelow", a.onCloseBelow},
        {"closeAllTabs", a.onCloseAll},
    };
    // These are kept apart because their closures take a request, which is read from the value the
    // menu item sends.
    const std::map<std::string, std::function<void(const SidebarScheduleRequest&)>> scheduled{
        {"scheduleUnload", a.onScheduleUnload}, {"scheduleOpen", a.onScheduleOpen}};

    std::map<std::string, const TabMenuEntry*> used;
    collectActions(entries, used);
    auto group = Gio::SimpleActionGroup::create();
    // Only names that occur in the entries get an action. The pointers in used stay valid because
    // entries is const and lives until the function returns.
    for (const auto& [name, entry] : used) {
        Glib::RefPtr<Gio::SimpleAction> action;
        if (auto it = scheduled.find(name); it != scheduled.end()) {
            // The parameter is a string followed by a 32-bit integer. The menu item's target must
            // have exactly this type, as GTK does not activate an action with a target of another
            // type.
            action = Gio::SimpleAction::create(name, Glib::VariantType("(si)"));
            action->signal_activate().connect([closure = it->second](const Glib::VariantBase& value) {
                const auto tuple = Glib::VariantBase::cast_dynamic<Glib::VariantContainerBase>(value);
                Glib::Variant<int> tag;
                // Index 1 is the integer of the pair; the string at index 0 is not read. A tag
                // that yields no request ends here without calling the closure.
                tuple.get_child(tag, 1);
                if (auto request = scheduleRequestForTag(tag.get()); request && closure) closure(*request);
            });
        } else {
            const auto found = plain.find(name);
            const auto closure = found == plain.end() ? std::function<void()>() : found->second;
            // A check mark takes precedence over a tab ID target. The action starts with the
            // entry's checked value as its state, and the handler below only calls the closure
            // without touching that state; the next menu gets its mark from fresh flags.
            if (entry->checked) {
                action = Gio::SimpleAction::create_bool(name, *entry->checked);
            } else if (entry->target == TabMenuEntry::Target::tabID) {
                // The action declares the string so that it matches the item's target, but the
                // handler ignores the value and calls the closure as it is.
                action = Gio::SimpleAction::create(name, Glib::VariantType("s"));
            } else {
                action = Gio::SimpleAction::create(name);
            }
            action->signal_activate().connect([closure](const Glib::VariantBase&) {
                if (closure) closure();
            });
        }
        group->add_action(action);
    }
    // The model's items refer to their actions through the prefix, so they work only once the
    // group is inserted under that same prefix.
    return SidebarCellMenu{makeTabContextMenuModel(entries, content.key, kSidebarCellMenuPrefix), group};
}

}  // namespace quenmar
