#include "app/gtk/QuenmarApplication.h"

#include "extensions/BrowserExtensions.h"
#include "extensions/ExtensionEngine.h"
#include "extensions/engine/api/gtk/SystemExtensionHost.h"
#include "extensions/engine/api/gtk/ExtensionApiModules.h"
#include "extensions/engine/api/gtk/ExtensionEngineApis.h"
#include "extensions/engine/gtk/WebExtensionEngine.h"
#include "extensions/runtime/BrowserExtensionRuntime.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <utility>

#include "app/gtk/AppIcon.h"
#include "base/gtk/AppearanceMonitor.h"
#include "app/gtk/GtkDialogs.h"
#include "app/gtk/StorageNoticeAlerts.h"
#include "app/gtk/LaunchWindowReveal.h"
#include "app/gtk/AppDelegate.h"
#include "app/gtk/BrowserForwarding.h"
#include "data/AppStorage.h"
#include "data/RecentlyClosed.h"
#include "data/StoreWriter.h"
#include "data/SystemService.h"
#include "foundation/gtk/SoupHttpClient.h"
#include "extensions/runtime/NativeMessagingWorker.h"
#include "base/LaunchMode.h"
#include "foundation/BuildInfo.h"
#include "foundation/GObjectPtr.h"
#include "foundation/LaunchTrace.h"
#include "foundation/Localization.h"
#include "foundation/MainLoopStallLog.h"
#include "foundation/Scheduler.h"
#include "foundation/SequencedWorker.h"
#include "web/DocumentGate.h"
#include "web/gtk/DownloadsBridge.h"
#include "web/gtk/MessageDialogs.h"
#include "workspace/gtk/TabMenus.h"
#include "workspace/gtk/WorkspaceController.h"
#include "workspace/gtk/WorkspaceExtensionWindowHost.h"
#include "workspace/gtk/WorkspacePageOpener.h"

namespace quenmar {
namespace {
// The longest the launch's first pages wait for the extensions' content scripts.
constexpr double kContentScriptWaitSeconds = 10;
// The longest the extensions wait for the launch's first page to start loading.
constexpr unsigned kPageStartWaitMilliseconds = 1000;

gboolean quitOnSignal(gpointer application) {
    static_cast<QuenmarApplication*>(application)->quit();
    return G_SOURCE_CONTINUE;
}

// The launch trace's "first-frame": the first frame the window's surface has painted, not its mapping;
// with the size it was painted at, which the launch bench sets beside its yardstick's.
void afterFirstPaint(GdkFrameClock* clock, gpointer window) {
    traceLaunchEvent("first-frame");
    auto* widget = static_cast<GtkWidget*>(window);
    traceLaunchEvent("size-" + std::to_string(gtk_widget_get_width(widget)) + "x" + std::to_string(gtk_widget_get_height(widget)));
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(afterFirstPaint), window);
}

void watchFirstPaint(GtkWidget* window) {
    // The renderer that draws the window, which the launch bench sets beside its yardstick's.
    if (GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window))) traceLaunchEvent(std::string("renderer-") + G_OBJECT_TYPE_NAME(renderer));
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window)) g_signal_connect(clock, "after-paint", G_CALLBACK(afterFirstPaint), window);
}

void traceFirstPaint(Gtk::Window& window) {
    auto* widget = GTK_WIDGET(window.gobj());
    if (gtk_widget_get_mapped(widget)) traceLaunchEvent("window-mapped");
    else g_signal_connect(widget, "map", G_CALLBACK(+[](GtkWidget* mapped, gpointer) {
        traceLaunchEvent("window-mapped");
        g_signal_handlers_disconnect_matched(mapped, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, reinterpret_cast<gpointer>(traceLaunchEvent));
    }), reinterpret_cast<gpointer>(&traceLaunchEvent));
    if (gtk_widget_get_realized(widget)) {
        watchFirstPaint(widget);
        return;
    }
    // The frame clock comes with the surface.
    g_signal_connect(widget, "realize", G_CALLBACK(+[](GtkWidget* realized, gpointer) {
        g_signal_handlers_disconnect_matched(realized, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, reinterpret_cast<gpointer>(afterFirstPaint));
        watchFirstPaint(realized);
    }), reinterpret_cast<gpointer>(afterFirstPaint));
}

}  // namespace

Glib::RefPtr<QuenmarApplication> QuenmarApplication::create(bool generatedApp) {
    return Glib::make_refptr_for_instance<QuenmarApplication>(new QuenmarApplication(generatedApp));
}

QuenmarApplication::QuenmarApplication(bool generatedApp)
    : Gtk::Application(build::kBundleIdentifier,
                       generatedApp ? Gio::Application::Flags::HANDLES_OPEN | Gio::Application::Flags::NON_UNIQUE
                                    : Gio::Application::Flags::HANDLES_OPEN),
      generatedApp_(generatedApp) {}

