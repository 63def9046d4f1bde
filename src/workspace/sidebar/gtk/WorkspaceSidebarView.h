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

#include "foundation/NotificationCenter.h"
#include "foundation/gtk/MenuPerOpening.h"
#include "workspace/WorkspacePresentation.h"
#include "workspace/sidebar/SidebarSectionLayout.h"
#include "web/TabSchedules.h"
#include "open/gtk/SavedLinksList.h"
#include "workspace/sidebar/gtk/SidebarHistorySection.h"
#include "workspace/sidebar/gtk/SidebarRowDragAndDrop.h"
#include "workspace/sidebar/gtk/SidebarDownloadButton.h"
#include "workspace/sidebar/gtk/SidebarSectionList.h"

namespace quenmar {

class WorkspaceSidebarView : public Gtk::Widget, public SidebarHistoryActions {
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
    // The window's own buttons, laid out before the panel by their owner; the toolbar starts right of them.
    void setWindowButtons(Gtk::Widget* buttons) {
        windowButtons_ = buttons;
        queue_allocate();
    }
    // Both list what the search lets through.
    void applyPins();
    void applyTabs();
    // The window's recent visits, newest first; listed grouped by day and site while searching.
    void applyHistory(std::vector<sidebar::WorkspaceRecentSummary> visits, Date now);
    // The same, grouped beforehand (off the main thread for a long history).
    void applyHistory(SidebarHistoryRows rows);
    void updateDownloadsButton(bool isVisible, int activeCount, std::optional<double> progress, bool highlighted);
    void setUpdateVersion(const std::optional<std::string>& version);
    // The toolbar's tooltips and the rows' Ctrl+digits, after a change of the shortcuts or the hints.
    void updateShortcutTooltips();

    std::function<void(const std::string& tabID)> onSelect, onClose, onReselect, onShowAddress, onTogglePin;
    std::function<void(const std::string& pinID)> onOpenPinned, onUnpin;
    std::function<void()> onNewTab, onGoBack, onGoForward, onToggleSidebar, onShowDownloads, onShowExtensions,
        onSearchChange;
    std::function<void(std::optional<int> days)> onClearHistory;
    // A dragged row was dropped: its id and the index it is to have.
    std::function<void(const std::string& id, int index)> onReorderTab, onReorderPin;
    // A tab-selection shortcut matched; the number of the shortcut (1...9).
    std::function<void(int number)> onSelectTabNumber;
    // The menu of empty space in a list or in the panel; nothing for none.
    std::function<Glib::RefPtr<Gio::MenuModel>()> onMenuForEmptySpace;
    std::function<void()> onInstallUpdate, onCloseAll, onToggleCloseAfterUnload;
    std::function<void(const std::string& tabID)> onShowVolume, onHideVolume, onToggleMute, onToggleCamera,
        onToggleMicrophone, onTogglePictureInPicture, onCloseOtherTabs, onCloseTabsBelow, onMoveTabToNewWindow,
        onUnloadTab, onReloadTab, onClearCacheAndReloadTab, onClearAllAndReloadTab, onDuplicateTab, onMakeAppFromTab,
        onToggleSaved;
    std::function<void(const std::string& tabID, double volume, bool isTracking)> onChangeVolume;
    std::function<void(const std::string& tabID, const SidebarScheduleRequest&)> onScheduleUnload;
    std::function<void(const std::string& pinID, const SidebarScheduleRequest&)> onScheduleOpen;
    // The window-wide choice of closing tabs once they are unloaded, as last presented.
    bool closesTabsAfterUnload = false;
    // The title-bar action for a double click in the band along the top.
    std::function<void(Gtk::Window&)> performTitleBarDoubleClick;

