#pragma once
// A workspace window as a single-site app's window: the app's name and item, the window buttons floating
// over the page in place of the title bar, the app's editor, the frame the app keeps in its settings,
// and the offline copy of its entry page.
#include <gtkmm.h>

#include <functional>
#include <string>

#include "data/QMItem.h"
#include "foundation/Scheduler.h"
#include "foundation/WeakReference.h"
#include "workspace/gtk/AppOfflineCopy.h"
#include "workspace/gtk/WindowFrameMemory.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class AppWindowMode {
public:
    // content: the page area the window buttons float over.
    AppWindowMode(WorkspaceWindowContext& window, WindowFrameMemory& frame, Gtk::Overlay& content);
    AppWindowMode(const AppWindowMode&) = delete;
    AppWindowMode& operator=(const AppWindowMode&) = delete;

    // The app's bundle folder name; empty outside app windows.
    const std::string& name() const { return name_; }
    // Takes the app's identity, chrome and stored frame. cornerControls: the floating workspace controls,
    // which share the corner with the window buttons.
    void configure(const QMItemRef& item, const std::string& name, Gtk::ApplicationWindow& shown, Gtk::Widget& cornerControls);
    // The item of the page the app window shows; null outside app windows.
    QMItemRef item() const;
    void edit();
    // The editor saved the app: a new address is opened in the window (the window's part, set by it).
    std::function<void(const QMItemRef&)> addressChanged;

    // Applies the app's stored "window.frame".
    void restoreFrame();
    void saveFrame();

    AppOfflineCopy& offlineCopy() { return offlineCopy_; }
    const AppOfflineCopy& offlineCopy() const { return offlineCopy_; }
    void pageDidFinish(WorkspaceTab& tab) { offlineCopy_.loadFinished(tab, offlineWindow()); }
    // True when the copy stands in for the error view of the failed load.
    bool showOfflineCopy(WorkspaceTab& tab, const PageLoadError& error) { return offlineCopy_.showCopy(tab, offlineWindow(), error); }

private:
    void makeCornerControls(Gtk::ApplicationWindow& shown, Gtk::Widget& cornerControls);
    void itemDidChange(const QMItemRef& item);
    AppOfflineCopy::Window offlineWindow() const { return {window_.isAppWindow(), window_.isPopupWindow(), name_}; }

    WorkspaceWindowContext& window_;
    WindowFrameMemory& frame_;
    Gtk::Overlay& content_;
    std::string name_;
    Gtk::Widget* windowButtons_ = nullptr;
    ScheduledTask frameSave_{MainLoopScheduler::shared()};
    AppOfflineCopy offlineCopy_{[this](const std::string& id) { return window_.tab(id); }};
    WeakAnchor<AppWindowMode> anchor_{this};
};

}  // namespace quenmar
