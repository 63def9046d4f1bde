/*
 * Declares the plain records and the two functions that turn them into values the tab chrome
 * shows. The caller gathers a snapshot of its tabs and pins, then passes it by const reference
 * with the current time and, for a whole window, an icon lookup, so neither signature names a
 * window or a clock.
 */
#pragma once
// Turns a window's tabs and pinned sites into the values the tab chrome shows.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/PinnedSites.h"
#include "web/TabSchedules.h"
#include "workspace/PageView.h"
#include "workspace/WorkspacePresentation.h"

namespace quenmar {

// One tab as the presentation reads it.
struct TabPresentationInput {
    std::string id;
    std::string title;
    std::optional<std::string> url;
    std::string address;
    // Not owned and null by default; the page must outlive any use of this record.
    const PageView* page = nullptr;
    WorkspaceImage favicon;
    std::optional<std::string> pinnedSiteID;
    bool isSaved = false;
    bool isPlayingAudio = false;
    bool mutesAudio = false;
    double volume = 1.0;
    bool isInPictureInPicture = false;
    bool canEnterPictureInPicture = false;
    bool isUnloaded = false;
    TabScheduleState schedule;
};

using CachedIconLookup = std::function<WorkspaceImage(const Url&)>;

WorkspaceTabSummary makeTabSummary(const TabPresentationInput& tab, const std::optional<std::string>& volumeTabID, Date now);

struct PresentationInput {
    std::vector<TabPresentationInput> tabs;
    // A plain string, so empty when the caller sets none.
    std::string selectedID;
    std::vector<PinnedSite> pins;
    std::map<std::string, SidebarSchedule> pinOpenSchedules;
    std::optional<std::string> volumeTabID;
    bool closesTabsAfterUnload = false;
};

WorkspacePresentation makePresentation(const PresentationInput& input, const CachedIconLookup& cachedIcon, Date now);

}  // namespace quenmar
