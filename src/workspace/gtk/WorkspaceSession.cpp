// The session side of the browser windows: one debounced save for the whole process, the records of a
// window and its tabs, and the restore of a window from its record. App window frames live here too.
#include <algorithm>

#include "app/BrowserSettings.h"
#include "app/LaunchMode.h"
#include "app/gtk/QMWindow.h"
#include "data/SystemService.h"
#include "data/gtk/FaviconServices.h"
#include "foundation/Logger.h"
#include "workspace/WorkspaceSessionRecords.h"
#include "workspace/gtk/WorkspaceController.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {
namespace {

// Declared ahead because the scheduler is built with it, while its body in turn calls saver().
void writeSession();

// Built on first use and shared by every window, so requests from several windows end in one write
// of the whole session.
SessionSaveScheduler& saver() {
    static SessionSaveScheduler scheduler(MainLoopScheduler::shared(), writeSession);
    return scheduler;
}

// Set by endSessionSaves and cleared nowhere, so it holds until the process ends.
bool savesEnded = false;

void writeSession() {
    auto folder = SystemService::dataDirectory("Data");
    if (!folder) return;  // a pending save stays pending
    // The write below covers every change made so far; a request still waiting would only store
    // the same session again.
    saver().cancel();
    const auto session = WorkspaceController::makeSession();
    // A failure is only logged. The pending request is already cancelled, so the next attempt
    // comes with the next request.
    saveBrowserSession(*folder, session, [](const Error& error) {
        Logger::error("Unable to save the browser session: " + error.message, "saveSessionNow()", __LINE__);
    });
}

std::vector<std::shared_ptr<WorkspaceController>> registeredWorkspaces() {
    std::vector<std::shared_ptr<WorkspaceController>> result;
    for (const auto& controller : QMWindowController::openWindowControllers())
        if (auto workspace = std::dynamic_pointer_cast<WorkspaceController>(controller)) result.push_back(workspace);
    return result;
}

// Joins three sources: the position from the frame lock, the size from GTK, and `known` for
// whatever neither can tell. A window that is no QMWindow, known at 10, 20 with 800 by 600 and now
// 1024 by 768, gives 10, 20 with 1024 by 768.
Rect windowFrame(Gtk::Window& window, const std::optional<Rect>& known) {
    Rect frame = known.value_or(Rect{});
    if (auto* qm = dynamic_cast<QMWindow*>(&window)) {
        frame.x = qm->frameLock().current().x;
        frame.y = qm->frameLock().current().y;
    }
    // GTK keeps the default size in step with the user's resizes; the allocation can lag behind it.
    int width = 0, height = 0;
    window.get_default_size(width, height);
    // One missing side is enough to replace both, so width and height come from the same source.
    if (width <= 0 || height <= 0) {
        width = window.get_width();
        height = window.get_height();
    }
    // A window not laid out yet may have no size at all; the known size then stays.
    if (width > 0 && height > 0) {
        frame.width = width;
        frame.height = height;
    }
    return frame;
}

// The frame made to fit the screen: no larger than the first monitor.
Rect fittedToScreen(Rect frame) {
    auto display = Gdk::Display::get_default();
    auto monitors = display ? display->get_monitors() : nullptr;
    if (!monitors || monitors->get_n_items() == 0) return frame;
    GdkRectangle area{};
    auto* monitor = g_list_model_get_item(G_LIST_MODEL(monitors->gobj()), 0);  // a new reference
    gdk_monitor_get_geometry(GDK_MONITOR(monitor), &area);
    g_object_unref(monitor);
    // Each side is cut on its own and the position is left alone: 3000 by 900 on a 1920 by 1080
    // monitor becomes 1920 by 900.
    if (area.width > 0) frame.width = std::min(frame.width, static_cast<double>(area.width));
    if (area.height > 0) frame.height = std::min(frame.height, static_cast<double>(area.height));
    return frame;
}

// Sizes the window to the frame; the position is kept for the next save, since it cannot be applied.
void applyFrame(Gtk::Window& window, const Rect& frame) {
    if (auto* qm = dynamic_cast<QMWindow*>(&window)) {
        auto& lock = qm->frameLock();
        // The lock is opened just for the new frame and then put back as it was. windowFrame reads
        // the position from this lock, which is how a stored position reaches the next save.
        const bool wasLocked = lock.isLocked();
        lock.setLocked(false);
        lock.setFrame(frame);
        lock.setLocked(wasLocked);
    }
    // Fractions are cut off, so 800.7 becomes 800. A changed default size also fires the signals
    // observeWindowFrame listens to, so this can itself ask for a save.
    window.set_default_size(static_cast<int>(frame.width), static_cast<int>(frame.height));
}

}  // namespace

void WorkspaceController::scheduleSessionSave() {
    if (savesEnded || isGeneratedApp()) return;
    saver().request();
}

