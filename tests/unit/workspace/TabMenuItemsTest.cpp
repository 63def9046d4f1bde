/*
 * Checks the context menu of a tab, from the facts about the tab to the entries shown.
 * makeTabContextMenuFlags reduces TabMenuFacts to flags and offers at a given time, and
 * tabContextMenuEntries turns those into a tree of items, submenus and separators. Some tests go
 * through both steps, others set the flags by hand to reach combinations directly. The last test
 * follows the tags of schedule items back to the requests they stand for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "workspace/TabMenuItems.h"
#include "workspace/TabUnloadRules.h"

namespace quenmar {
namespace {

// A fixed time makes the time left on a playing page come out as an exact number.
const Date kMenuNow = Date(std::chrono::seconds(1'000'000'000));

// The starting point for the tests: a tab with an address and otherwise default facts. The index
// counts from 0, so index 2 of 3 is the last tab.
TabMenuFacts loadedTab(std::size_t index, std::size_t count) {
    TabMenuFacts facts;
    facts.tabID = "4F1A";
    facts.hasURL = true;
    facts.index = index;
    facts.tabCount = count;
    return facts;
}

// Titles in order, submenus as "Title>", separators as "-".
std::vector<std::string> titles(const std::vector<TabMenuEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        if (entry.kind == TabMenuEntry::Kind::separator) result.push_back("-");
        else if (entry.kind == TabMenuEntry::Kind::submenu) result.push_back(entry.title + ">");
        else result.push_back(entry.title);
    }
    return result;
}

// Searches submenus too and compares whole titles, so "Close" is not found in a menu that only has
// "Close Other Tabs", and "Unload" does not match "Unload after".
bool has(const std::vector<TabMenuEntry>& entries, const std::string& title) {
    for (const auto& entry : entries)
        if (entry.title == title || has(entry.children, title)) return true;
    return false;
}

// Goes depth first and returns the first match, or null. The pointer leads into the given entries,
// so it is valid only as long as they are.
const TabMenuEntry* find(const std::vector<TabMenuEntry>& entries, const std::string& title) {
    for (const auto& entry : entries) {
        if (entry.title == title) return &entry;
        if (auto* child = find(entry.children, title)) return child;
    }
    return nullptr;
}

TEST(TabMenuItems, AMiddleTabOfAWindowWithOthers) {
    // Index 1 of 3 has a tab on either side, so the items for other tabs and for tabs below both
    // appear.
    const auto entries = tabContextMenuEntries(makeTabContextMenuFlags(loadedTab(1, 3), kMenuNow));
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"Reload", "Reload and>", "-", "Pin Tab", "-", "Copy URL", "Duplicate Tab",
                                                         "Move Tab to New Window", "Make an App", "-", "Unload", "Unload after>", "-",
                                                         "Close", "Close Other Tabs", "Close Tabs Below", "Close All Tabs"}));
    EXPECT_EQ(find(entries, "Reload")->action, "reloadTab");
    EXPECT_EQ(find(entries, "Clear Cache & Cookies")->action, "clearAllAndReloadTab");
    // This entry carries no tab as its target, unlike the schedule items, which need one.
    EXPECT_EQ(find(entries, "Close All Tabs")->target, TabMenuEntry::Target::none);
    // The "tab:" prefix marks the menu as belonging to a tab; the shortcut shown on Close depends
    // on it.
    EXPECT_EQ(makeTabContextMenuFlags(loadedTab(1, 3), kMenuNow).representedKey, "tab:4F1A");
}

TEST(TabMenuItems, FlagsDecideWhichItemsShow) {
    struct Case {
        const char* name;
        // Alters the default facts of a loaded middle tab, so a case states only what differs from
        // it.
        std::function<void(TabMenuFacts&)> change;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The absent titles matter as much as the present ones: a playing tab must offer Mute and not
    // Unmute. Volume 0 counts as muted even when mutesAudio is not set, and a tab without an
    // address loses reloading, pinning, copying and unloading but can still be closed or moved.
    const std::vector<Case> cases = {
        {"last tab", [](auto& f) { f.index = 2; }, {"Close Other Tabs"}, {"Close Tabs Below"}},
        {"only tab", [](auto& f) { f.tabCount = 1; f.index = 0; }, {"Close", "Close All Tabs"},
         {"Close Other Tabs", "Move Tab to New Window", "Close Tabs Below"}},
        {"top tabs", [](auto& f) { f.isSidebarLayout = false; }, {"Close Tabs to the Right"}, {"Close Tabs Below"}},
        {"pinned", [](auto& f) { f.isPinned = true; }, {"Unpin", "Remove"}, {"Pin Tab", "Close"}},
        {"playing", [](auto& f) { f.isPlayingAudio = true; }, {"Mute Tab", "End of Video/Audio"}, {"Unmute Tab"}},
        {"muted", [](auto& f) { f.mutesAudio = true; }, {"Unmute Tab"}, {"Mute Tab"}},
        {"playing at volume 0", [](auto& f) { f.isPlayingAudio = true; f.volume = 0; }, {"Unmute Tab"}, {"Mute Tab"}},
        {"silent", [](auto&) {}, {}, {"Mute Tab", "Unmute Tab", "End of Video/Audio", "Cancel Scheduled Unload"}},
        {"unloaded", [](auto& f) { f.isUnloaded = true; }, {"Reload"}, {"Unload", "Unload after"}},
        {"scheduled", [](auto& f) { f.hasUnloadSchedule = true; }, {"Cancel Scheduled Unload"}, {}},
        {"waiting for the sound", [](auto& f) { f.unloadsWhenSoundEnds = true; }, {"Cancel Scheduled Unload"}, {}},
        {"video", [](auto& f) { f.hasPictureInPictureObserver = true; f.hasVideo = true; }, {"Enter Picture in Picture"}, {}},
        {"floating video", [](auto& f) { f.hasPictureInPictureObserver = true; f.isInPictureInPicture = true; },
         {"Exit Picture in Picture"}, {"Enter Picture in Picture"}},
        {"no video", [](auto& f) { f.hasPictureInPictureObserver = true; }, {}, {"Enter Picture in Picture"}},
        {"camera on", [](auto& f) { f.camera = CaptureState::active; }, {"Pause Camera"}, {"Resume Camera"}},
        {"microphone paused", [](auto& f) { f.microphone = CaptureState::muted; }, {"Resume Microphone"}, {"Pause Microphone"}},
        {"no address", [](auto& f) { f.hasURL = false; f.isPlayingAudio = true; f.hasPictureInPictureObserver = true; f.hasVideo = true; },
         {"Mute Tab", "Enter Picture in Picture", "Move Tab to New Window", "Close", "Close Other Tabs", "Close All Tabs"},
         {"Reload", "Pin Tab", "Copy URL", "Duplicate Tab", "Make an App", "Unload", "Unload after"}},
        {"saved links offered", [](auto& f) { f.offersSavedLinks = true; }, {"Save This Link"}, {}},
        {"no saved links here", [](auto&) {}, {}, {"Save This Link", "Remove from Saved"}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so one change cannot carry over into the next.
        auto facts = loadedTab(1, 3);
        c.change(facts);
        const auto entries = tabContextMenuEntries(makeTabContextMenuFlags(facts, kMenuNow));
        for (const auto& title : c.present) EXPECT_TRUE(has(entries, title)) << c.name << ": " << title;
        for (const auto& title : c.absent) EXPECT_FALSE(has(entries, title)) << c.name << ": " << title;
    }
}

TEST(TabMenuItems, TheSoundItemShowsTheTimeLeftAtMenuTime) {
    auto facts = loadedTab(0, 2);
    facts.isPlayingAudio = true;
    // The first number is the time left, not the position: 125 seconds were left 5 seconds before
    // the menu opened, so 120 remain, shown as 2:00. Reading it as a position would give 170.
    facts.mediaProgress = MediaProgress{125, 300, kMenuNow - std::chrono::seconds(5)};
    facts.closesAfterUnload = true;
    const auto flags = makeTabContextMenuFlags(facts, kMenuNow);
    ASSERT_TRUE(flags.mediaRemaining);
    EXPECT_DOUBLE_EQ(*flags.mediaRemaining, 120);
    const auto entries = tabContextMenuEntries(flags);
    auto* item = find(entries, "End of Video/Audio (2:00 left)");
    ASSERT_TRUE(item);
    // The tag is what a chosen item is decoded from, and -2 is the one for the end of the sound.
    EXPECT_EQ(item->tag, -2);
    auto* closeAfter = find(entries, "Close Tab After Unloading");
    ASSERT_TRUE(closeAfter);
    EXPECT_EQ(closeAfter->checked, std::optional<bool>(true));
    // A time left that is no number is never formatted.
    auto broken = flags;
    // The item stays in the menu under its plain title, without a time in brackets.
    broken.mediaRemaining = NAN;
    EXPECT_TRUE(has(tabContextMenuEntries(broken), "End of Video/Audio"));
}

// Closing is turned off so that an otherwise untouched set of flags gives an empty menu. A case
// then sees only the titles that its own settings bring in.
TabContextMenuFlags bare() {
    TabContextMenuFlags flags;
    flags.canClose = false;
    return flags;
}

TEST(TabMenuItems, CompositionFollowsWhatTheOwnerOffers) {
    struct Case {
        const char* name;
        std::function<void(TabContextMenuFlags&)> set;
        std::vector<std::string> titles;
    };
    // The expected lists also fix the separators: one stands between two groups that both have
    // items, and none at the start or end. Pin and save together with copy give "Unpin", "Remove
    // from Saved", "-", "Copy URL", while reload alone gives no "-".
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, {}},
        {"close alone", [](auto& f) { f.canClose = true; }, {"Close"}},
        {"close alone, another title", [](auto& f) { f.canClose = true; f.closeMenuTitle = "Close Window"; }, {"Close Window"}},
        {"reload alone: no separator", [](auto& f) { f.offers.reload = true; }, {"Reload", "Reload and>"}},
        {"playing, not muted", [](auto& f) { f.offers.toggleMute = true; f.isPlayingSound = true; }, {"Mute Tab"}},
        {"silent but muted", [](auto& f) { f.offers.toggleMute = true; f.isMuted = true; }, {"Unmute Tab"}},
        {"silent, unmuted", [](auto& f) { f.offers.toggleMute = true; }, {}},
        {"picture in picture needs its title and its action", [](auto& f) { f.offers.pictureInPicture = true; }, {}},
        {"pin and save are their own group",
         [](auto& f) { f.offers.togglePin = f.offers.saveLink = f.offers.copyURL = true; f.isPinnedTab = true; f.isSavedLink = true; },
         {"Unpin", "Remove from Saved", "-", "Copy URL"}},
        {"unloaded with timers: cancel items, no unload",
         [](auto& f) { f.offers.scheduleOpen = f.offers.unload = true; f.hasTimer = true; f.isUnloaded = true; },
         {"Auto Open>", "Cancel Auto Open", "-", "Cancel Scheduled Unload"}},
        {"move needs its flag", [](auto& f) { f.offers.moveToNewWindow = true; }, {}},
        {"pinned site without a tab",
         [](auto& f) { f.offers.openInNewTab = f.offers.scheduleOpen = f.offers.togglePin = true; f.isPinnedTab = true; f.canClose = true; },
         {"Unpin", "-", "Open in New Tab", "Auto Open>", "-", "Remove"}},
        {"close group in order",
         [](auto& f) {
             // The flags say what is possible and the offers what the owner can carry out. The
             // last case sets the below and others flags again without their offers and expects
             // nothing.
             f.canClose = f.canDeleteBelow = f.canCloseOthers = f.canCloseBelow = true;
             f.offers.deleteBelow = f.offers.closeOthers = f.offers.closeBelow = f.offers.closeAll = true;
             f.closeFollowingTitle = "Close Tabs to the Right";
         },
         {"Close", "Delete Items Below", "Close Other Tabs", "Close Tabs to the Right", "Close All Tabs"}},
        {"flags without offers show nothing",
         [](auto& f) { f.canDeleteBelow = f.canCloseOthers = f.canCloseBelow = f.canMoveToNewWindow = f.hasTimer = true; }, {}},
    };
    for (const auto& c : cases) {
        // Fresh flags for each case keep the settings of earlier ones out.
        auto flags = bare();
        c.set(flags);
        EXPECT_EQ(titles(tabContextMenuEntries(flags)), c.titles) << c.name;
    }
}

TEST(TabMenuItems, APlayingScheduledPinnedTab) {
    auto facts = loadedTab(0, 3);
    facts.isPinned = true;
    facts.isPlayingAudio = true;
    facts.hasUnloadSchedule = true;
    // 75.4 seconds left at menu time is one minute and 15.4 seconds, shown as 1:15 without the
    // fraction.
    facts.mediaProgress = MediaProgress{75.4, 300, kMenuNow};
    facts.hasPictureInPictureObserver = true;
    facts.hasVideo = true;
    const auto entries = tabContextMenuEntries(makeTabContextMenuFlags(facts, kMenuNow));
    // With a schedule set, the cancel item joins Unload and its submenu instead of replacing them.
    // Being pinned changes Close to Remove, but the other closing items keep their titles.
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"Reload", "Reload and>", "-", "Enter Picture in Picture", "Mute Tab", "-", "Unpin",
                                                         "-", "Copy URL", "Duplicate Tab", "Move Tab to New Window", "Make an App", "-",
                                                         "Unload", "Unload after>", "Cancel Scheduled Unload", "-", "Remove",
                                                         "Close Other Tabs", "Close Tabs Below", "Close All Tabs"}));
    // Stops the test here if the submenu is absent, since the next line dereferences the result.
    ASSERT_TRUE(find(entries, "Unload after"));
    EXPECT_EQ(titles(find(entries, "Unload after")->children),
              (std::vector<std::string>{"1 Minute", "5 Minutes", "10 Minutes", "20 Minutes", "30 Minutes", "1 Hour", "2 Hours",
                                        "End of Video/Audio (1:15 left)", "At a Specific Time…", "-", "Close Tab After Unloading"}));
    // Shortcuts shown: reload, clear cache, picture in picture; a pinned tab's close has none.
    EXPECT_EQ(find(entries, "Reload")->commandID, "reloadURL");
    EXPECT_EQ(find(entries, "Clear Cache")->commandID, "clearCacheAndReload");
    EXPECT_EQ(find(entries, "Enter Picture in Picture")->commandID, "togglePictureInPicture");
    EXPECT_EQ(find(entries, "Remove")->commandID, "");
    // The same tab without its pin shows Close again, this time with the shortcut.
    facts.isPinned = false;
    // The menu is a temporary that lives until the end of this statement, so the pointer from find
    // must be used within it.
    EXPECT_EQ(find(tabContextMenuEntries(makeTabContextMenuFlags(facts, kMenuNow)), "Close")->commandID, "closeCurrentTab");
    auto notATab = makeTabContextMenuFlags(facts, kMenuNow);
    // Only the key differs from the flags that gave Close its shortcut, which shows that the
    // "tab:" prefix decides it.
    notATab.representedKey = "pin:4F1A";
    EXPECT_EQ(find(tabContextMenuEntries(notATab), "Close")->commandID, "");
}

TEST(TabMenuItems, TheOpenScheduleOffersPresetsAndATimeOnly) {
    auto flags = bare();
    flags.offers.scheduleOpen = true;
    // Sound is playing, yet the expected items have no "End of Video/Audio": that choice belongs
    // to unloading and not to opening.
    flags.isPlayingSound = true;
    const auto entries = tabContextMenuEntries(flags);
    // Must hold before entries[0] is read; an empty menu would make that access invalid.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(titles(entries[0].children), (std::vector<std::string>{"1 Minute", "5 Minutes", "10 Minutes", "20 Minutes", "30 Minutes",
                                                                     "1 Hour", "2 Hours", "At a Specific Time…"}));
    // The titles are shared with the unload submenu, so the action is what tells an opening time
    // from an unloading time.
    for (const auto& child : entries[0].children) EXPECT_EQ(child.action, "scheduleOpen");
}

TEST(TabMenuItems, ScheduleItemsDecodeToRequests) {
    auto facts = loadedTab(0, 1);
    // No media progress is set, so the sound item has its plain title and can be looked up by it
    // below.
    facts.isPlayingAudio = true;
    facts.hasUnloadSchedule = true;
    const auto entries = tabContextMenuEntries(makeTabContextMenuFlags(facts, kMenuNow));
    using R = SidebarScheduleRequest;
    // The durations are in seconds: "5 Minutes" is 300 and "2 Hours" is 7200. The sound, the
    // specific time and the cancel item have requests of their own without a duration.
    const std::vector<std::pair<std::string, R>> chosen = {
        {"1 Minute", R::after(60)},       {"5 Minutes", R::after(300)},   {"10 Minutes", R::after(600)},
        {"20 Minutes", R::after(1200)},   {"30 Minutes", R::after(1800)}, {"1 Hour", R::after(3600)},
        {"2 Hours", R::after(7200)},      {"End of Video/Audio", R::whenSoundEnds()},
        {"At a Specific Time…", R::atTime()}, {"Cancel Scheduled Unload", R::cancel()},
    };
    // Goes the way a choice in the menu goes: the title finds the entry, and its tag alone gives
    // back the request. The target must include the tag as well as the tab ID, or the chosen time
    // would be lost.
    for (const auto& [title, request] : chosen) {
        const auto* entry = find(entries, title);
        ASSERT_TRUE(entry) << title;
        EXPECT_EQ(entry->action, "scheduleUnload") << title;
        EXPECT_EQ(entry->target, TabMenuEntry::Target::tabIDAndTag) << title;
        EXPECT_EQ(scheduleRequestForTag(entry->tag), std::optional<R>(request)) << title;
    }
    // Tags that stand for no item give no request instead of falling back to a preset. Being
    // negative is not what rules them out, since -2 is in use.
    for (int tag : {-1, 7, -5, 100}) EXPECT_FALSE(scheduleRequestForTag(tag)) << tag;
}

}  // namespace
}  // namespace quenmar
