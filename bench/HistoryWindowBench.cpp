// Opens the History window over a history of 50,000 pages stored in "items.json" and reports the time
// to read and list them, until the window is on screen, and of the first searches (list rebuilt, then
// drawn). Needs a display: xvfb-run -a build/bench/quenmar_history_bench [pages]
#include <gtkmm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchFolder.h"
#include "data/HistoryStore.h"
#include "data/SystemService.h"
#include "foundation/JsonConventions.h"
#include "open/HistoryList.h"
#include "open/gtk/HistoryWindowController.h"

using namespace quenmar;

namespace {

using SteadyClock = std::chrono::steady_clock;

double millisecondsSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

// The main thread's processor time: what the list work costs when other programs share the machine.
double threadMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void spin(double seconds, const std::function<bool()>& done = nullptr) {
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (SteadyClock::now() < end && !(done && done())) g_main_context_iteration(nullptr, FALSE);
}

// Waits for the next frame the window paints.
double untilPainted(Gtk::Window& window, SteadyClock::time_point start) {
    bool painted = false;
    window.queue_draw();
    auto clock = window.get_frame_clock();
    sigc::connection after;
    if (clock) after = clock->signal_paint().connect([&painted] { painted = true; });
    spin(5, [&] { return painted; });
    after.disconnect();
    return millisecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchFolder scratch("quenmar-history-bench");
    scratch.becomeHome();
    const std::string& home = scratch.path();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "No display; run under xvfb-run.\n");
        return 1;
    }
    auto application = Gtk::Application::create("org.quenmar.HistoryBench", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50'000;

    // A year of browsing: a page every ten minutes, on 500 sites, some titles with accents.
    const std::string folder = home + "/Data";
    g_mkdir_with_parents(folder.c_str(), 0700);
    const HistoryStore store(folder);
    nlohmann::json items = nlohmann::json::array();
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < pages; ++i) {
        const std::string site = "site" + std::to_string(i % 500) + ".example";
        items.push_back({{"uuid", "BENCH-" + std::to_string(i)},
                         {"type", "url"},
                         {"content", "https://" + site + "/articles/" + std::to_string(i) + "?ref=caf%C3%A9"},
                         {"title", (i % 7 == 0 ? "Café number " : "Article number ") + std::to_string(i) + " on " + site},
                         {"lastVisitedAt", toReferenceSeconds(now - std::chrono::minutes(10 * i))}});
    }
    std::ofstream(folder + "/items.json") << items.dump();

    auto start = SteadyClock::now();
    const auto loaded = store.load().value();
    const double readMs = millisecondsSince(start);
    start = SteadyClock::now();
    const auto visits = history_list::makeVisits(loaded, now);
    const double visitsMs = millisecondsSince(start);
    start = SteadyClock::now();
    const auto rows = history_list::makeRows(visits, "", now);
    const double rowsMs = millisecondsSince(start);

    auto controller = HistoryWindowController::shared();
    controller->loadItems = [&store](std::function<void(HistorySnapshot)> done) { done(std::make_shared<const HistoryList>(store.load().value())); };
    start = SteadyClock::now();
    auto* window = controller->window();
    const double builtMs = millisecondsSince(start);
    window->present();
    spin(10, [&] { return window->get_mapped(); });
    const double mappedMs = millisecondsSince(start);
    const double shownMs = untilPainted(*window, start);

    std::printf("pages %d, visits %zu, rows %zu\n", pages, visits.size(), rows.size());
    std::printf("read items.json      %8.1f ms\n", readMs);
    std::printf("make visits          %8.1f ms\n", visitsMs);
    std::printf("make rows            %8.1f ms\n", rowsMs);
    std::printf("window built (reload) %7.1f ms\n", builtMs);
    std::printf("window mapped        %8.1f ms\n", mappedMs);
    std::printf("window painted       %8.1f ms\n", shownMs);

    for (const char* query : {"c", "café", "site42.example/articles/4", "number 49999", "no such page", ""}) {
        spin(0.3);
        start = SteadyClock::now();
        const double startCpu = threadMilliseconds();
        controller->searchField().set_text(query);
        const double listedMs = millisecondsSince(start);
        const double listedCpu = threadMilliseconds() - startCpu;
        const double drawnMs = untilPainted(*window, start);
        std::printf("search %-28s listed %6.1f ms (cpu %6.1f), drawn %6.1f ms, rows %zu\n", ("\"" + std::string(query) + "\"").c_str(), listedMs,
                    listedCpu, drawnMs, controller->model().rows().size());
    }
    start = SteadyClock::now();
    controller->reloadHistory();
    std::printf("reload after a change %7.1f ms\n", millisecondsSince(start));
    return 0;
}