// Saves without waiting for the scheduler's delay, under the same two conditions as
// scheduleSessionSave.
void WorkspaceController::saveSessionNow() {
    if (savesEnded || isGeneratedApp()) return;
    saver().saveNow();
}

// Whoever wants the last state on disk has to call saveSessionNow before this; afterwards that
// call returns at once.
void WorkspaceController::endSessionSaves() {
    saver().cancel();
    savesEnded = true;
}

// The caller gets an opaque token. A shared_ptr<void> made this way still runs the Suspension's
// destructor, so the hold ends when the last copy is released.
std::shared_ptr<void> WorkspaceController::holdSessionSaves() { return std::make_shared<SessionSaveScheduler::Suspension>(saver()); }

BrowserSession WorkspaceController::makeSession() {
    const auto registered = registeredWorkspaces();
    // Holds indices into `registered`, not windows. If the third registered window was focused
    // last and the first before it, this is {2, 0}; a window the application does not list is
    // absent.
    std::vector<std::size_t> frontToBack;
    if (auto* application = g_application_get_default(); application && GTK_IS_APPLICATION(application)) {
        // The application lists its windows most recently focused first.
        for (GList* item = gtk_application_get_windows(GTK_APPLICATION(application)); item; item = item->next) {
            for (std::size_t i = 0; i < registered.size(); ++i) {
                if (registered[i]->isWindowLoaded() && registered[i]->window().gobj() == static_cast<GtkApplicationWindow*>(item->data)) frontToBack.push_back(i);
            }
        }
    }
    BrowserSession session{{}, BrowserSession::currentVersion};
    // A controller without a session record, such as one whose window is not loaded, is left out
    // here.
    for (auto index : sessionWindowOrder(registered.size(), frontToBack))
        if (auto record = registered[index]->sessionWindow()) session.windows.push_back(std::move(*record));
    return session;
}

// Only collects facts about the window and its tabs; makeSessionWindow decides what is stored and
// may return no record.
std::optional<BrowserSessionWindow> WorkspaceController::sessionWindow() {
    if (!isWindowLoaded()) return std::nullopt;
    SessionWindowFacts facts;
    facts.isApp = isApp_;
    facts.isPopup = isPopup_;
    facts.isFullScreen = window().is_fullscreen();
    facts.frame = rectToString(windowFrame(window(), sessionFrame_));
    for (std::size_t i = 0; i < tabs().size(); ++i) {
        auto& tab = *tabs()[i];
        SessionTabFacts tabFacts;
        tabFacts.url = tab.url();
        tabFacts.isPersistent = !tab.isPrivate();
        // hasWebView is asked first because webView() would make a view for every tab not shown so
        // far, just to save it.
        if (const char* title = tab.hasWebView() ? webkit_web_view_get_title(tab.webView().view()) : nullptr) tabFacts.pageTitle = title;
        tabFacts.restoredTitle = tab.restoredTitle;
        tabFacts.pinnedSiteID = tab.pinnedSiteID;
        tabFacts.isUnloaded = tab.isUnloaded;
        // Counts all tabs of the window, including those that may not be saved.
        if (&tab == selectedTab()) facts.selectedIndex = i;
        facts.tabs.push_back(std::move(tabFacts));
    }
    return makeSessionWindow(facts);
}

// Pairs each savable tab with its parsed URL, in tab order. The tab pointers are borrowed from the
// window and hold only as long as it keeps those tabs.
std::vector<std::pair<WorkspaceTab*, Url>> WorkspaceController::sessionTabs() {
    std::vector<SessionTabFacts> facts;
    for (const auto& tab : tabs()) facts.push_back({tab->url(), !tab->isPrivate(), std::nullopt, std::nullopt, std::nullopt, false});
    std::vector<std::pair<WorkspaceTab*, Url>> result;
    // There is one fact per tab, so an index fits both lists. The dereferences rely on
    // savableTabIndices giving only tabs whose URL is present and parses.
    for (auto index : savableTabIndices(facts)) result.emplace_back(tabs()[index].get(), *Url::parse(*facts[index].url));
    return result;
}

