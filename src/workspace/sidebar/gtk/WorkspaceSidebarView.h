#pragma once
// The left panel of a workspace window in the sidebar arrangement: a floating toolbar, the Pinned, Tabs,
// Saved and History sections and a floating search row. It owns no model; its owner pushes summaries in
// and every user action leaves through a closure.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workspace/WorkspacePresentation.h"
#include "workspace/sidebar/SidebarSectionLayout.h"
#include "workspace/sidebar/gtk/SavedLinksList.h"
#include "workspace/sidebar/gtk/SidebarSectionList.h"

namespace quenmar {

class WorkspaceSidebarView : public Gtk::Widget {
public:
    // Without a saved-links list the Saved section stays empty.
    explicit WorkspaceSidebarView(std::unique_ptr<SavedLinksList> savedList = nullptr);
    ~WorkspaceSidebarView() override;

    // Written by the owner, then applyPins() and applyTabs().
    std::vector<WorkspacePinSummary> allPins;
    std::vector<WorkspaceTabSummary> allTabs;
    std::optional<std::string> selectedTabID;
    bool showsTabShortcutHints = false;
    bool usesStableToolbarGeometry = false;
    void applyPins();
    void applyTabs();
    // The visits the History section lists while searching.
    void setHistoryRows(std::vector<SidebarListRow> rows);

    std::function<void(const std::string& tabID)> onSelect, onClose, onReselect, onShowAddress, onTogglePin;
    std::function<void(const std::string& pinID)> onOpenPinned, onUnpin;
    std::function<void()> onNewTab, onGoBack, onGoForward, onToggleSidebar, onShowDownloads, onShowExtensions,
        onSearchChange;
    std::function<void(std::optional<int> days)> onClearHistory;
    // The title-bar action for a double click in the band along the top.
    std::function<void(Gtk::Window&)> performTitleBarDoubleClick;

    bool isSearching() const { return isSearching_; }
    SavedLinksList& savedList() { return *savedList_; }
    SidebarSectionList& tabsList() { return tabs_; }
    SidebarSectionList& pinnedList() { return pinned_; }
    SidebarSectionList& historyList() { return history_; }
    Gtk::Label& savedHeading() { return savedHeading_; }
    SidebarScrollView& savedScrollView() { return savedScroll_; }
    Gtk::Label& historyHeading() { return historyHeading_; }
    Gtk::Widget& searchBar() { return searchBar_; }
    Gtk::SearchEntry& searchField() { return searchField_; }
    Gtk::Widget& extensionsButton() { return *extensionsButton_; }
    Gtk::Button& downloadsButton() { return *downloadsButton_; }
    Gtk::Widget& newFolderButton() { return *newFolderButton_; }
    Gtk::Widget& clearHistoryButton() { return clearHistoryButton_; }
    Gtk::Button& backButton() { return *backButton_; }
    Gtk::Button& forwardButton() { return *forwardButton_; }
    // The layout last applied, y upwards in the panel.
    const sidebar::SectionLayout& sectionLayout() const { return layout_; }
    // The site icon of a tab's row in the panel's coordinates; nothing when not visible.
    std::optional<Gdk::Rectangle> iconFrame(const std::string& tabID);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    bool isTitleBandPoint(double x, double y);
    void buildToolbar();
    void buildClearMenu();
    void wireLists();
    sidebar::SectionCounts counts() const;
    void place(Gtk::Widget& widget, const Rect& frame, bool shown);
    void applyInsets();
    void updateHeadingHover(std::optional<std::pair<double, double>> pointer);
    void syncSelectedTab();
    std::optional<int> shortcutNumberOf(const std::string& tabID) const;

    std::unique_ptr<SavedLinksList> savedList_;
    SidebarSectionList pinned_{44, "Pinned"}, tabs_{40, "Tabs"}, history_{44, "History"};
    SidebarScrollView savedScroll_;
    Gtk::Label savedHeading_, historyHeading_;
    Gtk::Button* newFolderButton_ = nullptr;
    Gtk::MenuButton clearHistoryButton_;
    Gtk::Button *sidebarToggleButton_ = nullptr, *newButton_ = nullptr, *updateButton_ = nullptr,
                *downloadsButton_ = nullptr, *backButton_ = nullptr, *forwardButton_ = nullptr,
                *extensionsButton_ = nullptr;
    Gtk::Box searchBar_, extensionsGlass_;
    Gtk::SearchEntry searchField_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;

    std::vector<WorkspacePinSummary> pins_;
    std::vector<WorkspaceTabSummary> tabs_list_;
    bool isSearching_ = false;
    bool revealsSelectedRow_ = false;
    sidebar::SectionLayout layout_;
    sidebar::HeadingHover hover_;
    sigc::connection insetsIdle_;
};

}  // namespace quenmar