QuenmarApplication::~QuenmarApplication() {
    for (auto source : signalSources_) g_source_remove(source);
    cancelRestoreTurn();
}

void QuenmarApplication::on_startup() {
    Gtk::Application::on_startup();
    startMainLoopStallLog();
    GtkDialogs::install();
    // Pages also ask with a check box and for sign-in credentials.
    MessageDialogs::install();
    storageNoticeAlerts_ = std::make_unique<StorageNoticeAlerts>(*this);
    SoupHttpClient::installShared();
    // The lower layers reach the workspace's windows through these.
    ExtensionWindowHost::install(std::make_unique<WorkspaceExtensionWindowHost>());
    BrowserPageOpener::install(std::make_unique<WorkspacePageOpener>());
    startExtensionManager();
    // The theme colours exist as CSS before the first window draws.
    AppearanceMonitor::shared();
    startFollowingDownloads();
    // Termination by the system goes through the normal quit path.
    signalSources_.push_back(g_unix_signal_add(SIGTERM, quitOnSignal, this));
    signalSources_.push_back(g_unix_signal_add(SIGINT, quitOnSignal, this));
    // The shared data folder holds history, session and pins; make it before anything writes there.
    (void)SystemService::dataDirectory("Data");
    delegate_ = std::make_unique<AppDelegate>(*this, generatedApp_,
                                              AppDelegate::Hooks{[this] { openNewWindow(); },
                                                                 [this] {
                                                                     // The workspace in front closes its tab; any other window closes.
                                                                     auto* key = get_active_window();
                                                                     if (!key) return;
                                                                     for (const auto& workspace : workspaceWindowsFrontToBack()) {
                                                                         if (workspace->isWindowLoaded() && static_cast<Gtk::Window*>(&workspace->window()) == key) {
                                                                             workspace->closeSelectedTab();
                                                                             return;
                                                                         }
                                                                     }
                                                                     key->close();
                                                                 },
                                                                 [this](const std::string& url) {
                                                                     if (auto parsed = Url::parse(url)) open(*parsed);
                                                                 },
                                                                 // Recently closed tabs and windows.
                                                                 [this] { reopenLastClosedTab(); },
                                                                 [] {
                                                                     auto state = RecentlyClosed::shared().validateReopenItem(
                                                                         workspace_windows::recentlyClosedWindows());
                                                                     return std::pair{state.title, state.enabled};
                                                                 },
                                                                 [this]() -> QMItemRef {
                                                                     for (const auto& workspace : workspaceWindowsFrontToBack())
                                                                         if (workspace->isWindowLoaded() && workspace->selectedTab())
                                                                             return TabMenus::appItemForTab(*workspace->selectedTab());
                                                                     return nullptr;
                                                                 }});
    // Windows made for reopened tabs and windows are ordinary browser windows.
    WorkspaceController::browserWindowFactory = [this] {
        auto controller = newWorkspaceWindow();
        controller->showWindow();
        return controller;
    };
    // A generated app shows its own icon from the start.
    if (generatedApp_) {
        if (const auto& bundle = mainBundle()) applyAppIcon(*this, currentBundleFolderName().value_or(""), bundle->bundlePath);
    }
    // The launch's activation or opening makes the first windows with its addresses; a start that brings
    // neither (registration alone, a service start) makes them on the loop's first turn.
    MainLoopScheduler::shared().post([this] { finishLaunching(); });
}

void QuenmarApplication::startExtensionManager() {
    // Extensions run only in the browser itself; a single-site app keeps the engine that runs nothing.
    WebExtensionEngine* engine = nullptr;
    if (generatedApp_) {
        extensionEngine_ = std::make_unique<NullExtensionEngine>();
    } else {
        extensionHost_ = makeSystemExtensionHost();
        auto made = makeWebExtensionEngine(
            [host = extensionHost_.get()](ExtensionEventSink& events) { return makeExtensionApiModules(events, *host); });
        engine = made.get();
        engine->openURLInBrowser = [this](const std::string& url) {
            if (auto parsed = Url::parse(url)) open(*parsed);
        };
        engine->currentTabPrivacy = [this]() -> std::optional<bool> {
            auto front = frontWindow();
            auto* tab = front ? front->selectedTab() : nullptr;
            if (!tab) return std::nullopt;
            return tab->isPrivate();
        };
        auto runtime = std::make_unique<BrowserExtensionRuntime>(std::move(made), BrowserExtensionRuntime::Options());
        runtime_ = runtime.get();
        engine->setRuntime(runtime_);
        extensionEngine_ = std::move(runtime);
    }
    BrowserExtensions::Options options;
    options.directory = BrowserExtensions::defaultDirectory();
    // A single-site app reads the store but loads and installs nothing.
    options.runtimeEnabled = !generatedApp_;
    options.engine = extensionEngine_.get();
    options.bundledPasswordsPath = BrowserSettings::shared().bundledPasswordsPackage();
    options.bundledPasswordsIdentifier = BrowserSettings::shared().bundledPasswordsIdentifier();
    BrowserExtensions::setShared(std::make_unique<BrowserExtensions>(options));
    if (runtime_) runtime_->setOwner(BrowserExtensions::shared());
    // The launch's first pages wait for the installed extensions' content scripts; their requests do not.
    if (BrowserExtensions::shared()->hasExtensionsToRestore()) {
        contentScriptsHold_ = DocumentGate::shared().hold();
        // A package that is never read must not keep the pages back for good.
        MainLoopScheduler::shared().postAfter(kContentScriptWaitSeconds, [this] { contentScriptsHold_.reset(); });
    }
}

