#pragma once
// The top-tabs arrangement of a workspace window: the strip of top tabs along the window's top edge, the
// page below it inside the window chrome, which draws the ring, holds the window's buttons and the
// floating controls shown while the strip is hidden.
#include <memory>
#include <string>

#include "workspace/chrome/gtk/WorkspaceChromeView.h"
#include "workspace/gtk/WorkspaceViewLayout.h"
#include "workspace/toptabs/gtk/WorkspaceTopTabsView.h"

namespace quenmar {

class SavedLinksPopover;

class WorkspaceTopTabsLayout final : public WorkspaceViewLayout {
public:
    WorkspaceTopTabsLayout();
    ~WorkspaceTopTabsLayout() override;

    Gtk::Widget& view() override;
    void attach(Gtk::Widget& page) override;
    void detachPage() override;
    // Without actions the strip offers no close button and no tab drag: nobody would carry them out.
    void setActions(WorkspaceViewLayoutActions* actions) override;

    bool areTabsVisible() const override { return tabsVisible_; }
    void setTabsVisible(bool visible) override;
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
    std::optional<WorkspaceAnchor> downloadFlightTarget() const override { return downloadsAnchor(); }
    std::optional<WorkspaceAnchor> extensionsAnchor() const override;
    std::optional<WorkspaceAnchor> iconAnchor(const std::string& tabID) const override;
    // Where a newly saved page flies to: the strip's saved button, the floating menu while the strip is hidden.
    std::optional<WorkspaceAnchor> savedLinkIconAnchor(const std::string& linkID) const override;
    std::optional<std::string> firstHiddenTabID() const override;
    bool showTabMenu(const std::string& id) override;
    Gtk::PopoverMenu* tabMenu() override;
    bool showsTabsInColumn() const override { return false; }

    // The saved links below the strip's saved button, or closes them when they show; nothing while the
    // strip is hidden.
    void toggleSavedLinks();

    WorkspaceTopTabsView& tabStrip() { return strip_; }
    WorkspaceChromeView& chrome() { return chrome_; }
    Gtk::Widget* page() const { return page_.get(); }
    SavedLinksPopover* savedLinks() { return savedLinks_.get(); }

private:
    void report(void (WorkspaceLayoutActions::*action)(const std::string&), const std::string& id);

    WorkspaceChromeView chrome_;
    WorkspaceTopTabsView strip_;
    std::unique_ptr<Gtk::Overlay> view_;
    WeakWidget page_;
    bool tabsVisible_ = true;
    WorkspacePresentation presentation_;
    WorkspaceViewLayoutActions* actions_ = nullptr;
    std::string menuTabID_;
    std::unique_ptr<SavedLinksPopover> savedLinks_;  // made when first shown; hangs from the strip's button
};

}  // namespace quenmar
