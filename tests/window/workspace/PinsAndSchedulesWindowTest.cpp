// Pinned-site tabs across windows and tab unload schedules, with real windows and page web views.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "base/BrowserSettings.h"

#include "web/BrowserNetworkMonitor.h"
#include "../../support/FastScheduler.h"
#include "support/LoopbackServer.h"
#include "../web/WebTestSupport.h"
#include "workspace/chrome/gtk/WorkspaceCountdownBar.h"
#include "workspace/sidebar/gtk/SidebarTabRow.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "../support/GtkTestSupport.h"

namespace quenmar::test {
namespace {

// Tells the server whether the page went into the back-forward cache when it was left.
constexpr const char* kLivePage =
    "<title>Live</title><script>addEventListener('pagehide', e => navigator.sendBeacon(e.persisted ? '/hide-cached' : "
    "'/hide-dropped', 'x'));</script>live";

// The share still to run of each countdown the rows show.
std::vector<double> countdowns(Gtk::Widget& root) {
    std::vector<double> shares;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* bar = dynamic_cast<WorkspaceCountdownBar*>(child); bar && bar->is_drawable() && bar->fraction()) shares.push_back(*bar->fraction());
        auto inner = countdowns(*child);
        shares.insert(shares.end(), inner.begin(), inner.end());
    }
    return shares;
}

class PinsAndSchedulesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/a", "/b", "/c"})
            server.route(path, {200, "text/html", std::string("<title>Page ") + (path + 1) + "</title>page"});
        server.route("/live", {200, "text/html", kLivePage});
        BrowserNetworkMonitor::shared().update(true);
        ensureWebEnvironment();
        window = &windows.make();
    }
    int requestsFor(const std::string& path) const {
        int count = 0;
        for (const auto& request : server.requests()) count += request.path == path;
        return count;
    }
    WorkspaceTab& openLoaded(WorkspaceController& w, const std::string& path, bool newTab) {
        if (newTab) w.newBrowserTab(false);
        w.open(server.url(path));
        EXPECT_TRUE(waitForLoad(*w.selectedTab(), server.url(path)));
        return *w.selectedTab();
    }
    static std::vector<std::optional<std::string>> pinIDs(const WorkspaceController& w) {
        std::vector<std::optional<std::string>> ids;
        for (const auto& tab : w.tabs()) ids.push_back(tab->pinnedSiteID);
        return ids;
    }

    LoopbackServer server;
    // A minute in two seconds, for the tests that give it to a window; it outlives the windows.
    FastScheduler fast{MainLoopScheduler::shared(), 30};
    TestWindows windows;
    WorkspaceController* window = nullptr;
};

// This process has no data folder, so pins stay in the window's own list; the shared file and other
// windows are covered by the program test.
TEST_F(PinsAndSchedulesWindowTest, PinningUnpinningReorderingAndDeletingInAWindow) {
    auto& a = openLoaded(*window, "/a", false);
    auto& b = openLoaded(*window, "/b", true);
    window->window().activate_action("win.togglePin", Glib::Variant<Glib::ustring>::create(b.id));
    ASSERT_EQ(window->pins().sites().size(), 1u);
    const std::string pinB = window->pins().sites()[0].id;
    EXPECT_EQ(b.pinnedSiteID, pinB);
    EXPECT_EQ(window->tabs()[0].get(), &b);  // pinned tabs lead
    window->pins().togglePin(a.id);
    ASSERT_EQ(window->pins().sites().size(), 2u);
    const std::string pinA = window->pins().sites()[1].id;
    EXPECT_EQ(pinIDs(*window), (std::vector<std::optional<std::string>>{pinB, pinA}));
    window->pins().movePin(pinA, -5);
    EXPECT_EQ(pinIDs(*window), (std::vector<std::optional<std::string>>{pinA, pinB}));
    EXPECT_EQ(window->pins().sites()[0].id, pinA);

    // Command-W on a pinned tab only unloads it.
    window->closeTab(a.id);
    ASSERT_EQ(window->tab(a.id), &a);
    EXPECT_TRUE(a.isUnloaded);
    EXPECT_EQ(a.pendingURL, server.url("/a"));
    EXPECT_TRUE(waitUntil([&] { return a.webView().uri() == std::optional<std::string>("about:blank"); }));

    // Unpinning keeps the tab as the first ordinary one.
    window->pins().unpin(pinA);
    EXPECT_EQ(window->tab(a.id), &a);
    EXPECT_FALSE(a.pinnedSiteID);
    EXPECT_EQ(pinIDs(*window), (std::vector<std::optional<std::string>>{pinB, std::nullopt}));
    EXPECT_EQ(window->tabs()[1].get(), &a);

    // The close button of a pinned tab deletes the pin and closes its tab.
    const std::string bID = b.id;
    window->pins().closeTabOrDeletePin(bID);
    EXPECT_FALSE(window->tab(bID));
    EXPECT_TRUE(window->pins().sites().empty());
    EXPECT_EQ(window->tabs().size(), 1u);

    // Pages other than http, https and file cannot be pinned.
    window->newBrowserTab(false);
    window->pins().togglePin(window->selectedTab()->id);
    EXPECT_TRUE(window->pins().sites().empty());
}