void QuenmarApplication::restoreExtensions() {
    if (std::exchange(extensionsRestoreStarted_, true)) return;
    BrowserExtensions::shared()->restoreInstalledExtensions([this] {
        auto* engine = generatedApp_ ? nullptr : WebExtensionEngine::shared();
        if (!engine) {
            contentScriptsHold_.reset();
            return;
        }
        engine->startupFinished();
        engine->whenPackagesRead([this] { contentScriptsHold_.reset(); });
    });
}

void QuenmarApplication::restoreExtensionsOnceLoading(WorkspaceController& window) {
    auto* tab = window.selectedTab();
    WebKitWebView* view = tab && tab->hasWebView() ? tab->webView().view() : nullptr;
    if (!view || !webkit_web_view_get_uri(view)) {
        restoreExtensions();
        return;
    }
    struct Wait {
        QuenmarApplication* app;
        GObjectPtr<WebKitWebView> view;
        gulong handler = 0;
        guint timeout = 0;
        void finish() {
            g_signal_handler_disconnect(view.get(), handler);
            if (timeout) g_source_remove(timeout);
            auto* owner = app;
            delete this;
            owner->restoreExtensions();
        }
    };
    auto* wait = new Wait{this, GObjectPtr<WebKitWebView>::retain(view)};  // deletes itself when done
    wait->handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gpointer data) {
        static_cast<Wait*>(data)->finish();
    }), wait);
    wait->timeout = g_timeout_add(kPageStartWaitMilliseconds, +[](gpointer data) {
        static_cast<Wait*>(data)->timeout = 0;
        static_cast<Wait*>(data)->finish();
        return G_SOURCE_REMOVE;
    }, wait);
}

void QuenmarApplication::finishLaunching() {
    if (launched_) return;
    launched_ = true;
    traceLaunchEvent("launch-started");
    // Windows show the application's menubar only when it exists before they do.
    delegate_->installMenus();
    const auto incoming = incomingURLs_.finishLaunching();
    if (generatedApp_) {
        makeAppWindow();
        handle(incoming);
    } else if (!frontWindow()) {
        // The window in front gets its page requested before it is first drawn: the first frame's set-up
        // stalls the loop for a long while, and the page's processes start meanwhile. The extensions'
        // content scripts come next, while the page is on its way.
        if (auto front = restoreFrontWindow()) {
            openAll(*front, incoming);
            restoreExtensionsOnceLoading(*front);
            showLaunchWindow(*front, [this] { restoreOtherWindowsLater(); });
        } else if (!incoming.empty()) {
            auto window = newWorkspaceWindow();
            openAll(*window, incoming);
            restoreExtensionsOnceLoading(*window);
            showLaunchWindow(*window);
        } else {
            auto window = showNewWorkspaceWindow();
            restoreExtensions();
            showLaunchWindow(*window);
        }
    } else {
        handle(incoming);
        restoreExtensions();
    }
    if (generatedApp_) restoreExtensions();
    // Generated apps made by an older browser are rebuilt from this one, off the main thread.
    if (!generatedApp_) SystemService::maintainGeneratedAppsInBackground();
    // Session: activations after this turn of the loop are the user's.
    MainLoopScheduler::shared().post([this] { launchActivationSeen_ = true; });
}

