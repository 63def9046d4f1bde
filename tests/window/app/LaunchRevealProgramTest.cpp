// A fresh start without an address shows its first window every time, also on a machine busy with other
// work: nothing on the way to showing it may wait for a turn of the main loop that never comes. And the
// launch's first window is mapped as soon as its surface is made, whatever its page is doing: a page that
// has not answered yet keeps neither the surface nor the window waiting.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/gtk/LaunchWindowReveal.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

// Busy processes, one per core, for as long as the object lives.
class Load {
public:
    Load() {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                std::atomic<unsigned long> turns{0};
                for (;;) turns.fetch_add(1, std::memory_order_relaxed);
            }
            if (pid > 0) busy_.push_back(pid);
        }
    }
    ~Load() {
        for (auto pid : busy_) kill(pid, SIGKILL);
        for (auto pid : busy_) waitpid(pid, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<pid_t> busy_;
};

TEST(LaunchRevealProgram, FiftyFreshStartsUnderLoadEachMapTheirWindow) {
    Load load;
    for (int run = 0; run < 50; ++run) {
        test::ProgramHarness harness;
        const pid_t browser = harness.launch();
        const bool mapped = test::waitUntil(
            [&] { return !harness.runCommand("xdotool search --onlyvisible --name 'New Tab' 2>/dev/null").empty(); }, 60, 0.2);
        ASSERT_TRUE(mapped) << "start " << run + 1 << "\n" << harness.runCommand("xdotool search --name 'New Tab' getwindowgeometry 2>&1")
                            << harness.output(browser);
        harness.kill(browser);
    }
}

TEST(LaunchWindowReveal, TheWindowIsShownInTheTurnItsSurfaceIsMadeWithoutWaitingForThePage) {
    ASSERT_TRUE(test::ensureGtk());
    test::LoopbackServer server;
    server.route("/held", [](const test::HttpRequest&) {
        test::HttpResponse response;
        response.stall = true;
        return response;
    });
    struct Case {
        const char* name;
        bool withAddress;
    };
    for (const auto& c : {Case{"a page that never answers", true}, Case{"no page", false}}) {
        SCOPED_TRACE(c.name);
        Gtk::Window window;
        window.set_default_size(600, 400);
        auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
        gtk_window_set_child(GTK_WINDOW(window.gobj()), GTK_WIDGET(view));
        bool committed = false;
        const gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
            if (event == WEBKIT_LOAD_COMMITTED) *static_cast<bool*>(flag) = true;
        }), &committed);
        if (c.withAddress) webkit_web_view_load_uri(view, server.url("/held").c_str());
        int shows = 0;
        bool realizedWhenShown = false;
        revealLaunchWindow([&]() -> Gtk::Window* { return &window; }, view, [&] {
            ++shows;
            realizedWhenShown = window.get_realized();
            window.present();
        });
        // Until the window is shown, nothing but the reveal makes its surface: seeing the surface without the
        // window shown would mean the window was held back after it.
        ASSERT_TRUE(test::waitUntil([&] { return shows > 0 || window.get_realized(); }));
        EXPECT_EQ(shows, 1);
        if (c.withAddress) {
            EXPECT_TRUE(realizedWhenShown);
            ASSERT_TRUE(test::waitUntil([&] { return server.wasRequested("/held"); }));
        }
        EXPECT_TRUE(test::waitForPaint(window));
        EXPECT_FALSE(committed);
        EXPECT_EQ(shows, 1);
        g_signal_handler_disconnect(view, handler);
        webkit_web_view_stop_loading(view);
        window.hide();
        g_object_unref(view);
        test::settleMainLoop();
    }
}

}  // namespace
}  // namespace quenmar
