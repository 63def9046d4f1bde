// Opens the History window over a history of 50,000 pages stored in "items.json" and reports the time
// to read and list them, until the window is on screen with its rows, and of the first searches (list
// rebuilt, then drawn), with the longest turn of the main loop in each. The history is read before the
// window opens, as the browser has it from its start. Needs a display:
// xvfb-run -a build/bench/quenmar_history_bench [pages [search texts]]
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "app/GraphicsRenderer.h"
#include "data/HistoryStore.h"
#include "data/SystemService.h"
#include "foundation/JsonConventions.h"
#include "data/HistorySource.h"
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

// The longest turn of the main loop since the last reset: what a user waits for before the window answers.
double longestTurn = 0;
// The longest frame of the window (layout, drawing and rendering) since the same reset.
double longestFrame = 0;

template <typename Work>
void turn(Work&& work) {
    const auto start = SteadyClock::now();
    work();
    longestTurn = std::max(longestTurn, millisecondsSince(start));
}

void timeFrames(Gtk::Window& window) {
    auto* clock = window.get_frame_clock()->gobj();
    static SteadyClock::time_point frameStart;
    g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*) { frameStart = SteadyClock::now(); }), nullptr);
    g_signal_connect(clock, "after-paint",
                     G_CALLBACK(+[](GdkFrameClock*) { longestFrame = std::max(longestFrame, millisecondsSince(frameStart)); }), nullptr);
}

void spin(double seconds, const std::function<bool()>& done = nullptr) {
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (SteadyClock::now() < end && !(done && done())) turn([] { g_main_context_iteration(nullptr, FALSE); });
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

// The loaded list, unchanging.
class FixedHistory final : public HistorySource {
public:
    explicit FixedHistory(HistorySnapshot list) : list_(std::move(list)) {}
    void load(std::function<void(HistorySnapshot)> done) override { done(list_); }
    HistorySnapshot cached() const override { return nullptr; }
    std::optional<HistoryChanges> changesSince(const HistorySnapshot&) const override { return std::nullopt; }
    void remove(const std::vector<Url>&) override {}
    void clear(std::optional<int>) override {}

private:
    HistorySnapshot list_;
};

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchFolder scratch("quenmar-history-bench");
    scratch.becomeHome();
    const std::string& home = scratch.path();
    // The renderer the browser chooses: without a GPU, cairo.
    chooseGraphicsRenderer();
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

    // The browser has a window on screen before the History window opens, and keeps it: the renderer's
    // start is not counted.
    Gtk::Window browserWindow;
    browserWindow.set_default_size(760, 520);
    browserWindow.set_child(*Gtk::make_managed<Gtk::Label>("A browser window"));
    browserWindow.present();
    spin(10, [&] { return browserWindow.get_mapped(); });
    untilPainted(browserWindow, SteadyClock::now());

    auto controller = HistoryWindowController::shared();
    const auto history = std::make_shared<const HistoryList>(loaded);
    static FixedHistory fixed(history);
    controller->setHistory(fixed);
    const auto listed = [&] { return !controller->isListing() && !controller->listing().rows->empty(); };
    start = SteadyClock::now();
    longestTurn = longestFrame = 0;
    Gtk::Window* window = nullptr;
    turn([&] {
        window = controller->window();
        window->present();
    });
    timeFrames(*window);
    const double builtMs = millisecondsSince(start);
    spin(10, [&] { return window->get_mapped(); });
    const double mappedMs = millisecondsSince(start);
    spin(30, listed);
    const double shownMs = untilPainted(*window, start);
    const double openTurn = longestTurn, openFrame = longestFrame;

    std::printf("pages %d, visits %zu, rows %zu\n", pages, visits.size(), rows.size());
    std::printf("read items.json      %8.1f ms\n", readMs);
    std::printf("make visits          %8.1f ms\n", visitsMs);
    std::printf("make rows            %8.1f ms\n", rowsMs);
    std::printf("window built         %8.1f ms\n", builtMs);
    std::printf("window mapped        %8.1f ms\n", mappedMs);
    std::printf("window painted, rows %8.1f ms, longest main-loop turn %6.1f ms (frame %6.1f)\n", shownMs, openTurn, openFrame);

    std::vector<std::string> queries = {"c", "café", "site42.example/articles/4", "number 49999", "no such page", ""};
    if (argc > 2) queries.assign(argv + 2, argv + argc);
    for (const auto& query : queries) {
        spin(0.3);
        start = SteadyClock::now();
        longestTurn = longestFrame = 0;
        const double startCpu = threadMilliseconds();
        turn([&] { controller->searchField().set_text(query); });
        spin(30, [&] { return !controller->isListing(); });
        const double listedMs = millisecondsSince(start);
        const double listedCpu = threadMilliseconds() - startCpu;
        const double drawnMs = untilPainted(*window, start);
        std::printf("search %-28s listed %6.1f ms (main cpu %6.1f), drawn %6.1f ms, longest turn %6.1f ms (frame %6.1f), rows %zu\n",
                    ("\"" + query + "\"").c_str(), listedMs, listedCpu, drawnMs, longestTurn, longestFrame, controller->listing().rows->size());
    }
    spin(0.3);
    start = SteadyClock::now();
    longestTurn = 0;
    turn([&] { controller->reloadHistory(); });
    spin(0.5);
    std::printf("reload                longest turn %6.1f ms\n", longestTurn);
    return 0;
}