    bool isSearching() const { return isSearching_; }
    const sidebar::SearchMatcher& search() const { return search_; }
    // Every open tab in Ctrl+digit order, whatever the search.
    const std::vector<WorkspaceTabSummary>& orderedTabs() const { return orderedTabs_; }
    SidebarHistorySection& historySection() { return *historySection_; }
    SidebarRowDragAndDrop& tabDragAndDrop() { return *tabDrag_; }
    SidebarRowDragAndDrop& pinDragAndDrop() { return *pinDrag_; }
    Gtk::Button& newButton() { return *newButton_; }
    Gtk::Button& sidebarToggleButton() { return *sidebarToggleButton_; }
    SavedLinksList& savedList() { return *savedList_; }
    SidebarSectionList& tabsList() { return tabs_; }
    SidebarSectionList& pinnedList() { return pinned_; }
    SidebarSectionList& historyList() { return history_; }
    Gtk::Label& savedHeading() { return savedHeading_; }
    SidebarScrollView& savedScrollView() { return savedScroll_; }
    Gtk::Label& historyHeading() { return historyHeading_; }
    // Says that a search matched nothing, in place of the empty lists.
    Gtk::Label& noResultsLabel() { return noResults_; }
    Gtk::Widget& searchBar() { return searchBar_; }
    Gtk::SearchEntry& searchField() { return searchField_; }
    Gtk::Widget& extensionsButton() { return *extensionsButton_; }
    Gtk::Widget& newFolderButton() { return *newFolderButton_; }
    Gtk::Widget& clearHistoryButton() { return clearHistoryButton_; }
    Gtk::Button& backButton() { return *backButton_; }
    Gtk::Button& forwardButton() { return *forwardButton_; }
    SidebarDownloadButton& downloadsButton() { return *downloadsButton_; }
    Gtk::Button& updateButton() { return *updateButton_; }
    // The downloads button shows while there are downloads; the ring while some are active.
    void setDownloads(bool shown, std::optional<double> progress);
    // The update button shows while an update is offered; the tooltip names it.
    void setUpdateOffer(const std::optional<std::string>& tooltip);
    // Handles a key press the way the panel's key equivalents do (tab selection, Back, Forward).
    bool handleKeyPress(guint keyval, Gdk::ModifierType state);
    // The menu of the latest opening until it has gone after closing.
    Gtk::PopoverMenu* panelMenu() { return panelMenu_.menu(); }
    bool isHoveringSavedHeading() const { return hover_.overSaved; }
    bool isHoveringHistoryHeading() const { return hover_.overHistory; }
    // The layout last applied, y upwards in the panel.
    const sidebar::SectionLayout& sectionLayout() const { return layout_; }
    // The site icon of a tab's row in the panel's coordinates; nothing when not visible.
    std::optional<Gdk::Rectangle> iconFrame(const std::string& tabID);
    // A saved link's icon in the panel's coordinates, the Saved heading when the link has no visible row,
    // nothing while the Saved section is hidden.
    std::optional<Gdk::Rectangle> savedLinkIconFrame(const std::string& linkID);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    bool isTitleBandPoint(double x, double y);
    void buildToolbar();
    void buildClearMenu();
    void wireLists();
    // Before a menu only what has a callback now is offered; otherwise each closure looks when called.
    void wireTabCell(SidebarTabCell& cell, const WorkspaceTabSummary& tab, bool forMenu = false);
    // A pinned site without an open tab.
    void wirePinCell(SidebarTabCell& cell, const WorkspacePinSummary& pin, bool forMenu = false);
    void installInteractions();
    const WorkspaceTabSummary* tabForKey(const std::string& key) const;
    const WorkspacePinSummary* pinForKey(const std::string& key) const;
    // The tab or pin cell whose menu a secondary click at the point opens, if any, wired for that menu.
    SidebarTabCell* menuCellAt(double x, double y);
    // The menu of the panel itself at the point (the Saved heading's strip, empty space), if any.
    Glib::RefPtr<Gio::MenuModel> panelMenuAt(double x, double y);
    bool showCellMenu(double x, double y);
    bool showPanelMenu(double x, double y);
    sidebar::SectionCounts counts() const;
    void place(Gtk::Widget& widget, const Rect& frame, bool shown);
    void applyInsets();
    void updateHeadingHover(std::optional<std::pair<double, double>> pointer);
    void syncSelectedTab();
    void searchChanged();
    void wireDragAndDrop();
    std::optional<int> shortcutNumberOf(const std::string& tabID) const;

    std::unique_ptr<SavedLinksList> savedList_;
    SidebarSectionList pinned_{44, "Pinned"}, tabs_{40, "Tabs"}, history_{44, "History"};
    SidebarScrollView savedScroll_;
    Gtk::Label savedHeading_, historyHeading_, noResults_;
    Gtk::Button* newFolderButton_ = nullptr;
    Gtk::MenuButton clearHistoryButton_;
    Gtk::Button *sidebarToggleButton_ = nullptr, *newButton_ = nullptr, *updateButton_ = nullptr,
                *backButton_ = nullptr, *forwardButton_ = nullptr, *extensionsButton_ = nullptr;
    SidebarDownloadButton* downloadsButton_ = nullptr;
    MenuPerOpening panelMenu_{MenuLook::atPoint("sidebar-panel-menu")};
    Gtk::Box searchBar_, extensionsGlass_;
    Gtk::SearchEntry searchField_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;

    std::vector<WorkspacePinSummary> pins_;
    std::vector<WorkspaceTabSummary> tabs_list_;
    std::vector<WorkspaceTabSummary> orderedTabs_;
    sidebar::SearchMatcher search_;
    std::unique_ptr<SidebarHistorySection> historySection_;
    std::unique_ptr<SidebarRowDragAndDrop> tabDrag_, pinDrag_;
    ObserverToken shortcutsObservation_;
    bool isSearching_ = false;
    bool revealsSelectedRow_ = false;
    sidebar::SectionLayout layout_;
    sidebar::HeadingHover hover_;
    // The insets of the last layout, applied before its frame paints.
    sigc::connection insetsPending_;
    Gtk::Widget* windowButtons_ = nullptr;  // not owned
};

}  // namespace quenmar
