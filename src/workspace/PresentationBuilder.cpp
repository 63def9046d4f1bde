/*
 * Gathers tab state, pins and schedules into the plain values the interface shows.
 * makePresentation first summarises the tabs in order, noting which one bears each pin, and then
 * builds the pins, each with a copy of its tab's summary or, lacking a tab, a cached icon. The
 * tabs must come first because the pins read from the finished summaries. A single now is passed
 * throughout, so all countdowns refer to the same moment.
 */
#include "workspace/PresentationBuilder.h"

#include <algorithm>

namespace quenmar {

WorkspaceTabSummary makeTabSummary(const TabPresentationInput& tab, const std::optional<std::string>& volumeTabID, Date now) {
    WorkspaceTabSummary summary;
    summary.id = tab.id;
    summary.title = tab.title;
    summary.detail = tab.url ? *tab.url : tab.address;
    // A tab without a page view keeps the summary's default values for these fields.
    if (tab.page) {
        summary.isLoading = tab.page->isLoading();
        summary.isPrivate = !tab.page->isPersistent();
        summary.canGoBack = tab.page->canGoBack();
        summary.canGoForward = tab.page->canGoForward();
        summary.cameraCapture = tab.page->cameraCapture();
        summary.microphoneCapture = tab.page->microphoneCapture();
    }
    summary.favicon = tab.favicon;
    // The parsed address can be missing while detail still shows the raw text.
    if (tab.url) summary.url = Url::parse(*tab.url);
    summary.isPinned = tab.pinnedSiteID.has_value();
    summary.isSaved = tab.url && tab.isSaved;
    summary.isPlayingAudio = tab.isPlayingAudio;
    // Silence counts as muted even when the mute flag is off. The negated comparison also catches
    // NaN, which volume <= 0 would miss.
    summary.isMuted = tab.mutesAudio || !(tab.volume > 0);
    summary.volume = tab.volume;
    summary.isAdjustingVolume = volumeTabID && *volumeTabID == tab.id;
    summary.isInPictureInPicture = tab.isInPictureInPicture;
    summary.canEnterPictureInPicture = tab.canEnterPictureInPicture;
    summary.isUnloaded = tab.isUnloaded;
    const auto schedule = summarizeTabSchedule(tab.schedule, now);
    summary.hasUnloadTimer = schedule.hasUnloadTimer;
    summary.countdown = schedule.countdown;
    summary.mediaRemaining = schedule.mediaRemaining;
    summary.unloadRemaining = schedule.unloadRemaining;
    return summary;
}

WorkspacePresentation makePresentation(const PresentationInput& input, const CachedIconLookup& cachedIcon, Date now) {
    WorkspacePresentation presentation;
    presentation.selectedID = input.selectedID;
    presentation.closesTabsAfterUnload = input.closesTabsAfterUnload;
    std::map<std::string, std::size_t> summaryByPin;
    for (const auto& tab : input.tabs) {
        presentation.tabs.push_back(makeTabSummary(tab, input.volumeTabID, now));
        // An index is kept rather than a pointer, since a later push_back may move the summaries.
        if (tab.pinnedSiteID) summaryByPin.emplace(*tab.pinnedSiteID, presentation.tabs.size() - 1);  // first wins
    }
    for (const auto& pin : input.pins) {
        WorkspacePinSummary summary{pin.id, pin.url, pin.title, nullptr, std::nullopt, std::nullopt, std::nullopt};
        auto tab = summaryByPin.find(pin.id);
        // The icon lookup is tried only for a pin without a tab, and only when a lookup function
        // was supplied.
        if (tab != summaryByPin.end()) summary.tab = presentation.tabs[tab->second];
        else if (cachedIcon) summary.favicon = cachedIcon(pin.url);
        auto schedule = input.pinOpenSchedules.find(pin.id);
        // A pin without an entry passes an empty schedule, so both cases take their values from
        // the same function.
        const auto scheduled = summarizePinSchedule(
            schedule == input.pinOpenSchedules.end() ? std::nullopt : std::optional<SidebarSchedule>(schedule->second), now);
        summary.countdown = scheduled.countdown;
        summary.openRemaining = scheduled.openRemaining;
        presentation.pins.push_back(std::move(summary));
    }
    return presentation;
}

}  // namespace quenmar
