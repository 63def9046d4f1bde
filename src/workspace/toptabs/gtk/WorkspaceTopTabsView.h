#pragma once
// The strip along the top of a window in the top-tabs arrangement: back, forward, saved, downloads and
// update buttons, one item per tab that fits, "More Tabs" listing the rest, the new-tab button and the
// extensions button. Tabs can be dragged to new places. It never changes a model: every action leaves
// through a callback.
#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "workspace/WorkspacePresentation.h"
#include "workspace/toptabs/TopTabReorderSlides.h"
#include "workspace/toptabs/TopTabReordering.h"
#include "workspace/toptabs/TopTabStripLayout.h"
#include "workspace/sidebar/gtk/SidebarDownloadButton.h"
#include "workspace/toptabs/gtk/TopTabItem.h"

namespace quenmar {

class WorkspaceTopTabsView : public Gtk::Widget {
public:
    using TabAction = std::function<void(const std::string&)>;

    WorkspaceTopTabsView();
    ~WorkspaceTopTabsView() override;

    void updateTopTabs(const std::vector<WorkspaceTabSummary>& tabs, const std::string& selectedID);
    void setShowsTabShortcutHints(bool shows);
    void setClosesTabsAfterUnload(bool closes) { closesTabsAfterUnload_ = closes; }
    void endReordering(bool commit);
    void updateDownloadsButton(bool isVisible, int activeCount, std::optional<double> progress, bool highlighted);
    void setUpdateVersion(const std::optional<std::string>& version);
    // Back, forward and new-tab tooltips with their current shortcuts; the tab badges.
    void updateShortcutTooltips();

    // The window's own buttons when they lie under the strip (the window chrome's): the toolbar starts
    // after them and the strip lets their presses through. Null: the fixed frame a title bar would have.
    void setWindowButtons(Gtk::Widget* buttons);
    // In full screen and its transition the buttons move: keep to the fixed frame meanwhile.
    void setUsesStableToolbarGeometry(bool stable);
    // The site icon of a tab's visible item, in the strip; nothing when the tab is hidden.
    std::optional<Gdk::Rectangle> iconFrame(const std::string& id);

    // The first tab, in tab order, that does not fit; nothing while every tab shows.
    std::optional<std::string> firstHiddenTabID() const;
    // The tab a new tab goes before so that it takes the last visible place; nothing: append.
    std::optional<std::string> newTabInsertionID() const;

    TabAction onSelect, onClose, onTogglePin, onShowVolume, onToggleCamera, onToggleMicrophone, onTogglePictureInPicture,
        onReselect, onShowAddress;
    std::function<void(const std::string&, int)> onReorderTab;
    std::function<Glib::RefPtr<Gio::MenuModel>(const std::string&)> onMenuForTab;
    // The menu of the strip's own surface (not a tab, not a button); nothing shows none.
    std::function<Glib::RefPtr<Gio::MenuModel>()> onMenuForEmptySpace;
    std::function<void()> onNewTab, onGoBack, onGoForward, onShowDownloads, onShowSaved, onInstallUpdate, onShowExtensions;

    // For the window and its tests.
    TopTabItem* itemFor(const std::string& id);
    const std::vector<std::string>& visibleTabIDs() const { return layout_.visibleTabIDs; }
    Gtk::Button& overflowButton() { return overflow_; }
    Gtk::Button& newTabButton() { return newTab_; }
    SidebarDownloadButton& downloadsButton() { return downloads_; }
    Gtk::Button& updateButton() { return update_; }
    Gtk::Button& backButton() { return back_; }
    Gtk::Button& savedButton() { return saved_; }
    Gtk::Button& extensionsButton() { return extensions_; }
    Gtk::Popover* overflowList() { return overflowPopover_; }
    Gtk::PopoverMenu* emptySpaceMenu() { return emptySpaceMenu_.menu(); }
    bool isReordering() const { return reorder_.has_value(); }
    const std::vector<bool>& separatorsShown() const { return separatorsShown_; }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;

private:
    Gdk::Rectangle windowButtonsFrame();
    void selectTab(const std::string& id);
    void holdVisibleRun();
    TopTabItem& makeItem(const std::string& id);
    void updateShortcutBadges();
    void pressedOnSurface(Gtk::GestureClick& gesture, int count, double x, double y);
    void updateSeparatorVisibility();
    bool beginReordering(const std::string& id, Point rootPoint);
    void moveReordering(Point rootPoint);
    // The neighbours whose places a move changed slide there; they jump while animations are off.
    void slideToNewPlaces(const std::vector<toptabs::TabReorder::Placement>& before);
    bool animates() const;
    void stopSlides();
    double stripX(Point rootPoint);
    void showOverflowList();

    Gtk::Button back_, forward_, saved_;
    SidebarDownloadButton downloads_;
    Gtk::Button update_, newTab_, overflow_, extensions_;
    std::vector<WorkspaceTabSummary> tabs_;
    std::string selectedID_;
    // The tab the visible run follows for a double click's time after a tab was clicked: selecting it moves
    // the run, which would take the tab from under the second click.
    std::optional<std::string> runFollows_;
    sigc::connection runHold_;
    std::map<std::string, TopTabItem*> items_;
    toptabs::StripLayout layout_;
    std::vector<bool> separatorsShown_;
    bool showsTabShortcutHints_ = false, closesTabsAfterUnload_ = false;
    std::optional<toptabs::TabReorder> reorder_;
    TopTabItem* preview_ = nullptr;
    toptabs::ReorderSlides slides_;
    guint slideTick_ = 0;  // lays the strip out each frame while a slide runs
    Gtk::Popover* overflowPopover_ = nullptr;
    MenuPerOpening emptySpaceMenu_{MenuLook::atPoint("top-tabs-empty-space-menu")};
    Gtk::Widget* windowButtons_ = nullptr;
    bool usesStableToolbarGeometry_ = false;
    ObserverToken shortcutsObservation_;
};

}  // namespace quenmar
