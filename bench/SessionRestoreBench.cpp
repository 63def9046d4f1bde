// Restores a session of 200 tabs in 10 windows into real browser windows, as the launch does, and reports
// the time until the first window is on screen and how many web views and page loads that took.
// Needs a display: xvfb-run -a build/bench/quenmar_session_bench [windows [tabs per window]]
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "data/BrowserSession.h"
#include "data/SystemService.h"
#include "workspace/gtk/WorkspaceController.h"

using namespace quenmar;

namespace {

using SteadyClock = std::chrono::steady_clock;

double millisecondsSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

void spin(double seconds, const std::function<bool()>& done = nullptr) {
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (SteadyClock::now() < end && !(done && done())) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/quenmar-session-bench-XXXXXX";
    const std::string home = ::mkdtemp(pattern);
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) g_setenv(variable, home.c_str(), TRUE);
    if (!gtk_init_check()) {
        std::fprintf(stderr, "No display; run under xvfb-run.\n");
        return 1;
    }
    // The windows belong to an application, as in the browser (this also readies the C++ wrappers).
    auto application = Gtk::Application::create("org.quenmar.SessionBench", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    (void)SystemService::dataDirectory("Data");

    const int windowCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int tabsPerWindow = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    BrowserSession session{{}, BrowserSession::currentVersion};
    for (int w = 0; w < windowCount; ++w) {
        BrowserSessionWindow window;
        window.frame = "{{" + std::to_string(w * 20) + ", 40}, {900, 700}}";
        window.selectedIndex = w % tabsPerWindow;
        for (int t = 0; t < tabsPerWindow; ++t) {
            const std::string path = home + "/page-" + std::to_string(w) + "-" + std::to_string(t) + ".html";
            std::ofstream(path) << "<title>Window " << w << " tab " << t << "</title><p>page";
            window.tabs.push_back({*Url::parse("file://" + path), "Tab " + std::to_string(t), std::nullopt, t % 3 == 0});
        }
        session.windows.push_back(std::move(window));
    }

    std::vector<std::shared_ptr<WorkspaceController>> controllers;
    std::optional<double> firstShown, firstRestored;
    const auto start = SteadyClock::now();
    for (const auto& record : session.windows) {
        auto controller = WorkspaceController::create();
        controller->registerAsOpen();
        if (controllers.empty()) controller->window().signal_map().connect([&] {
            if (!firstShown) firstShown = millisecondsSince(start);
        });
        controller->showWindow();
        controller->restoreWindow(record, {});
        if (!firstRestored) firstRestored = millisecondsSince(start);
        controllers.push_back(controller);
    }
    const double restored = millisecondsSince(start);
    spin(10, [&] { return firstShown.has_value(); });

    auto count = [&](auto predicate) {
        int n = 0;
        for (const auto& controller : controllers)
            for (const auto& tab : controller->tabs()) n += predicate(*tab) ? 1 : 0;
        return n;
    };
    auto loaded = [](WorkspaceTab& tab) { return tab.webView().uri().has_value() && !webkit_web_view_is_loading(tab.webView().view()); };
    spin(15, [&] { return count(loaded) >= windowCount; });
    const double settled = millisecondsSince(start);
    const int finished = count(loaded);

    std::printf("windows restored            %d\n", static_cast<int>(controllers.size()));
    std::printf("tabs restored               %d\n", count([](WorkspaceTab&) { return true; }));
    std::printf("time to first window shown  %.1f ms\n", firstShown.value_or(-1));
    std::printf("first window's tabs rebuilt %.1f ms\n", *firstRestored);
    std::printf("time to restore all windows %.1f ms\n", restored);
    std::printf("time until shown pages load %.1f ms (%d finished)\n", settled, finished);
    std::printf("web views created           %d\n", count([](WorkspaceTab&) { return true; }));
    std::printf("pages loaded or loading     %d\n", count([](WorkspaceTab& tab) { return tab.webView().uri().has_value(); }));
    std::printf("tabs waiting to load        %d\n", count([](WorkspaceTab& tab) { return tab.pendingURL.has_value(); }));
    for (auto& controller : controllers) controller->removeFromOpenWindowControllers();
    return 0;
}
