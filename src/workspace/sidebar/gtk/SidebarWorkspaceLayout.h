#pragma once
// The sidebar arrangement of a workspace window: the sidebar panel at the left, the page beside it.
#include <memory>

#include "workspace/gtk/WorkspaceViewLayout.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"

namespace quenmar {

class SidebarWorkspaceLayout final : public WorkspaceViewLayout {
public:
    explicit SidebarWorkspaceLayout(std::unique_ptr<SavedLinksList> savedList = nullptr);
    ~SidebarWorkspaceLayout() override;

    static constexpr int kSidebarWidth = 280;

    Gtk::Widget& view() override { return root_; }
    void attach(Gtk::Widget& page) override;
    void detachPage() override;
    void setActions(WorkspaceViewLayoutActions* actions) override { actions_ = actions; }

    bool areTabsVisible() const override { return panel_.get_visible(); }
    void setTabsVisible(bool visible) override;
    void apply(const WorkspacePresentation& presentation) override;
    const WorkspacePresentation& presentation() const override { return presentation_; }
    void updateWindowState(bool isFullScreen, bool isTransitioning, bool isBorderTransparent) override;
    LayoutSize windowContentSize(LayoutSize pageSize) const override;
    void setShowsTabShortcutHints(bool shows) override;
    void setLoading(bool) override {}
    void updateDownloads(bool, int, std::optional<double>, bool) override {}
    void setReadyUpdateVersion(const std::optional<std::string>&) override {}
    void resetHover() override {}

    std::optional<WorkspaceAnchor> downloadsAnchor() const override { return std::nullopt; }
    std::optional<WorkspaceAnchor> downloadFlightTarget() const override { return std::nullopt; }
    std::optional<WorkspaceAnchor> extensionsAnchor() const override;
    std::optional<WorkspaceAnchor> iconAnchor(const std::string& tabID) const override;
    bool showTabMenu(const std::string& id) override;
    Gtk::PopoverMenu* tabMenu() override { return tabMenu_.get(); }

    WorkspaceSidebarView& panel() { return panel_; }

private:
    Gtk::Box root_{Gtk::Orientation::HORIZONTAL};
    WorkspaceSidebarView panel_;
    Gtk::Box pageSlot_{Gtk::Orientation::VERTICAL};
    Gtk::Widget* page_ = nullptr;
    WorkspacePresentation presentation_;
    WorkspaceViewLayoutActions* actions_ = nullptr;
    std::unique_ptr<Gtk::PopoverMenu> tabMenu_;
    bool isFullScreen_ = false, isBorderTransparent_ = false;
};

}  // namespace quenmar
