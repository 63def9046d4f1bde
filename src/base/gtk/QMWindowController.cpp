/*
 * Makes a controller's window on first demand, connects its signals, and holds a process-wide list
 * whose shared pointers keep open controllers alive. A call to window() leads to loadWindow(),
 * which runs makeWindow(), setupWindow() and appearanceDidChange() in that order. Closing takes
 * the controller off the list, which may drop its last owner, so a task holding a reference is
 * posted first and the object lives until that task is released.
 */
#include "base/gtk/QMWindowController.h"

#include <algorithm>

#include "foundation/Scheduler.h"

namespace quenmar {

// The window's handlers capture a bare this, and window_ is destroyed only after this body, so
// they are cut first.
QMWindowController::~QMWindowController() {
    for (auto& connection : connections_) connection.disconnect();
}

std::vector<std::shared_ptr<QMWindowController>>& QMWindowController::openWindowControllers() {
    static std::vector<std::shared_ptr<QMWindowController>> controllers;
    return controllers;
}

// Uses shared_from_this(), so the controller must already be owned by a shared_ptr.
void QMWindowController::registerAsOpen() {
    removeFromOpenWindowControllers();
    openWindowControllers().push_back(shared_from_this());
}

void QMWindowController::removeFromOpenWindowControllers() {
    auto& list = openWindowControllers();
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& controller) { return controller.get() == this; }), list.end());
}

// Gives null while makeWindow() runs; from setupWindow() on, window_ is set and can be used.
Gtk::Window* QMWindowController::window() {
    if (!commonInited_ && !isCreatingWindow_) loadWindow();
    return window_.get();
}

void QMWindowController::loadWindow() {
    if (commonInited_ || isCreatingWindow_) return;
    isCreatingWindow_ = true;
    window_ = makeWindow();
    if (window_) {
        connections_.push_back(window_->signal_close_request().connect(
            [this] {
                // The window is inside its own signal: release the controller on the next turn of the loop.
                MainLoopScheduler::shared().post([self = shared_from_this()] {});
                // The signal stops the close when a handler returns true, hence the negation.
                return !windowShouldClose();
            },
            false));
        connections_.push_back(window_->property_is_active().signal_changed().connect([this] {
            if (window_->is_active()) lastActivatedAt_ = g_get_monotonic_time();
        }));
    }
    // Set even when makeWindow() gave null, so loading is not tried a second time.
    commonInited_ = true;
    setupWindow();
    if (window_) appearanceDidChange();
    isCreatingWindow_ = false;
}

void QMWindowController::setupWindow() {
    if (!window_) return;
    auto settings = Gtk::Settings::get_default();
    if (!settings) return;
    std::weak_ptr<QMWindowController> weak = weak_from_this();
    auto changed = [weak] {
        if (auto controller = weak.lock()) controller->appearanceDidChange();
    };
    connections_.push_back(settings->property_gtk_application_prefer_dark_theme().signal_changed().connect(changed));
    connections_.push_back(settings->property_gtk_theme_name().signal_changed().connect(changed));
}

void QMWindowController::showWindow() {
    if (auto* shown = window()) shown->present();
}

void QMWindowController::close() {
    MainLoopScheduler::shared().post([self = shared_from_this()] {});
    removeFromOpenWindowControllers();
    // Hiding emits no close request, so windowShouldClose() is not asked on this path.
    if (window_) window_->hide();
}

bool QMWindowController::windowShouldClose() {
    removeFromOpenWindowControllers();
    return true;
}

}  // namespace quenmar
