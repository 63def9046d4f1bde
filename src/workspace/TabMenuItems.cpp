/*
 * Builds a tab's context menu in two steps. The first turns facts about the tab into flags,
 * settling titles, the time left in the media and which actions are offered; the second reads only
 * those flags and lays out the entries group by group. Because the steps meet only in the flags,
 * another owner can fill in its own flags and get a different menu from the same layout. Small
 * helpers build the entries, so each carries the right kind, target and tag.
 */
#include "workspace/TabMenuItems.h"

#include <glib.h>

#include "foundation/Localization.h"

namespace quenmar {
namespace {


// The target defaults to the tab's id; pass another only for actions that need no tab or also need
// a tag.
TabMenuEntry item(const std::string& title, const char* action, TabMenuEntry::Target target = TabMenuEntry::Target::tabID) {
    TabMenuEntry entry;
    entry.title = title;
    entry.action = action;
    entry.target = target;
    return entry;
}

// Several entries can share one action this way, with the tag telling them apart.
TabMenuEntry tagged(const std::string& title, const char* action, int tag) {
    auto entry = item(title, action, TabMenuEntry::Target::tabIDAndTag);
    entry.tag = tag;
    return entry;
}

// The target is cleared because the entry default is tabID, and a separator sends nothing.
TabMenuEntry separator() {
    TabMenuEntry entry;
    entry.kind = TabMenuEntry::Kind::separator;
    entry.target = TabMenuEntry::Target::none;
    return entry;
}

TabMenuEntry submenu(const std::string& title, std::vector<TabMenuEntry> children) {
    TabMenuEntry entry;
    entry.kind = TabMenuEntry::Kind::submenu;
    entry.title = title;
    entry.target = TabMenuEntry::Target::none;
    entry.children = std::move(children);
    return entry;
}

// Replaces only the first "%@": "(%@ left)" with "5" gives "(5 left)". A format without the mark
// comes back unchanged, so a translation that drops it loses the value but still shows.
std::string formatted(const std::string& format, const std::string& value) {
    std::string text = format;
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

TabContextMenuFlags makeTabContextMenuFlags(const TabMenuFacts& facts, Date now) {
    TabContextMenuFlags flags;
    auto& offers = flags.offers;
    // These all act on an address, so a tab without a URL offers none of them. openInNewTab,
    // scheduleOpen and deleteBelow are not set here and keep their false default, which leaves
    // their entries out of a menu built from these flags.
    offers.reload = offers.togglePin = offers.copyURL = offers.duplicate = offers.makeApp = offers.unload = facts.hasURL;
    offers.saveLink = facts.hasURL && facts.offersSavedLinks;
    offers.pictureInPicture = offers.toggleMute = offers.moveToNewWindow = true;
    offers.closeOthers = offers.closeBelow = offers.closeAll = true;
    // The "tab:" prefix is tested again when the close item is built, to decide whether it shows a
    // shortcut; change both together.
    flags.representedKey = "tab:" + facts.tabID;
    flags.hasURL = facts.hasURL;
    flags.isPinnedTab = facts.isPinned;
    flags.canClose = true;
    flags.canCloseOthers = facts.tabCount > 1;
    // With 3 tabs, index 1 gives 2 < 3 and the item shows, while index 2 gives 3 < 3 and it does
    // not. Adding to the index rather than subtracting from the unsigned count avoids wrapping at
    // a count of 0.
    flags.canCloseBelow = facts.index + 1 < facts.tabCount;
    flags.canMoveToNewWindow = facts.tabCount > 1;
    flags.closeFollowingTitle = facts.isSidebarLayout ? workspaceText("Close Tabs Below") : workspaceText("Close Tabs to the Right");
    // Waiting for the sound to end counts as a timer too, so it can be cancelled from the menu
    // like a timed unload.
    flags.hasTimer = facts.hasUnloadSchedule || facts.unloadsWhenSoundEnds;
    flags.isPlayingSound = facts.isPlayingAudio;
    if (facts.mediaProgress) flags.mediaRemaining = mediaRemaining(*facts.mediaProgress, now);
    // A volume of 0 counts as muted even when mutesAudio is false, so the item then reads "Unmute
    // Tab".
    flags.isMuted = facts.mutesAudio || facts.volume <= 0;
    flags.isUnloaded = facts.isUnloaded;
    flags.closesAfterUnload = facts.closesAfterUnload;
    // The title doubles as the switch for the item: left unset, no entry is made. Leaving the mode
    // is checked first, so it stays possible even when hasVideo is false.
    if (facts.hasPictureInPictureObserver) {
        if (facts.isInPictureInPicture) flags.pictureInPictureTitle = workspaceText("Exit Picture in Picture");
        else if (facts.hasVideo) flags.pictureInPictureTitle = workspaceText("Enter Picture in Picture");
    }
    flags.offersSavedLinks = facts.offersSavedLinks;
    flags.isSavedLink = facts.hasURL && facts.offersSavedLinks && facts.isSavedLink;
    flags.camera = facts.camera;
    flags.microphone = facts.microphone;
    return flags;
}

namespace {

// Shared by the unload and open submenus; isUnload adds the end-of-sound entry and the close-after
// toggle, which only make sense for unloading.
std::vector<TabMenuEntry> scheduleMenu(const TabContextMenuFlags& flags, const char* action, bool isUnload) {
    std::vector<TabMenuEntry> items;
    const auto& presets = scheduleDurationPresets();
    // The tag is the preset's position, so whatever decodes it must read the same list in the same
    // order.
    for (std::size_t i = 0; i < presets.size(); ++i) items.push_back(tagged(presets[i].title, action, static_cast<int>(i)));
    if (isUnload && flags.isPlayingSound) {
        // The time is missing when no progress was known or when formatting yields nothing; both
        // cases fall back to the title without a time.
        const auto left = flags.mediaRemaining ? formatRemainingTime(*flags.mediaRemaining) : std::nullopt;
        items.push_back(tagged(left ? formatted(workspaceText("End of Video/Audio (%@ left)"), *left) : workspaceText("End of Video/Audio"), action, -2));
    }
    items.push_back(tagged(workspaceText("At a Specific Time…"), action, -3));
    if (isUnload) {
        items.push_back(separator());
        // Sent without a tab id, and shown as a check item because checked holds a value, even
        // when that value is false.
        auto closeAfter = item(workspaceText("Close Tab After Unloading"), "toggleCloseTabAfterUnload", TabMenuEntry::Target::none);
        closeAfter.checked = flags.closesAfterUnload;
        items.push_back(closeAfter);
    }
    return items;
}

// Attaches the command whose shortcut the item displays; the action it sends is unchanged.
TabMenuEntry bound(TabMenuEntry entry, const char* commandID) {
    entry.commandID = commandID;
    return entry;
}

}  // namespace

std::vector<TabMenuEntry> tabContextMenuEntries(const TabContextMenuFlags& flags) {
    std::vector<TabMenuEntry> entries;
    // Puts the separator before a group, and only when something is already listed, so empty
    // groups leave no leading, trailing or doubled separators.
    auto group = [&](std::vector<TabMenuEntry> items) {
        if (items.empty()) return;
        if (!entries.empty()) entries.push_back(separator());
        for (auto& entry : items) entries.push_back(std::move(entry));
    };
    const auto& offers = flags.offers;

    std::vector<TabMenuEntry> page;
    if (offers.reload) {
        page.push_back(bound(item(workspaceText("Reload"), "reloadTab"), "reloadURL"));
        page.push_back(submenu(workspaceText("Reload and"), {bound(item(workspaceText("Clear Cache"), "clearCacheAndReloadTab"), "clearCacheAndReload"),
                                                 item(workspaceText("Clear Cache & Cookies"), "clearAllAndReloadTab")}));
    }
    group(std::move(page));

    std::vector<TabMenuEntry> media;
    if (flags.pictureInPictureTitle && offers.pictureInPicture)
        media.push_back(bound(item(*flags.pictureInPictureTitle, "togglePictureInPictureTab"), "togglePictureInPicture"));
    // A muted tab keeps the item while silent, since otherwise it could not be unmuted from here.
    if (offers.toggleMute && (flags.isPlayingSound || flags.isMuted))
        media.push_back(item(flags.isMuted ? workspaceText("Unmute Tab") : workspaceText("Mute Tab"), "toggleMuteTab"));
    // The page's capture, paused and resumed like the tab list's capture buttons.
    if (flags.camera == CaptureState::active) media.push_back(item(workspaceText("Pause Camera"), "toggleCameraTab"));
    else if (flags.camera == CaptureState::muted) media.push_back(item(workspaceText("Resume Camera"), "toggleCameraTab"));
    if (flags.microphone == CaptureState::active) media.push_back(item(workspaceText("Pause Microphone"), "toggleMicrophoneTab"));
    else if (flags.microphone == CaptureState::muted) media.push_back(item(workspaceText("Resume Microphone"), "toggleMicrophoneTab"));
    group(std::move(media));

    std::vector<TabMenuEntry> keep;
    if (offers.togglePin) keep.push_back(item(flags.isPinnedTab ? workspaceText("Unpin") : workspaceText("Pin Tab"), "togglePin"));
    if (offers.saveLink) keep.push_back(item(flags.isSavedLink ? workspaceText("Remove from Saved") : workspaceText("Save This Link"), "toggleSavedLinkTab"));
    group(std::move(keep));

    std::vector<TabMenuEntry> address;
    if (offers.copyURL) address.push_back(item(workspaceText("Copy URL"), "copyTabURL"));
    if (offers.openInNewTab) address.push_back(item(workspaceText("Open in New Tab"), "openPinInNewTab"));
    if (offers.scheduleOpen) {
        address.push_back(submenu(workspaceText("Auto Open"), scheduleMenu(flags, "scheduleOpen", false)));
        // Uses the same action as the submenu, with -4 in place of a time.
        if (flags.hasTimer) address.push_back(tagged(workspaceText("Cancel Auto Open"), "scheduleOpen", -4));
    }
    if (offers.duplicate) address.push_back(item(workspaceText("Duplicate Tab"), "duplicateTab"));
    if (offers.moveToNewWindow && flags.canMoveToNewWindow) address.push_back(item(workspaceText("Move Tab to New Window"), "moveTabToNewWindow"));
    if (offers.makeApp) address.push_back(item(workspaceText("Make an App"), "makeAppFromTab"));
    group(std::move(address));

    std::vector<TabMenuEntry> unload;
    if (offers.unload) {
        // An unloaded tab has nothing left to unload, but a pending schedule can still be
        // cancelled below.
        if (!flags.isUnloaded) {
            unload.push_back(item(workspaceText("Unload"), "unloadTab"));
            unload.push_back(submenu(workspaceText("Unload after"), scheduleMenu(flags, "scheduleUnload", true)));
        }
        if (flags.hasTimer) unload.push_back(tagged(workspaceText("Cancel Scheduled Unload"), "scheduleUnload", -4));
    }
    group(std::move(unload));

    std::vector<TabMenuEntry> close;
    // When canClose is false the whole group goes, including the items that close other tabs.
    if (flags.canClose) {
        // Pinned wins over a custom title, and the custom title over the plain "Close".
        auto closeItem = item(flags.isPinnedTab ? workspaceText("Remove") : flags.closeMenuTitle.empty() ? workspaceText("Close") : flags.closeMenuTitle,
                              "closeTabOrDeletePin");
        // rfind with position 0 matches only at the start, making this a prefix test. Pinned tabs
        // show no shortcut because their item removes the pin.
        if (flags.representedKey.rfind("tab:", 0) == 0 && !flags.isPinnedTab) closeItem.commandID = "closeCurrentTab";
        close.push_back(closeItem);
        if (offers.deleteBelow && flags.canDeleteBelow) close.push_back(item(workspaceText("Delete Items Below"), "deleteItemsBelow"));
        if (offers.closeOthers && flags.canCloseOthers) close.push_back(item(workspaceText("Close Other Tabs"), "closeOtherTabs"));
        if (offers.closeBelow && flags.canCloseBelow)
            close.push_back(item(flags.closeFollowingTitle.empty() ? workspaceText("Close Tabs Below") : flags.closeFollowingTitle, "closeTabsBelow"));
        // Acts on no particular tab, so it carries no id.
        if (offers.closeAll) close.push_back(item(workspaceText("Close All Tabs"), "closeAllTabs", TabMenuEntry::Target::none));
    }
    group(std::move(close));
    return entries;
}

}  // namespace quenmar
