#include "workspace/TabMenuItems.h"

#include <glib.h>

#include "foundation/Localization.h"

namespace quenmar {
namespace {

std::string tr(const char* text) { return QM_TR(text, "Workspace interface"); }

TabMenuEntry item(const std::string& title, const char* action, TabMenuEntry::Target target = TabMenuEntry::Target::tabID) {
    TabMenuEntry entry;
    entry.title = title;
    entry.action = action;
    entry.target = target;
    return entry;
}

TabMenuEntry tagged(const std::string& title, const char* action, int tag) {
    auto entry = item(title, action, TabMenuEntry::Target::tabIDAndTag);
    entry.tag = tag;
    return entry;
}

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

std::string formatted(const std::string& format, const std::string& value) {
    std::string text = format;
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

TabContextMenuFlags makeTabContextMenuFlags(const TabMenuFacts& facts, Date now) {
    TabContextMenuFlags flags;
    flags.representedKey = "tab:" + facts.tabID;
    flags.hasURL = facts.hasURL;
    flags.isPinnedTab = facts.isPinned;
    flags.canClose = true;
    flags.canCloseOthers = facts.tabCount > 1;
    flags.canCloseBelow = facts.index + 1 < facts.tabCount;
    flags.canMoveToNewWindow = facts.tabCount > 1;
    flags.closeFollowingTitle = facts.isSidebarLayout ? tr("Close Tabs Below") : tr("Close Tabs to the Right");
    flags.hasTimer = facts.hasUnloadSchedule || facts.unloadsWhenSoundEnds;
    flags.isPlayingSound = facts.isPlayingAudio;
    if (facts.mediaProgress) flags.mediaRemaining = mediaRemaining(*facts.mediaProgress, now);
    flags.isMuted = facts.mutesAudio || facts.volume <= 0;
    flags.isUnloaded = facts.isUnloaded;
    flags.closesAfterUnload = facts.closesAfterUnload;
    if (facts.hasPictureInPictureObserver) {
        if (facts.isInPictureInPicture) flags.pictureInPictureTitle = tr("Exit Picture in Picture");
        else if (facts.hasVideo) flags.pictureInPictureTitle = tr("Enter Picture in Picture");
    }
    flags.offersSavedLinks = facts.offersSavedLinks;
    flags.isSavedLink = facts.hasURL && facts.offersSavedLinks && facts.isSavedLink;
    flags.camera = facts.camera;
    flags.microphone = facts.microphone;
    return flags;
}

std::vector<TabMenuEntry> tabContextMenuEntries(const TabContextMenuFlags& flags) {
    std::vector<TabMenuEntry> entries;
    auto group = [&](std::vector<TabMenuEntry> items) {
        if (items.empty()) return;
        if (!entries.empty()) entries.push_back(separator());
        for (auto& entry : items) entries.push_back(std::move(entry));
    };
    const bool hasURL = flags.hasURL;

    std::vector<TabMenuEntry> page;
    if (hasURL) {
        page.push_back(item(tr("Reload"), "reloadTab"));
        page.push_back(submenu(tr("Reload and"), {item(tr("Clear Cache"), "clearCacheAndReloadTab"),
                                                 item(tr("Clear Cache & Cookies"), "clearAllAndReloadTab")}));
    }
    group(std::move(page));

    std::vector<TabMenuEntry> media;
    if (flags.pictureInPictureTitle) media.push_back(item(*flags.pictureInPictureTitle, "togglePictureInPictureTab"));
    if (flags.isMuted) media.push_back(item(tr("Unmute Tab"), "toggleMuteTab"));
    else if (flags.isPlayingSound) media.push_back(item(tr("Mute Tab"), "toggleMuteTab"));
    // The page's capture, paused and resumed like the tab list's capture buttons.
    if (flags.camera == CaptureState::active) media.push_back(item(tr("Pause Camera"), "toggleCameraTab"));
    else if (flags.camera == CaptureState::muted) media.push_back(item(tr("Resume Camera"), "toggleCameraTab"));
    if (flags.microphone == CaptureState::active) media.push_back(item(tr("Pause Microphone"), "toggleMicrophoneTab"));
    else if (flags.microphone == CaptureState::muted) media.push_back(item(tr("Resume Microphone"), "toggleMicrophoneTab"));
    group(std::move(media));

    std::vector<TabMenuEntry> tab;
    if (hasURL) {
        tab.push_back(flags.isPinnedTab ? item(tr("Unpin"), "togglePin") : item(tr("Pin Tab"), "togglePin"));
        if (flags.offersSavedLinks)
            tab.push_back(item(flags.isSavedLink ? tr("Remove from Saved") : tr("Save This Link"), "toggleSavedLinkTab"));
        tab.push_back(item(tr("Copy URL"), "copyTabURL"));
        tab.push_back(item(tr("Duplicate Tab"), "duplicateTab"));
    }
    if (flags.canMoveToNewWindow) tab.push_back(item(tr("Move Tab to New Window"), "moveTabToNewWindow"));
    if (hasURL) tab.push_back(item(tr("Make an App"), "makeAppFromTab"));
    group(std::move(tab));

    std::vector<TabMenuEntry> unload;
    if (hasURL && !flags.isUnloaded) {
        unload.push_back(item(tr("Unload"), "unloadTab"));
        std::vector<TabMenuEntry> after;
        const auto& presets = scheduleDurationPresets();
        for (std::size_t i = 0; i < presets.size(); ++i) after.push_back(tagged(presets[i].title, "scheduleUnload", static_cast<int>(i)));
        after.push_back(separator());
        if (flags.isPlayingSound) {
            const auto left = flags.mediaRemaining ? formatRemainingTime(*flags.mediaRemaining) : std::nullopt;
            after.push_back(tagged(left ? formatted(tr("End of Video/Audio (%@ left)"), *left) : tr("End of Video/Audio"),
                                   "scheduleUnload", -2));
        }
        after.push_back(tagged(tr("At a Specific Time…"), "scheduleUnload", -3));
        after.push_back(separator());
        auto closeAfter = item(tr("Close Tab After Unloading"), "toggleCloseTabAfterUnload", TabMenuEntry::Target::none);
        closeAfter.checked = flags.closesAfterUnload;
        after.push_back(closeAfter);
        unload.push_back(submenu(tr("Unload after"), std::move(after)));
    }
    if (hasURL && flags.hasTimer) unload.push_back(tagged(tr("Cancel Scheduled Unload"), "scheduleUnload", -4));
    group(std::move(unload));

    std::vector<TabMenuEntry> close;
    if (flags.canClose) {
        close.push_back(item(flags.isPinnedTab ? tr("Remove") : tr("Close"), "closeTabOrDeletePin"));
        if (flags.canCloseOthers) close.push_back(item(tr("Close Other Tabs"), "closeOtherTabs"));
        if (flags.canCloseBelow) close.push_back(item(flags.closeFollowingTitle, "closeTabsBelow"));
        close.push_back(item(tr("Close All Tabs"), "closeAllTabs", TabMenuEntry::Target::none));
    }
    group(std::move(close));
    return entries;
}

}  // namespace quenmar
