#pragma once
// The floating panel over the page that lists a window's tabs while the tabs are hidden and the primary
// modifier is held: the sidebar's rows and cells on a glass plate, each row with its select-tab digit.
// It holds copies of the summaries only; picking and closing leave through the closures.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workspace/WorkspacePresentation.h"
#include "workspace/sidebar/gtk/SidebarSectionList.h"

namespace quenmar {

class WorkspaceTabSwitcherView : public Gtk::Widget {
public:
    WorkspaceTabSwitcherView();
    ~WorkspaceTabSwitcherView() override;

    std::function<void(const std::string& tabID)> onSelect, onClose;

    // Same tabs in the same order refresh the rows in place; a new selection scrolls into view.
    void update(const std::vector<WorkspaceTabSummary>& tabs, const std::optional<std::string>& selectedID);
    std::optional<int> shortcutNumberForTab(std::size_t row) const;

    const std::vector<WorkspaceTabSummary>& tabs() const { return tabs_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    SidebarSectionList& table() { return table_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::optional<int> selectedRow() const;

    std::vector<WorkspaceTabSummary> tabs_;
    std::optional<std::string> selectedID_;
    SidebarSectionList table_{40, "Tabs"};
    bool updating_ = false;
};

}  // namespace quenmar
