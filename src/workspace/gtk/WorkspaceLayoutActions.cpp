/*
 * Turns the gestures reported by a tab arrangement into calls on the workspace controller. The
 * arrangement knows just the abstract actions interface; the one implementation here looks up its
 * weak reference at each call and passes the gesture to the controller or to the part of it in
 * charge, such as pins, schedules or media. Once the controller has gone, gestures do nothing and
 * menu requests return null. Tabs are named by id, so that no tab pointer is kept between calls.
 */
#include "workspace/gtk/WorkspaceLayoutActions.h"

#include "foundation/Localization.h"
#include "workspace/WorkspaceRules.h"
#include "workspace/gtk/WorkspaceController.h"
#include "workspace/gtk/WindowSizeMenu.h"

namespace quenmar {
namespace {

// The arrangement's gestures, each run only while the window lives.
class LayoutActions final : public WorkspaceViewLayoutActions {
public:
    explicit LayoutActions(WeakRef<WorkspaceController> window) : window_(std::move(window)) {}

    void selectTab(const std::string& id) override {
        // The id may belong to a tab that has closed since the gesture began, so an unknown one is
        // ignored.
        if (auto* c = window_.get())
            if (auto* tab = c->tab(id)) c->selectTab(*tab);
    }
    void reselectTab(const std::string& id) override {
        if (auto* c = window_.get()) c->schedules().showUnloadedTab(id);
    }
    void closeTab(const std::string& id) override {
        if (auto* c = window_.get()) c->pins().closeTabOrDeletePin(id);
    }
    void newTab() override {
        if (auto* c = window_.get()) c->newBrowserTab(false);
    }
    void reorderTab(const std::string& id, long index) override {
        if (auto* c = window_.get()) c->moveTab(id, index);
    }
    void reorderSidebarTab(const std::string& id, std::size_t row) override {
        // A sidebar row is not itself a tab index, so it is converted against the current slots
        // before the move.
        if (auto* c = window_.get()) c->moveTab(id, static_cast<long>(sidebarReorderIndex(row, c->tabList().slots())));
    }
    void moveTabToNewWindow(const std::string& id) override {
        if (auto* c = window_.get()) c->moveTabToNewWindow(id);
    }
    void duplicateTab(const std::string& id) override {
        if (auto* c = window_.get()) c->duplicateTab(id);
    }
    // Menus show whether the tabs are shown, whichever way they were shown or hidden.
    void tabsVisibilityChanged(bool visible) override {
        if (auto* c = window_.get()) {
            c->setActionState("showTabs", visible);
            c->windowMenu().updateTabsToggleTitle();
        }
    }
    void showExtensions() override {
        if (auto* c = window_.get()) c->toggleExtensionsPopover();
    }
    Glib::RefPtr<Gio::MenuModel> menuForTab(const std::string& id) override {
        auto* c = window_.get();
        return c ? c->tabMenus().makeContextMenu(id) : nullptr;
    }
    // Empty space offers where the tabs go; windows without that choice offer nothing.
    Glib::RefPtr<Gio::MenuModel> menuForEmptySpace() override {
        auto* c = window_.get();
        // A null model stands for no menu, so the lost window and the window without a placement
        // choice share one answer.
        if (!c || c->isApp() || c->isPopup() || PinnedTabs::inGeneratedApp()) return nullptr;
        auto menu = Gio::Menu::create();
        menu->append_submenu(QM_TR("Tab Placement", "Workspace interface"), makeTabPlacementMenu());
        return menu;
    }
    void scheduleUnload(const std::string& tabID, const SidebarScheduleRequest& request) override {
        if (auto* c = window_.get()) c->schedules().scheduleUnload(tabID, request);
    }
    void scheduleOpen(const std::string& pinID, const SidebarScheduleRequest& request) override {
        if (auto* c = window_.get()) c->schedules().scheduleOpen(pinID, request);
    }
    void changeVolume(const std::string& tabID, double volume, bool isTracking) override {
        if (auto* c = window_.get()) c->media().setVolume(volume, tabID, isTracking);
    }
    void endVolumeAdjustment(const std::string& tabID) override {
        if (auto* c = window_.get()) c->media().endVolumeAdjustment(tabID);
    }
    void openInNewTab(const Url& url) override {
        // App windows ignore links sent this way.
        if (auto* c = window_.get(); c && !c->isApp()) c->openInNewTab(url);
    }
    void open(const Url& url) override {
        if (auto* c = window_.get(); c && !c->isApp()) c->open(url.str(), true);
    }
    void editAddress(const std::string& tabID) override {
        auto* c = window_.get();
        auto* tab = c && !c->isApp() ? c->tab(tabID) : nullptr;
        if (!tab) return;
        // The action below carries no tab id, so the tab to edit has to be the selected one before
        // it runs.
        if (tab != c->selectedTab()) c->selectTab(*tab);
        c->window().activate_action("win.openURL");
    }

private:
    // Weak because the controller owns this object through its layout actions: a strong reference
    // back would keep both alive for good.
    WeakRef<WorkspaceController> window_;
};

}  // namespace

// Returns the interface type, so that callers depend on the header alone and the class stays
// private here.
std::unique_ptr<WorkspaceViewLayoutActions> makeWorkspaceLayoutActions(WeakRef<WorkspaceController> window) {
    return std::make_unique<LayoutActions>(std::move(window));
}

}  // namespace quenmar