TEST_F(PinsAndSchedulesWindowTest, TwoTabsOfOnePinNeverDropARunningPage) {
    auto& a = openLoaded(*window, "/a", false);
    window->pins().togglePin(a.id);
    const std::string pin = *a.pinnedSiteID;
    auto bearing = [&] {
        std::vector<WorkspaceTab*> found;
        for (const auto& tab : window->tabs())
            if (tab->pinnedSiteID == pin) found.push_back(tab.get());
        return found;
    };

    // An unloaded copy of the pin's tab is merged into the running one.
    auto& copy = window->makeTab(std::nullopt, 0, true);
    copy.pinnedSiteID = pin;
    copy.pendingURL = server.url("/a");
    copy.isUnloaded = true;
    const std::string copyID = copy.id;
    window->pins().sync();
    EXPECT_FALSE(window->tab(copyID));
    EXPECT_EQ(bearing(), std::vector<WorkspaceTab*>{&a});

    // Two running pages bearing the pin: the second becomes an ordinary tab and keeps its page.
    auto& second = openLoaded(*window, "/c", true);
    second.pinnedSiteID = pin;
    window->pins().sync();
    ASSERT_EQ(window->tab(second.id), &second);
    EXPECT_FALSE(second.pinnedSiteID);
    EXPECT_EQ(second.webView().uri(), server.url("/c"));
    EXPECT_EQ(bearing(), std::vector<WorkspaceTab*>{&a});
    EXPECT_EQ(window->tabs()[0].get(), &a);

    // The pin's own tab unloaded and a running copy: the running page stands for the pin from now on.
    window->schedules().unloadTab(a.id);
    const std::string aID = a.id;
    second.pinnedSiteID = pin;
    window->pins().sync();
    EXPECT_FALSE(window->tab(aID));
    EXPECT_EQ(bearing(), std::vector<WorkspaceTab*>{&second});
    EXPECT_EQ(window->tabs()[0].get(), &second);
    EXPECT_EQ(second.webView().uri(), server.url("/c"));
    EXPECT_EQ(requestsFor("/c"), 1);
}

TEST_F(PinsAndSchedulesWindowTest, UnloadAfterOneMinuteDropsThePageAndSelectingReloadsIt) {
    window->schedules().setScheduler(fast);
    window->window().present();  // the rows are made for the list's visible part
    auto& live = openLoaded(*window, "/live", false);
    window->window().activate_action("win.scheduleUnload", Glib::Variant<std::tuple<Glib::ustring, int>>::create({"", 0}));
    ASSERT_TRUE(live.unloadSchedule);
    EXPECT_TRUE(window->schedules().isTicking());
    // The rows show it from the next presentation on.
    ASSERT_TRUE(waitUntil([&] { return window->layout().presentation().tabs.size() == 1u && window->layout().presentation().tabs[0].hasUnloadTimer; }));
    std::vector<double> countdown;
    ASSERT_TRUE(waitUntil([&] { return (countdown = countdowns(window->layout().view())).size() == 1u; }));
    // A second here is half a minute there, so a slow machine may already show some of it run.
    EXPECT_GT(countdown[0], 0.67) << "most of a minute still to run";
    EXPECT_TRUE(waitUntil([&] {
        auto shares = countdowns(window->layout().view());
        return !shares.empty() && shares[0] <= 0.67;
    }));

    const gint64 started = g_get_monotonic_time();
    ASSERT_TRUE(waitUntil([&] { return live.isUnloaded; }));
    EXPECT_GT(g_get_monotonic_time() - started, G_USEC_PER_SEC / 2);  // not at once
    EXPECT_FALSE(live.unloadSchedule);
    EXPECT_FALSE(window->schedules().isTicking());
    EXPECT_EQ(live.pendingURL, server.url("/live"));
    EXPECT_EQ(live.title(), "Live");
    EXPECT_EQ(window->selectedTab(), &live);
    EXPECT_TRUE(window->pageArea().isTutorialVisible());
    EXPECT_EQ(window->window().get_title(), "Live");
    // The page is dropped, not kept for going back.
    ASSERT_TRUE(waitUntil([&] { return server.wasRequested("/hide-dropped") || server.wasRequested("/hide-cached"); }));
    EXPECT_TRUE(server.wasRequested("/hide-dropped"));
    EXPECT_FALSE(server.wasRequested("/hide-cached"));
    EXPECT_TRUE(waitUntil([&] { return countdowns(window->layout().view()).empty(); }));

    // Showing the tab again loads its address anew.
    window->schedules().showUnloadedTab(live.id);
    ASSERT_TRUE(waitForLoad(live, server.url("/live")));
    EXPECT_FALSE(live.isUnloaded);
    EXPECT_EQ(requestsFor("/live"), 2);
}

