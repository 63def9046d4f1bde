#pragma once
// A plain tab list beside the page: one row per tab (title, close button), a new-tab button and a loading
// indicator. It only shows the presentation it is given and reports gestures to its actions.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/gtk/MenuPerOpening.h"
#include "foundation/gtk/PopoverHost.h"
#include "workspace/gtk/WorkspaceViewLayout.h"

namespace quenmar {

class PlainWorkspaceLayout final : public WorkspaceViewLayout {
public:
    PlainWorkspaceLayout();

    Gtk::Widget& view() override { return root_; }
    void attach(Gtk::Widget& page) override;
    void detachPage() override;

    void setActions(WorkspaceViewLayoutActions* actions) override { actions_ = actions; }

    bool areTabsVisible() const override { return sidebar_.get_visible(); }
    void setTabsVisible(bool visible) override;
    void apply(const WorkspacePresentation& presentation) override;
    // Rows whose tab changed are updated in place; the others stay as they are.
    void update(const WorkspacePresentation& presentation, const PresentationChange& change) override;
    const WorkspacePresentation& presentation() const override { return presentation_; }
    void updateWindowState(bool isFullScreen, bool isTransitioning, bool isBorderTransparent) override;
    LayoutSize windowContentSize(LayoutSize pageSize) const override;
    void setShowsTabShortcutHints(bool) override {}
    void setLoading(bool isLoading) override;
    void updateDownloads(bool, int, std::optional<double>, bool) override {}
    void setReadyUpdateVersion(const std::optional<std::string>&) override {}
    void resetHover() override {}

    // The plain list has no downloads button of its own.
    std::optional<WorkspaceAnchor> downloadsAnchor() const override { return std::nullopt; }
    std::optional<WorkspaceAnchor> downloadFlightTarget() const override { return std::nullopt; }
    std::optional<WorkspaceAnchor> iconAnchor(const std::string& tabID) const override;
    std::optional<WorkspaceAnchor> extensionsAnchor() const override;

    // Tab context menu: asked for on a right click on a tab's row and shown there.
    bool showTabMenu(const std::string& id) override;
    Gtk::PopoverMenu* tabMenu() override { return tabMenu_.menu(); }
    ~PlainWorkspaceLayout() override;

    static constexpr int kSidebarWidth = 220;

private:
    // A tab's row, kept by tab id and changed in place: a new title touches its label only.
    struct Row {
        std::string id;
        Gtk::ListBoxRow* row = nullptr;
        Gtk::Box* box = nullptr;
        Gtk::Image* favicon = nullptr;
        WorkspaceImage faviconShown;
        Gtk::Image* pin = nullptr;
        Gtk::Label* title = nullptr;
        Gtk::Label* countdown = nullptr;
    };
    Row makeRow(const WorkspaceTabSummary& tab);
    void fillRow(Row& row, const WorkspaceTabSummary& tab);
    // Rows of tabs gone are removed and rows of new tabs made; the rest stay where they are.
    void placeRows();
    void selectShownRow();
    // Runs the action from the main loop, after the signal being delivered has finished with its widget.
    void deferToIdle(std::function<void()> action);
    int pageMargin() const;

    Gtk::Box root_{Gtk::Orientation::HORIZONTAL};
    Gtk::Box sidebar_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Spinner spinner_;
    Gtk::Button newTab_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    PopoverHost listHost_{list_};  // the rows and the tab menu
    Gtk::Button extensionsButton_;
    Gtk::Box pageSlot_{Gtk::Orientation::VERTICAL};
    Gtk::Widget* page_ = nullptr;
    WorkspacePresentation presentation_;
    bool isBorderTransparent_ = false;
    bool isFullScreen_ = false;
    std::vector<Row> rows_;  // one per presentation tab, in order
    WorkspaceViewLayoutActions* actions_ = nullptr;
    bool applying_ = false;
    MenuPerOpening tabMenu_{{.name = "workspace-tab-menu"}};
    std::deque<sigc::connection> deferred_;  // in the order they run
};

}  // namespace quenmar
