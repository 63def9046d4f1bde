#pragma once
// What the window controller asks of the arrangement that shows its tabs (a sidebar beside the page, or
// a strip above it), and what the arrangement reports back. The toolkit side adds the views; everything
// here is state pushed into the chrome.
#include <optional>
#include <set>
#include <string>

#include "workspace/WorkspacePresentation.h"

namespace quenmar {

struct LayoutSize {
    double width = 0, height = 0;
    bool operator==(const LayoutSize&) const = default;
};

// What changed since the presentation shown before. Unless the rows themselves changed (a tab came,
// went or moved, the pins changed), only the rows of updatedIDs need drawing anew.
struct PresentationChange {
    bool rowsChanged = true;
    bool selectionChanged = false;
    std::set<std::string> updatedIDs;

    static PresentationChange everything() { return {}; }
    bool isEmpty() const { return !rowsChanged && !selectionChanged && updatedIDs.empty(); }
    void merge(const PresentationChange& other) {
        rowsChanged = rowsChanged || other.rowsChanged;
        selectionChanged = selectionChanged || other.selectionChanged;
        updatedIDs.insert(other.updatedIDs.begin(), other.updatedIDs.end());
    }
};

// The user's gestures in the arrangement. Ids are tab ids; an id that matches no tab does nothing.
class WorkspaceLayoutActions {
public:
    virtual ~WorkspaceLayoutActions() = default;
    virtual void selectTab(const std::string& id) = 0;
    // A click on the tab already selected (an unloaded tab loads again).
    virtual void reselectTab(const std::string& id) = 0;
    // A pinned tab's close deletes its pin.
    virtual void closeTab(const std::string& id) = 0;
    virtual void newTab() = 0;
    // index: a position in the whole list.
    virtual void reorderTab(const std::string& id, long index) = 0;
    // row: a position among the tabs without a pinned site (a sidebar lists pinned tabs apart).
    virtual void reorderSidebarTab(const std::string& id, std::size_t row) = 0;
    virtual void moveTabToNewWindow(const std::string& id) = 0;
    virtual void duplicateTab(const std::string& id) = 0;
    // The tabs were shown or hidden, whoever asked.
    virtual void tabsVisibilityChanged(bool visible) = 0;
    // The extensions button: shows or hides the list of installed extensions.
    virtual void showExtensions() = 0;
};

class WorkspaceLayout {
public:
    virtual ~WorkspaceLayout() = default;

    virtual bool areTabsVisible() const = 0;
    virtual void setTabsVisible(bool visible) = 0;
    // A complete presentation; the arrangement shows it whole.
    virtual void apply(const WorkspacePresentation& presentation) = 0;
    // A complete presentation with what changed since the last one, so that an arrangement can redraw
    // only the rows that changed. The plain form redraws everything.
    virtual void update(const WorkspacePresentation& presentation, const PresentationChange&) { apply(presentation); }
    // The last presentation given.
    virtual const WorkspacePresentation& presentation() const = 0;
    virtual void updateWindowState(bool isFullScreen, bool isTransitioning, bool isBorderTransparent) = 0;
    virtual LayoutSize windowContentSize(LayoutSize pageSize) const = 0;
    virtual void setShowsTabShortcutHints(bool shows) = 0;
    virtual void setLoading(bool isLoading) = 0;
    virtual void updateDownloads(bool hasDownloads, int activeCount, std::optional<double> progress, bool hasUnviewed) = 0;
    virtual void setReadyUpdateVersion(const std::optional<std::string>& version) = 0;
    virtual void resetHover() = 0;
};

}  // namespace quenmar