TEST_F(PinsAndSchedulesWindowTest, TimeOfDayAndEndOfSound) {
    window->schedules().setScheduler(fast);
    auto& a = openLoaded(*window, "/a", false);
    auto& b = openLoaded(*window, "/b", true);

    // A time that gives no date schedules nothing and unloads nothing.
    std::string asked;
    window->timeOfDayPrompt = [&](const std::string& message, std::function<void(int, int)> answer) {
        asked = message;
        answer(25, 0);
    };
    window->schedules().scheduleUnload(a.id, SidebarScheduleRequest::atTime());
    EXPECT_EQ(asked, "Unload \"Page a\" at");
    EXPECT_FALSE(a.unloadSchedule);
    letTimePass(0.5);  // nothing was scheduled
    EXPECT_FALSE(a.isUnloaded);

    // The next minute on the fast clock: at most two seconds away.
    window->timeOfDayPrompt = [&](const std::string&, std::function<void(int, int)> answer) {
        auto [hour, minute] = hourAndMinute(fast.now() + std::chrono::seconds(60));
        answer(hour, minute);
    };
    window->schedules().scheduleUnload(a.id, SidebarScheduleRequest::atTime());
    ASSERT_TRUE(a.unloadSchedule);
    EXPECT_GT(a.unloadSchedule->deadline, fast.now());
    EXPECT_LE(a.unloadSchedule->deadline - fast.now(), std::chrono::seconds(61));
    ASSERT_TRUE(waitUntil([&] { return a.isUnloaded; }));
    EXPECT_EQ(window->tab(a.id), &a);
    EXPECT_EQ(window->selectedTab(), &b);

    // Unload when the sound ends: nothing ticks while no media sample exists; the end of sound unloads.
    window->schedules().scheduleUnload(b.id, SidebarScheduleRequest::whenSoundEnds());
    EXPECT_TRUE(b.unloadsWhenSoundEnds);
    EXPECT_FALSE(window->schedules().isTicking());
    evaluate(b.webView().view(),
             "window.ctx = new AudioContext(); const o = ctx.createOscillator(); o.connect(ctx.destination); o.start(); 1");
    if (waitUntil([&] { return b.isPlayingAudio; }, 3)) {
        EXPECT_FALSE(b.isUnloaded);
        evaluate(b.webView().view(), "ctx.close(); 1");
        EXPECT_TRUE(waitUntil([&] { return b.isUnloaded; }));
    } else {
        // No audio output here: the engine's reports are given by hand.
        std::cout << "[ NOTE ] no audio state from the engine; reporting sound start and end directly\n";
        window->schedules().audioStateDidChange(b, true);
        EXPECT_FALSE(b.isUnloaded);
        window->schedules().audioStateDidChange(b, false);
        EXPECT_TRUE(b.isUnloaded);
    }
    EXPECT_FALSE(b.unloadsWhenSoundEnds);
    EXPECT_EQ(b.pendingURL, server.url("/b"));
}

template <typename T>
T* findNamed(Gtk::Widget& root, const std::string& name) {
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* match = dynamic_cast<T*>(child); match && child->get_name().raw() == name) return match;
        if (auto* inner = findNamed<T>(*child, name)) return inner;
    }
    return nullptr;
}

