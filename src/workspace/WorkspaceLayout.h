#pragma once
// What the window controller asks of the arrangement that shows its tabs (a sidebar beside the page, or
// a strip above it). The toolkit side adds the views; everything here is state pushed into the chrome.
#include <optional>
#include <string>

#include "workspace/WorkspacePresentation.h"

namespace quenmar {

struct LayoutSize {
    double width = 0, height = 0;
    bool operator==(const LayoutSize&) const = default;
};

class WorkspaceLayout {
public:
    virtual ~WorkspaceLayout() = default;

    virtual bool areTabsVisible() const = 0;
    virtual void setTabsVisible(bool visible) = 0;
    virtual void apply(const WorkspacePresentation& presentation) = 0;
    virtual void updateWindowState(bool isFullScreen, bool isTransitioning, bool isBorderTransparent) = 0;
    virtual LayoutSize windowContentSize(LayoutSize pageSize) const = 0;
    virtual void setShowsTabShortcutHints(bool shows) = 0;
    virtual void setLoading(bool isLoading) = 0;
    virtual void updateDownloads(bool hasDownloads, int activeCount, std::optional<double> progress, bool hasUnviewed) = 0;
    virtual void setReadyUpdateVersion(const std::optional<std::string>& version) = 0;
    virtual void resetHover() = 0;
};

}  // namespace quenmar
