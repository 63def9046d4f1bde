#pragma once
// The sidebar arrangement of a workspace window: the sidebar panel and the page side by side in a split
// view, under the window chrome that draws the ring, holds the window's buttons and the floating controls.
#include <functional>
#include <memory>

#include "foundation/gtk/MenuPerOpening.h"
#include "workspace/chrome/gtk/WorkspaceChromeView.h"
#include "workspace/chrome/gtk/WorkspaceSplitView.h"
#include "workspace/gtk/WorkspaceViewLayout.h"
#include "workspace/sidebar/gtk/SidebarHistoryFeed.h"

namespace quenmar {

class SidebarWorkspaceLayout final : public WorkspaceViewLayout {
public:
    explicit SidebarWorkspaceLayout(std::unique_ptr<SavedLinksList> savedList = nullptr);
    ~SidebarWorkspaceLayout() override;

    Gtk::Widget& view() override { return chrome_; }
    void attach(Gtk::Widget& page) override;
    void detachPage() override;
    void setActions(WorkspaceViewLayoutActions* actions) override { actions_ = actions; }

    bool areTabsVisible() const override { return splitView_.isSidebarVisible(); }
    void setTabsVisible(bool visible) override { splitView_.setSidebarVisible(visible); }
    void apply(const WorkspacePresentation& presentation) override;
    const WorkspacePresentation& presentation() const override { return presentation_; }
    void updateWindowState(bool isFullScreen, bool isTransitioning, bool isBorderTransparent) override;
    LayoutSize windowContentSize(LayoutSize pageSize) const override;
    void setShowsTabShortcutHints(bool shows) override;
    void setLoading(bool isLoading) override;
    void updateDownloads(bool hasDownloads, int activeCount, std::optional<double> progress, bool hasUnviewed) override;
    void setReadyUpdateVersion(const std::optional<std::string>& version) override;
    void resetHover() override { chrome_.resetHover(); }

    bool hasOwnMenuButton() const override { return true; }
    std::optional<WorkspaceAnchor> menuAnchor() const override;
    void setWorkspaceMenuOpen(bool open) override { chrome_.setMenuOpen(open); }
    std::optional<WorkspaceAnchor> downloadsAnchor() const override;
    std::optional<WorkspaceAnchor> downloadFlightTarget() const override;
    std::optional<WorkspaceAnchor> extensionsAnchor() const override;
    std::optional<WorkspaceAnchor> iconAnchor(const std::string& tabID) const override;
    // The saved link's icon, else the Saved heading; the sidebar button while the sidebar is hidden.
    std::optional<WorkspaceAnchor> savedLinkIconAnchor(const std::string& linkID) const override;
    bool showTabMenu(const std::string& id) override;
    Gtk::PopoverMenu* tabMenu() override { return tabMenu_.menu(); }
    bool hasTabSearch() const override { return true; }
    void focusTabSearch() override;

    WorkspaceSidebarView& panel() { return splitView_.sidebar(); }
    WorkspaceSplitView& splitView() { return splitView_; }
    std::optional<double> sidebarWidth() const override { return splitView_.sidebarWidth(); }
    void setSidebarWidth(double width) override { splitView_.setSidebarWidth(width); }
    WorkspaceChromeView& chrome() { return chrome_; }
    // Called when the sidebar has been hidden, by a call or by a drag.
    std::function<void()> onSidebarHidden;

private:
    void sidebarVisibilityChanged(bool visible);
    std::optional<WorkspaceAnchor> sidebarButtonAnchor() const;

    WorkspaceChromeView chrome_;
    WorkspaceSplitView splitView_;
    WorkspacePresentation presentation_;
    WorkspaceViewLayoutActions* actions_ = nullptr;
    MenuPerOpening tabMenu_{{.name = "workspace-tab-menu", .quietsTooltips = true}};
    std::unique_ptr<SidebarHistoryFeed> historyFeed_;
};

}  // namespace quenmar
