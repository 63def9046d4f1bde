#pragma once
// The one application object: a unique instance for the browser, so that a second launch hands its
// URLs to the running browser; a generated app runs on its own.
#include <gtkmm.h>

#include <array>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/IncomingURL.h"
#include "base/gtk/ApplicationRole.h"
#include "data/BrowserSession.h"
#include "web/gtk/WebViewConfiguration.h"

namespace quenmar {

class BrowserExtensionHost;
class BrowserExtensionRuntime;
class ExtensionEngine;

class AppDelegate;
class StorageNoticeAlerts;
class WorkspaceController;

class QuenmarApplication : public Gtk::Application, public ApplicationRole {
public:
    static Glib::RefPtr<QuenmarApplication> create(bool generatedApp);
    ~QuenmarApplication() override;

    // Addresses from other programs: kept until launching has finished, then opened in order.
    void openURLs(const std::vector<std::string>& urls);
    bool isGeneratedApp() const override { return generatedApp_; }

protected:
    explicit QuenmarApplication(bool generatedApp);
    void on_startup() override;
    void on_activate() override;
    void on_shutdown() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;

private:
    void startExtensionManager();
    // Installed extensions start once the launch's first page is requested; the pages made before their
    // content scripts are in wait for them (contentScriptsHold_).
    void restoreExtensions();
    // Extensions start once the launch's first page has started loading (or after a second at most): the
    // page is requested before their background pages are.
    void restoreExtensionsOnceLoading(WorkspaceController& window);
    void finishLaunching();
    // A generated app's one window, opened at its start address.
    void makeAppWindow();
    // Several addresses at once: the last one is shown, the others open in background tabs.
    void handle(const std::vector<IncomingURL>& urls);
    void open(const Url& url, bool inBackground = false);
    static void openAll(WorkspaceController& window, const std::vector<IncomingURL>& urls);
    std::shared_ptr<WorkspaceController> newWorkspaceWindow(bool isPopup = false,
                                                           std::optional<WebViewConfiguration> initial = std::nullopt);
    std::shared_ptr<WorkspaceController> frontWindow() const;
    // Window requests of the menus and the system: a new window for the mode, the reopen request, and the
    // window that takes outside addresses.
    void openNewWindow();
    std::shared_ptr<WorkspaceController> showNewWorkspaceWindow();
    void reopenWindowForActivation();
    std::vector<std::shared_ptr<WorkspaceController>> workspaceWindowsFrontToBack() const;
    std::shared_ptr<WorkspaceController> urlTarget() const;
    // The launch's first window on screen, its page already requested: it maps one turn later, without waiting
    // for the page (LaunchWindowReveal.h). Its first frame is traced when asked. `afterShown` runs once it is shown.
    void showLaunchWindow(WorkspaceController& controller, std::function<void()> afterShown = nullptr);
    // Session: the saved window in front, rebuilt but not shown yet; nothing when none was saved. The other
    // saved windows follow once it is painted, as many steps per turn of the loop as fit in a short
    // budget (QuenmarApplicationSession.cpp).
    std::shared_ptr<WorkspaceController> restoreFrontWindow();
    void restoreOtherWindowsLater();
    void restoreSteps();
    void cancelRestoreTurn();
    // One step of one window; false once every window is back.
    bool restoreNextStep();
    void finishSessionRestore();
    void reopenLastClosedTab();
    // The launch's own activation leaves the restored windows in their order.
    bool launchActivationSeen_ = false;
    // The first activation or opening made the first windows.
    bool launched_ = false;
    // Saved windows still to rebuild, back-most first, and the front window they must stay behind.
    std::vector<BrowserSessionWindow> windowsToRestore_;
    // The saved window being rebuilt: made, given its tabs, given its surface, shown.
    struct WindowRestore {
        BrowserSessionWindow record;
        std::shared_ptr<WorkspaceController> controller;
        int step = 0;
    };
    std::optional<WindowRestore> windowBeingRestored_;
    // What each step took when it last ran (microseconds): a turn does not begin one that would not fit.
    std::array<gint64, 5> restoreStepCost_{};
    std::weak_ptr<WorkspaceController> restoredFront_;
    // The next turn of the restore: when the loop is idle, or after a short wait at the latest.
    guint restoreTurnIdle_ = 0;
    guint restoreTurnDeadline_ = 0;
    std::shared_ptr<void> sessionSavesHeld_;

    bool generatedApp_;
    IncomingURLQueue incomingURLs_;
    std::vector<unsigned> signalSources_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<StorageNoticeAlerts> storageNoticeAlerts_;
    // Installed extensions are stored, listed and managed; this engine runs none of them.
    // Notifications and idle for the engine's namespaces; declared first so it outlives the engine.
    std::unique_ptr<BrowserExtensionHost> extensionHost_;
    std::unique_ptr<ExtensionEngine> extensionEngine_;
    // The browser's extension runtime (extensionEngine_), none in a single-site app.
    BrowserExtensionRuntime* runtime_ = nullptr;
    bool extensionsRestoreStarted_ = false;
    std::shared_ptr<void> contentScriptsHold_;
};

}  // namespace quenmar
