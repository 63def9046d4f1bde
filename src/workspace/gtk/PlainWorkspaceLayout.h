#pragma once
// A plain tab list beside the page: one row per tab (title, close button), a new-tab button and a loading
// indicator. It only shows the presentation it is given and reports clicks through its callbacks.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "workspace/gtk/WorkspaceViewLayout.h"

namespace quenmar {

class PlainWorkspaceLayout final : public WorkspaceViewLayout {
public:
    PlainWorkspaceLayout();

    Gtk::Widget& view() override { return root_; }
    void attach(Gtk::Widget& page) override;
    void detachPage() override;

    bool areTabsVisible() const override { return sidebar_.get_visible(); }
    void setTabsVisible(bool visible) override;
    void apply(const WorkspacePresentation& presentation) override;
    void updateWindowState(bool isFullScreen, bool isTransitioning, bool isBorderTransparent) override;
    LayoutSize windowContentSize(LayoutSize pageSize) const override;
    void setShowsTabShortcutHints(bool) override {}
    void setLoading(bool isLoading) override;
    void updateDownloads(bool, int, std::optional<double>, bool) override {}
    void setReadyUpdateVersion(const std::optional<std::string>&) override {}
    void resetHover() override {}

    const WorkspacePresentation& presentation() const { return presentation_; }

    std::function<void(const std::string& id)> onSelect;
    std::function<void(const std::string& id)> onClose;
    std::function<void()> onNewTab;
    std::function<void(const std::string& id, int index)> onReorderTab;
    std::function<void(const std::string& id)> onMoveTabToNewWindow;
    std::function<void(const std::string& id)> onDuplicateTab;
    std::function<void(const std::string& id)> onReselect;  // a click on the tab already selected
    // The tab list was shown or hidden, by whoever asked.
    std::function<void(bool visible)> onTabsVisibilityChange;

    // Tab context menu: asked for on a right click on a tab's row and shown there.
    std::function<Glib::RefPtr<Gio::MenuModel>(const std::string& id)> onMenuForTab;
    bool showTabMenu(const std::string& id);
    Gtk::PopoverMenu* tabMenu() { return tabMenu_.get(); }
    ~PlainWorkspaceLayout() override;

    static constexpr int kSidebarWidth = 220;

private:
    // Runs the action from the main loop, after the signal being delivered has finished with its widget.
    void deferToIdle(std::function<void()> action);

    Gtk::Box root_{Gtk::Orientation::HORIZONTAL};
    Gtk::Box sidebar_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Spinner spinner_;
    Gtk::Button newTab_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    Gtk::Box pageSlot_{Gtk::Orientation::VERTICAL};
    Gtk::Widget* page_ = nullptr;
    WorkspacePresentation presentation_;
    bool isBorderTransparent_ = false;
    bool isFullScreen_ = false;
    bool applying_ = false;
    std::unique_ptr<Gtk::PopoverMenu> tabMenu_;
    std::deque<sigc::connection> deferred_;  // in the order they run  // parented to the list, which outlives the rows
};

}  // namespace quenmar