TEST_F(PinsAndSchedulesWindowTest, AnOpenScheduledInTheTimeDialogShowsThePinnedSite) {
    window->schedules().setScheduler(fast);
    window->window().present();  // the rows are made for the list's visible part
    auto& a = openLoaded(*window, "/a", false);
    window->pins().togglePin(a.id);
    const std::string pin = *a.pinnedSiteID;
    openLoaded(*window, "/b", true);
    window->schedules().unloadTab(a.id);
    ASSERT_TRUE(a.isUnloaded);

    // A sound request cancels an open schedule.
    window->schedules().scheduleOpen(pin, SidebarScheduleRequest::after(600));
    EXPECT_EQ(window->schedules().pinOpenSchedules().count(pin), 1u);
    window->schedules().scheduleOpen(pin, SidebarScheduleRequest::whenSoundEnds());
    EXPECT_TRUE(window->schedules().pinOpenSchedules().empty());
    EXPECT_FALSE(window->schedules().isTicking());

    window->window().activate_action("win.scheduleOpen", Glib::Variant<std::tuple<Glib::ustring, int>>::create({pin, -3}));
    Gtk::MessageDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* toplevel : Gtk::Window::list_toplevels())
            if (auto* found = dynamic_cast<Gtk::MessageDialog*>(toplevel); found && found->get_visible()) dialog = found;
        return dialog != nullptr;
    }));
    auto* hours = findNamed<Gtk::SpinButton>(*dialog, "time-of-day-hour");
    auto* minutes = findNamed<Gtk::SpinButton>(*dialog, "time-of-day-minute");
    ASSERT_TRUE(hours && minutes);
    auto [hour, minute] = hourAndMinute(fast.now() + std::chrono::seconds(60));
    hours->set_value(hour);
    minutes->set_value(minute);
    dialog->response(Gtk::ResponseType::OK);
    ASSERT_EQ(window->schedules().pinOpenSchedules().count(pin), 1u);
    // The open runs in the pin's presentation; its row stands for the unloaded tab, so shows no open countdown.
    EXPECT_TRUE(waitUntil([&] {
        const auto& pins = window->layout().presentation().pins;
        return pins.size() == 1u && pins[0].countdown && pins[0].tab && pins[0].tab->id == a.id;
    }));
    EXPECT_TRUE(countdowns(window->layout().view()).empty());

    // Due: the pin's tab is selected and loads its address again.
    ASSERT_TRUE(waitUntil([&] { return window->selectedTab() == &a; }));
    // The view names the address as soon as the load is asked for, before it begins: the server's second
    // request shows it has.
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/a") == 2; })) << requestsFor("/a");
    ASSERT_TRUE(waitForLoad(a, server.url("/a")));
    EXPECT_FALSE(a.isUnloaded);
    EXPECT_TRUE(window->schedules().pinOpenSchedules().empty());
    EXPECT_FALSE(window->schedules().isTicking());
}

TEST_F(PinsAndSchedulesWindowTest, CloseAfterUnloadClosesOrdinaryTabsButUnloadsPinnedOnes) {
    auto& a = openLoaded(*window, "/a", false);
    auto& b = openLoaded(*window, "/b", true);
    window->pins().togglePin(a.id);
    BrowserSettings::shared().storage().set("browser.closeTabAfterUnload", true);
    const std::string bID = b.id;
    window->window().activate_action("win.unloadTab", Glib::Variant<Glib::ustring>::create(bID));
    EXPECT_FALSE(window->tab(bID));
    window->window().activate_action("win.unloadTab", Glib::Variant<Glib::ustring>::create(a.id));
    ASSERT_EQ(window->tab(a.id), &a);
    EXPECT_TRUE(a.isUnloaded);
    BrowserSettings::shared().storage().set("browser.closeTabAfterUnload", std::nullopt);
}

TEST_F(PinsAndSchedulesWindowTest, ClosingTheSelectedPinnedTabLeavesOnlyTheNewSelectionDrawnSelected) {
    openLoaded(*window, "/a", false);
    auto& b = openLoaded(*window, "/b", true);
    window->pins().togglePin(b.id);
    window->selectTab(b);
    auto* sidebar = dynamic_cast<SidebarWorkspaceLayout*>(&window->layout());
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(movePointerOffTheWindows());
    window->window().present();
    ASSERT_TRUE(waitForPaint(window->window()));
    // Every row widget the list draws that paints a fill (no pointer is over them: only selected ones do).
    std::function<int(Gtk::Widget&)> filledRows = [&](Gtk::Widget& widget) {
        int count = 0;
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
            auto* row = dynamic_cast<SidebarTabRow*>(child);
            if (row && row->is_drawable() && row->paintedFill() != sidebar::RowFill::none) ++count;
            count += filledRows(*child);
        }
        return count;
    };
    auto& pinned = sidebar->panel().pinnedList().listView();
    auto& tabs = sidebar->panel().tabsList().listView();
    ASSERT_TRUE(waitUntil([&] { return filledRows(pinned) == 1 && filledRows(tabs) == 0; }));

    window->closeSelectedTab();  // a pinned tab only unloads
    EXPECT_TRUE(b.isUnloaded);
    EXPECT_TRUE(waitUntil([&] { return filledRows(tabs) == 1; }));
    EXPECT_TRUE(waitForPaint(window->window()));
    EXPECT_EQ(filledRows(pinned), 0) << "the unloaded pinned row still looks selected";
    screenshotDisplay("pinned-row-closed");
}

}  // namespace
}  // namespace quenmar::test
