#pragma once
// Plain values that the tab chrome shows: one snapshot of a window's tabs and pinned sites, rebuilt by
// the window controller after every change. The views never write back into them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/FaviconCache.h"
#include "foundation/Scheduler.h"
#include "foundation/Url.h"

namespace quenmar {

enum class WorkspaceCaptureState { off, on, paused };

using WorkspaceImage = std::shared_ptr<const FaviconIcon>;

struct WorkspaceTabSummary {
    std::string id;
    std::string title;
    std::string detail;
    bool isLoading = false;
    bool isPrivate = false;
    WorkspaceImage favicon;
    std::optional<Url> url;
    bool canGoBack = false;
    bool canGoForward = false;
    bool isPinned = false;
    bool isSaved = false;
    bool isPlayingAudio = false;
    bool isMuted = false;
    double volume = 1.0;
    bool isAdjustingVolume = false;
    bool isInPictureInPicture = false;
    bool canEnterPictureInPicture = false;
    WorkspaceCaptureState cameraCapture = WorkspaceCaptureState::off;
    WorkspaceCaptureState microphoneCapture = WorkspaceCaptureState::off;
    bool isUnloaded = false;
    bool hasUnloadTimer = false;
    std::optional<double> countdown;
    std::optional<double> mediaRemaining;
    std::optional<double> unloadRemaining;
};

struct WorkspacePinSummary {
    std::string id;
    Url url;
    std::string title;
    WorkspaceImage favicon;
    std::optional<double> countdown;
    std::optional<double> openRemaining;
    std::optional<WorkspaceTabSummary> tab;
};

struct WorkspacePresentation {
    std::vector<WorkspaceTabSummary> tabs;
    std::string selectedID;
    std::vector<WorkspacePinSummary> pins;
    bool closesTabsAfterUnload = false;
};

}  // namespace quenmar