void QuenmarApplication::showLaunchWindow(WorkspaceController& controller, std::function<void()> afterShown) {
    auto present = [weak = std::weak_ptr<WorkspaceController>(std::shared_ptr<WorkspaceController>(controller.shared_from_this(), &controller)), afterShown] {
        auto shown = weak.lock();
        if (shown && shown->isWindowLoaded()) {
            if (isLaunchTraced()) {
                traceLaunchEvent("window-presented");
                traceFirstPaint(shown->window());
            }
            shown->showWindow();
        }
        if (afterShown) afterShown();
    };
    auto* tab = controller.selectedTab();
    auto window = [weak = std::weak_ptr<QMWindowController>(controller.shared_from_this())]() -> Gtk::Window* {
        auto shown = weak.lock();
        return shown && shown->isWindowLoaded() ? shown->window() : nullptr;
    };
    revealLaunchWindow(window, tab && tab->hasWebView() ? tab->webView().view() : nullptr, present);
}

void QuenmarApplication::makeAppWindow() {
    auto window = newWorkspaceWindow();
    const auto name = currentBundleFolderName().value_or("");
    // The app's page is requested before its window is first drawn, like the browser's.
    if (auto item = isPlainFolderName(name) ? SystemService::loadApp(name) : nullptr) {
        window->configureAsApp(item, name);
        window->openTypedAddress(item, std::nullopt);
    } else {
        // A message in place of the page.
        window->pageArea().setTutorialText(QM_TR("This app is broken, please recreate it again using Quenmar!", "Application interface"));
        window->pageArea().setTutorialVisible(true);
    }
    showLaunchWindow(*window);
}

void QuenmarApplication::on_shutdown() {
    // Termination: app window frames, then the browser's session, written now; nothing after.
    workspace_windows::saveAppWindowFrames();
    if (!generatedApp_) SessionSaves::saveNow();
    SessionSaves::end();
    // History, session and pins are written off the main thread: their last writes land before the end.
    waitForStoreWrites();
    // Native hosts must not outlive the browser.
    if (runtime_) runtime_->applicationWillTerminate();
    else NativeMessagingWorker::terminateAllForApplicationExit();
    // Records and package moves already handed to the file worker reach the disk before the process ends.
    if (auto* extensions = BrowserExtensions::shared()) extensions->waitForFileWork();
    // What extensions stored reaches the disk too.
    if (auto* engine = WebExtensionEngine::shared()) engine->waitForStorageWrites();
    // Every background worker ends here: running tasks and queued writes finish, the rest is dropped.
    SequencedWorker::joinAllAtQuit();
    Gtk::Application::on_shutdown();
}

void QuenmarApplication::on_activate() {
    // The launch's own activation makes the first windows.
    if (!launched_) {
        finishLaunching();
        return;
    }
    // Session: the launch's own activation leaves the restored windows in their order.
    if (!launchActivationSeen_ && !generatedApp_ && frontWindow()) return;
    reopenWindowForActivation();
}

void QuenmarApplication::on_open(const type_vec_files& files, const Glib::ustring&) {
    std::vector<std::string> urls;
    for (const auto& file : files) urls.push_back(file->get_uri());
    openURLs(urls);
    // Addresses given at launch are kept until now, so that the first window requests them before it draws.
    finishLaunching();
}

void QuenmarApplication::openURLs(const std::vector<std::string>& urls) { handle(incomingURLs_.enqueue(urls)); }

void QuenmarApplication::handle(const std::vector<IncomingURL>& urls) {
    for (std::size_t i = 0; i < urls.size(); ++i) open(urls[i].url, i + 1 < urls.size());
}

void QuenmarApplication::openAll(WorkspaceController& window, const std::vector<IncomingURL>& urls) {
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (i + 1 < urls.size()) window.openInBackground(urls[i].url.str());
        else window.open(urls[i].url.str(), false);
    }
}

void QuenmarApplication::open(const Url& url, bool inBackground) {
    if (generatedApp_) {
        openInBrowser(url);
        return;
    }
    auto controller = urlTarget();
    if (!controller) controller = showNewWorkspaceWindow();
    controller->showWindow();
    if (inBackground) controller->openInBackground(url.str());
    else controller->open(url.str(), false);
}

// The workspace window in front: the active one, else the one registered last.
std::shared_ptr<WorkspaceController> QuenmarApplication::frontWindow() const {
    std::shared_ptr<WorkspaceController> last;
    for (const auto& workspace : workspace_windows::open()) {
        if (workspace->isWindowLoaded() && workspace->window().is_active()) return workspace;
        last = workspace;
    }
    return last;
}

std::shared_ptr<WorkspaceController> QuenmarApplication::newWorkspaceWindow(bool isPopup, std::optional<WebViewConfiguration> initial) {
    auto controller = WorkspaceController::create(isPopup, std::move(initial));
    controller->makeNewWindow = [this](bool popup, std::optional<WebViewConfiguration> configuration) {
        return newWorkspaceWindow(popup, std::move(configuration));
    };
    controller->registerAsOpen();
    return controller;
}

}  // namespace quenmar
