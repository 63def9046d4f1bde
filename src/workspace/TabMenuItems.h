#pragma once
// The context menu of one tab: the flags the window sets for the tab, the items those flags give, and the
// schedule tags of the "Unload after" submenu. The toolkit side turns the entries into a menu whose items
// send window actions with the tab's id.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Scheduler.h"
#include "web/TabSchedules.h"
#include "workspace/MediaControls.h"

namespace quenmar {

// What the window knows of the tab when the menu is asked for.
struct TabMenuFacts {
    std::string tabID;
    bool hasURL = false;
    bool isPinned = false;
    std::size_t tabCount = 1;
    std::size_t index = 0;
    bool isSidebarLayout = true;
    bool hasUnloadSchedule = false;
    bool unloadsWhenSoundEnds = false;
    bool isPlayingAudio = false;
    std::optional<MediaProgress> mediaProgress;
    bool mutesAudio = false;
    double volume = 1.0;
    bool isUnloaded = false;
    bool closesAfterUnload = false;
    bool hasPictureInPictureObserver = false;
    bool isInPictureInPicture = false;
    bool hasVideo = false;
    bool isSavedLink = false;
    bool offersSavedLinks = false;  // only where a saved-links library exists
    CaptureState camera = CaptureState::none;
    CaptureState microphone = CaptureState::none;
};

// Which actions the menu's owner supports: an item shows only when its action is offered (and its flag
// allows it), so a tab row, a pinned site and the tab strip each get exactly their own actions.
struct TabContextMenuOffers {
    bool reload = false;
    bool pictureInPicture = false;
    bool toggleMute = false;
    bool togglePin = false;
    bool saveLink = false;
    bool copyURL = false;
    bool openInNewTab = false;
    bool scheduleOpen = false;
    bool duplicate = false;
    bool moveToNewWindow = false;
    bool makeApp = false;
    bool unload = false;  // with its schedule
    bool closeOthers = false;
    bool closeBelow = false;
    bool deleteBelow = false;
    bool closeAll = false;
};

struct TabContextMenuFlags {
    TabContextMenuOffers offers;
    std::string representedKey;
    bool hasURL = false;
    bool isPinnedTab = false;
    bool canClose = true;
    bool canCloseOthers = false;
    bool canCloseBelow = false;
    bool canDeleteBelow = false;
    bool canMoveToNewWindow = false;
    std::string closeMenuTitle;       // empty: "Close"
    std::string closeFollowingTitle;  // empty: "Close Tabs Below"
    bool hasTimer = false;
    bool isPlayingSound = false;
    std::optional<double> mediaRemaining;
    bool isMuted = false;
    bool isUnloaded = false;
    bool closesAfterUnload = false;
    std::optional<std::string> pictureInPictureTitle;
    bool isSavedLink = false;
    bool offersSavedLinks = false;
    CaptureState camera = CaptureState::none;
    CaptureState microphone = CaptureState::none;
};

TabContextMenuFlags makeTabContextMenuFlags(const TabMenuFacts& facts, Date now);

struct TabMenuEntry {
    enum class Kind { item, separator, submenu };
    enum class Target { none, tabID, tabIDAndTag };
    Kind kind = Kind::item;
    std::string title;               // localised
    std::string action;              // window action without "win."
    Target target = Target::tabID;
    int tag = 0;                     // for tabIDAndTag
    std::optional<bool> checked;     // a check item shows the action's state
    std::string commandID;           // the rebindable command whose shortcut the item shows
    std::vector<TabMenuEntry> children;
};

// The items in menu order, in six groups (page, media, pin and save, the tab's address, unloading,
// closing) with a separator between non-empty groups. Schedule items carry their tag: 0...6 the presets,
// -2 the end of the sound, -3 a time of day, -4 cancel (decoded by scheduleRequestForTag).
std::vector<TabMenuEntry> tabContextMenuEntries(const TabContextMenuFlags& flags);

}  // namespace quenmar
