// Which workspace window the application's window requests use, and the new windows they make.
#include <algorithm>

#include "base/LaunchMode.h"
#include "base/gtk/QMWindow.h"
#include "app/gtk/QuenmarApplication.h"
#include "data/AppStorage.h"
#include "data/SystemService.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {

// The application's windows from front to back first, then the open list in its order.
std::vector<std::shared_ptr<WorkspaceController>> QuenmarApplication::workspaceWindowsFrontToBack() const {
    const auto open = workspace_windows::open();
    std::vector<std::shared_ptr<WorkspaceController>> ordered;
    auto add = [&ordered](const std::shared_ptr<WorkspaceController>& controller) {
        if (std::find(ordered.begin(), ordered.end(), controller) == ordered.end()) ordered.push_back(controller);
    };
    for (const auto* window : get_windows()) {
        for (const auto& controller : open) {
            if (controller->isWindowLoaded() && static_cast<const Gtk::Window*>(&controller->window()) == window) add(controller);
        }
    }
    for (const auto& controller : open) add(controller);
    return ordered;
}

// Outside addresses go to an ordinary browser window, never to an app's or a popup.
std::shared_ptr<WorkspaceController> QuenmarApplication::urlTarget() const {
    for (const auto& controller : workspaceWindowsFrontToBack()) {
        if (!controller->isApp() && !controller->isPopup()) return controller;
    }
    return nullptr;
}

std::shared_ptr<WorkspaceController> QuenmarApplication::showNewWorkspaceWindow() {
    const auto source = urlTarget();
    auto controller = newWorkspaceWindow();
    if (source && source->isWindowLoaded()) {
        // GTK cannot place a window, so only the size follows the window in front; the frame lock is
        // lifted for this one change.
        if (auto* window = dynamic_cast<QMWindow*>(&controller->window())) {
            const bool locked = window->frameLock().isLocked();
            window->frameLock().setLocked(false);
            window->setFrameSize(source->window().get_width(), source->window().get_height());
            window->frameLock().setLocked(locked);
        }
        controller->inheritSidebarWidth(source.get());
    }
    controller->showWindow();
    // A new window starts at its quick-open panel.
    controller->window().activate_action("win.openURL");
    return controller;
}

void QuenmarApplication::openNewWindow() {
    if (generatedApp_) {
        const auto name = currentBundleFolderName().value_or("");
        // An app whose manifest is gone gets an ordinary browser window.
        if (isPlainFolderName(name) && SystemService::loadApp(name)) {
            makeAppWindow();
            return;
        }
    }
    showNewWorkspaceWindow();
}

void QuenmarApplication::reopenWindowForActivation() {
    for (const auto& workspace : workspace_windows::open()) {
        workspace->showWindow();
        return;
    }
    if (generatedApp_) makeAppWindow();
    else showNewWorkspaceWindow();
}

}  // namespace quenmar