// Fills the window from a record: the plan assigns each stored tab to an existing or a new one,
// the chosen tab is shown, and the tabs left over are closed. App windows, popups and empty
// records are left untouched.
void WorkspaceController::restoreWindow(const BrowserSessionWindow& record, const std::vector<PageStateRef>& interactionStates) {
    if (isApp_ || isPopup_ || record.tabs.empty()) return;
    // Held for the whole method, so no save can store a half-restored window over the good record.
    SessionSaveScheduler::Suspension restoring(saver());

    if (isWindowLoaded() && record.frame) {
        if (auto frame = rectFromString(*record.frame); frame && frame->width > 0 && frame->height > 0) {
            // The frame is remembered as stored, while only the fitted copy sizes the window.
            sessionFrame_ = *frame;
            applyFrame(window(), fittedToScreen(*frame));
        }
    }

    // Entry i here and entry i of `targets` describe the same tab, and the plan's indices refer to
    // `targets`. New tabs are appended there: with two tabs open and three to make, they get
    // indices 2 to 4.
    std::vector<RestoreTabSlot> slotsBefore;
    std::vector<WorkspaceTab*> targets;
    for (const auto& tab : tabs()) {
        slotsBefore.push_back({tab->pinnedSiteID, tab->address.empty()});
        targets.push_back(tab.get());
    }
    const auto plan = planSessionRestore(record, slotsBefore, pins_.sites());
    for (std::size_t i = 0; i < plan.newTabs; ++i) targets.push_back(&makeTab(std::nullopt, 0, true));

    for (std::size_t i = 0; i < record.tabs.size(); ++i) {
        const auto& stored = record.tabs[i];
        auto& tab = *targets[plan.recordTabs[i]];
        tab.address = stored.url.str();
        tab.pendingURL = stored.url.str();
        // There may be fewer states than tabs, or none; a tab without one gets null and is left
        // with its URL.
        tab.pendingInteractionState = i < interactionStates.size() ? interactionStates[i] : nullptr;
        tab.restoredTitle = stored.title;
        // A reused tab may still carry the icon of its former page.
        tab.favicon = nullptr;
        if (!tab.isPrivate())
            tab.favicon = cachedWorkspaceIcon(stored.url);
        tabList_.setUnloaded(tab, stored.isUnloaded.value_or(false));
    }

    auto& chosen = *targets[plan.selectedTab];
    // The chosen tab may be a reused one that is already selected; its contents have changed, so
    // it is shown again directly.
    if (&chosen == selectedTab()) showSelectedTab(chosen);
    else selectTab(chosen);
    // The ids are copied first because closeTab changes the tab list, and the strings must outlive
    // their tabs. Closing waits until the chosen tab is selected.
    std::vector<std::string> leftovers;
    for (auto index : plan.closedTabs) leftovers.push_back(targets[index]->id);
    for (const auto& id : leftovers) closeTab(id, true);
    if (tabs().size() > 1 && !isPopup_) layout_->setTabsVisible(true);
    refreshPresentation(true);
}

void WorkspaceController::observeWindowFrame() {
    // The handlers hold the controller weakly, so a signal that arrives after it has gone does
    // nothing.
    auto weak = anchor_.ref();
    auto changed = [weak] {
        auto* self = weak.get();
        if (!self || self->closing_) return;
        scheduleSessionSave();
        self->scheduleAppFrameSave();
    };
    window().property_default_width().signal_changed().connect(changed);
    window().property_default_height().signal_changed().connect(changed);
    // Full screen: the layout follows, and the session leaves out the frame meanwhile.
    window().property_fullscreened().signal_changed().connect([weak] {
        auto* self = weak.get();
        if (!self || self->closing_) return;
        self->applySettings();
        scheduleSessionSave();
    });
}

// Waits half a second after a change. The conditions are checked again when the time is up, since
// the window may have gone full screen meanwhile.
void WorkspaceController::scheduleAppFrameSave() {
    if (!isApp_) return;
    auto weak = anchor_.ref();
    appFrameSave_.schedule(0.5, [weak] {
        if (auto* self = weak.get()) self->saveAppWindowFrame();
    });
}

void WorkspaceController::restoreAppWindowFrame() {
    if (!isApp_ || !isWindowLoaded()) return;
    const auto stored = BrowserSettings::shared().windowFrame();
    if (!stored) return;
    const auto frame = rectFromString(*stored);
    // Written as !(x > 0) so that a NaN is refused too; a test for x <= 0 would let it through.
    if (!frame || !(frame->width > 0) || !(frame->height > 0)) return;
    sessionFrame_ = *frame;
    applyFrame(window(), fittedToScreen(*frame));
}

// Drops the waiting save first, since this one replaces it. In full screen nothing is written, so
// the frame stored before stays.
void WorkspaceController::saveAppWindowFrame() {
    appFrameSave_.cancel();
    if (!isApp_ || !isWindowLoaded() || window().is_fullscreen()) return;
    BrowserSettings::shared().setWindowFrame(rectToString(windowFrame(window(), sessionFrame_)));
}

// Writes at once instead of waiting out the half second; saveAppWindowFrame itself passes over
// windows that are not app windows.
void WorkspaceController::saveAllAppWindowFrames() {
    for (const auto& controller : registeredWorkspaces()) {
        controller->appFrameSave_.cancel();
        controller->saveAppWindowFrame();
    }
}

}  // namespace quenmar
