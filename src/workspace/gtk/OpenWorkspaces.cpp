/*
 * Finds the open workspace windows and acts on them for the rest of the program. A Membership puts
 * its controller's bare pointer into one static list, and open() matches that list against the
 * registered window controllers to give owning pointers. The search for the frontmost window
 * builds on open(), while the recently closed list's adapter also looks controllers up in the
 * static list directly.
 */
#include "workspace/gtk/OpenWorkspaces.h"

#include <algorithm>

#include "workspace/gtk/WorkspaceController.h"

namespace quenmar::workspace_windows {
namespace {

std::vector<WorkspaceController*>& liveControllers() {
    static std::vector<WorkspaceController*> controllers;
    return controllers;
}

// The controller the recently closed list knows as this workspace, while it lives.
WorkspaceController* controllerOf(const RecentlyClosedWorkspace& workspace) {
    // Each controller is converted to its workspace base before the addresses are compared, as a
    // base part may lie at another address than the whole object. A workspace no longer listed
    // gives null, which the callers check.
    for (auto* controller : liveControllers())
        if (static_cast<const RecentlyClosedWorkspace*>(controller) == &workspace) return controller;
    return nullptr;
}

class OpenWorkspaceWindows final : public RecentlyClosedWindows {
public:
    std::vector<std::shared_ptr<RecentlyClosedWorkspace>> openWorkspaces() override {
        std::vector<std::shared_ptr<RecentlyClosedWorkspace>> result;
        for (auto& controller : open()) result.push_back(controller);
        return result;
    }
    // One entry per tab in tab order, so tabs sharing a session repeat it; a workspace that is
    // gone gives an empty list.
    std::vector<const void*> dataStoresOfTabs(const RecentlyClosedWorkspace& workspace) override {
        std::vector<const void*> stores;
        if (const auto* controller = controllerOf(workspace))
            for (const auto& tab : controller->tabs()) stores.push_back(tab->session());
        return stores;
    }
    std::shared_ptr<RecentlyClosedWorkspace> frontmostBrowserWindow() override { return workspace_windows::frontmostBrowserWindow(); }
    std::shared_ptr<RecentlyClosedWorkspace> makeNewBrowserWindow() override { return workspace_windows::makeNewBrowserWindow(); }
    void reopenClosedTab(RecentlyClosedWorkspace& target, const RecentlyClosedTab& tab, bool inSameWindow) override {
        if (auto* controller = controllerOf(target)) controller->recentlyClosed().reopenClosedTab(tab, inSameWindow);
    }
    void restoreWindow(RecentlyClosedWorkspace& target, const RecentlyClosedWindow& window) override {
        if (auto* controller = controllerOf(target)) controller->session().restoreWindow(window.record, window.interactionStates);
        SessionSaves::request();
    }
    void bringForward(RecentlyClosedWorkspace& target) override {
        if (auto* controller = controllerOf(target)) {
            controller->window().unminimize();
            controller->showWindow();
        }
    }
    void beep() override {
        if (auto* display = gdk_display_get_default()) gdk_display_beep(display);
    }
};

}  // namespace

Membership::Membership(WorkspaceController& controller) : controller_(controller) { liveControllers().push_back(&controller); }

// The list holds bare pointers, so the entry has to go with the membership or later searches would
// reach a dead controller.
Membership::~Membership() { std::erase(liveControllers(), &controller_); }

// The outer loop sets the order. Each result shares ownership of the registered window controller
// while pointing to its workspace, so holding it keeps that controller alive. Live workspaces that
// are not registered are left out.
std::vector<std::shared_ptr<WorkspaceController>> open() {
    std::vector<std::shared_ptr<WorkspaceController>> result;
    for (const auto& controller : QMWindowController::openWindowControllers())
        for (auto* workspace : liveControllers())
            if (static_cast<QMWindowController*>(workspace) == controller.get()) result.emplace_back(controller, workspace);
    return result;
}

// Three windows last activated at 5, 9 and 7 give the order 1, 2, 0. Without a GTK application the
// result is empty, and a window not yet loaded is skipped before its widget is asked for.
std::vector<std::size_t> frontToBack(const std::vector<std::shared_ptr<WorkspaceController>>& windows) {
    std::vector<std::size_t> order;
    auto* application = g_application_get_default();
    if (!application || !GTK_IS_APPLICATION(application)) return order;
    // The application lists its windows most recently focused first, but puts a window never focused
    // (one restored behind the front one) at the head of the list when it is added: ordered by when each
    // was last focused, keeping the application's order among those never focused.
    for (GList* item = gtk_application_get_windows(GTK_APPLICATION(application)); item; item = item->next)
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windows[i]->isWindowLoaded() && windows[i]->window().gobj() == static_cast<GtkApplicationWindow*>(item->data)) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return windows[a]->lastActivatedAt() > windows[b]->lastActivatedAt(); });
    return order;
}

std::shared_ptr<WorkspaceController> frontmostBrowserWindow() {
    const auto windows = open();
    std::vector<std::shared_ptr<WorkspaceController>> candidates;
    for (auto index : frontToBack(windows)) candidates.push_back(windows[index]);
    // The whole list follows as a fallback for windows that frontToBack() leaves out. Windows
    // named twice make no difference, as the first match is returned.
    candidates.insert(candidates.end(), windows.begin(), windows.end());
    for (const auto& candidate : candidates)
        if (!candidate->isApp() && !candidate->isPopup()) return candidate;
    return nullptr;
}

std::shared_ptr<WorkspaceController> makeNewBrowserWindow() {
    // A factory replaces the whole sequence below: its window is neither registered nor shown
    // here.
    if (WorkspaceController::browserWindowFactory) return WorkspaceController::browserWindowFactory();
    auto controller = WorkspaceController::create();
    controller->registerAsOpen();
    controller->showWindow();
    return controller;
}

RecentlyClosedWindows& recentlyClosedWindows() {
    static OpenWorkspaceWindows windows;
    return windows;
}

void saveAppWindowFrames() {
    for (const auto& controller : open()) controller->appMode().saveFrame();
}

}  // namespace quenmar::workspace_windows
