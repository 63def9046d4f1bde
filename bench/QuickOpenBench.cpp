// The quick-open panel over a large history: 100,000 items by default, a ten-letter query typed one
// key at a time into the real panel, a key every 60 ms (a quick typist). Each keystroke is timed from
// the key to the list updated on screen: the window's next frame painted, with the rows found, laid
// out and drawn by the renderer the browser would choose, not counting the wait for the frame's time
// slot. The run fails when the worst keystroke takes 16 ms or more.
//   xvfb-run -a build/bench/quenmar_quickopen_bench [items] [query]
#include <gtkmm.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "app/GraphicsRenderer.h"
#include "data/HistoryStore.h"
#include "data/ProtectedFile.h"
#include "foundation/JsonConventions.h"
#include "open/gtk/QuickOpenPanel.h"

using namespace quenmar;

namespace {

using SteadyClock = std::chrono::steady_clock;

// This thread's processor time: on a busy machine the wall clock also counts the time others ran.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double millisecondsSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

void seed(const std::string& folder, int items) {
    HistoryList list;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < items; ++i) {
        auto item = std::make_shared<QMItem>(makeUuid(), "url",
                                             "https://site" + std::to_string(i % 2000) + ".example/articles/" + std::to_string(i) + "-notebook-review");
        item->title = "An article of ordinary title length about keyboards, number " + std::to_string(i);
        item->lastVisitedAt = now - std::chrono::seconds(20 * i);
        list.push_back(item);
    }
    const ProtectedFile::Location location("items.json", folder);
    (void)ProtectedFile::withLock<bool>(location, [&]() -> Result<bool> {
        if (auto saved = ProtectedFile::save(list, location); !saved) return saved.error();
        return true;
    });
}

Gtk::Entry* findEntry(Gtk::Widget& root) {
    if (root.get_name() == "quick-open-entry") return dynamic_cast<Gtk::Entry*>(&root);
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = findEntry(*child)) return found;
    }
    return nullptr;
}

void settle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Runs the main loop for a while, as it runs between a person's key presses.
void runFor(std::chrono::milliseconds duration) {
    const auto until = SteadyClock::now() + duration;
    while (SteadyClock::now() < until) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
    }
}

// Counts the frames the window paints, and when each began (its time slot came) and was done.
struct FrameWatch {
    int painted = 0;
    SteadyClock::time_point beginning;
    std::vector<SteadyClock::time_point> begun;
    std::vector<SteadyClock::time_point> done;

    void watch(Gtk::Window& window) {
        auto* clock = window.get_frame_clock()->gobj();
        g_signal_connect_swapped(clock, "before-paint", G_CALLBACK(+[](FrameWatch* watch) { watch->beginning = SteadyClock::now(); }), this);
        // The window draws its frame and hands it to the display in its own paint handler: stamped right
        // after it, before handlers connected later (work the panel puts off until the frame is out).
        g_signal_connect_data(clock, "paint", G_CALLBACK(+[](GdkFrameClock*, FrameWatch* watch) {
                                  ++watch->painted;
                                  watch->begun.push_back(watch->beginning);
                                  watch->done.push_back(SteadyClock::now());
                              }),
                              this, nullptr, GConnectFlags(G_CONNECT_AFTER));
    }
    // Until a frame after the given count is painted; false after two seconds without one.
    bool waitBeyond(int count) {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
        // Wakes the blocking loop now and then, should no frame ever come.
        auto wake = Glib::signal_timeout().connect([] { return true; }, 20);
        while (painted == count && SteadyClock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
        wake.disconnect();
        return painted > count;
    }
    // The first frame after the given count: the one that shows what happened before it. Later ones (the
    // entry's cursor blinks in frames of its own) may already have come by the time the loop is idle.
    SteadyClock::time_point begunAfter(int count) const { return begun[static_cast<std::size_t>(count)]; }
    SteadyClock::time_point doneAfter(int count) const { return done[static_cast<std::size_t>(count)]; }
};

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    const std::string query = argc > 2 ? argv[2] : "notebookre";
    // The seeded history and everything the run writes live under this folder.
    const bench::BenchFolder scratch("quenmar-quickopen-bench");
    scratch.becomeHome();
    const std::string& home = scratch.path();
    // Drawn as the browser draws its windows on this machine.
    if (const auto renderer = chooseGraphicsRenderer()) std::printf("renderer: %s\n", renderer->c_str());
    if (!gtk_init_check()) {
        std::fprintf(stderr, "No display; run under xvfb-run.\n");
        return 1;
    }
    auto application = Gtk::Application::create("org.quenmar.QuickOpenBench", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();

    const std::string folder = home + "/Data";
    g_mkdir_with_parents(folder.c_str(), 0700);
    seed(folder, items);
    const auto loadStart = SteadyClock::now();
    const auto history = std::make_shared<const HistoryList>(HistoryStore(folder).load().value());
    std::printf("history: %zu items read in %.0f ms\n", history->size(), millisecondsSince(loadStart));

    {
        // The rows alone, without the toolkit.
        QuickOpenIndex index;
        auto prepared = SteadyClock::now();
        index.setHistory(*history);
        std::printf("history prepared for matching in %.0f ms\n", millisecondsSince(prepared));
        double worst = 0;
        for (std::size_t i = 1; i <= query.size(); ++i) {
            const auto begin = SteadyClock::now();
            const auto rows = index.results(query.substr(0, i)).rows.size();
            const double ms = millisecondsSince(begin);
            worst = std::max(worst, ms);
            std::printf("  rows for \"%s\": %zu in %.2f ms\n", query.substr(0, i).c_str(), rows, ms);
        }
        std::printf("rows alone: worst %.2f ms\n", worst);
    }

    Gtk::Window window;
    window.set_default_size(1000, 800);
    Gtk::Overlay content;
    Gtk::Label page("page");
    content.set_child(page);
    window.set_child(content);
    QuickOpenPanel panel;
    panel.historySource = [history] { return history; };
    panel.attach(content);
    window.present();
    settle();

    auto start = SteadyClock::now();
    panel.show(std::nullopt);
    settle();
    std::printf("panel shown with every item listed: %.1f ms\n", millisecondsSince(start));
    auto* entry = findEntry(*window.get_child());
    if (!entry) return 1;

    FrameWatch frames;
    frames.watch(window);

    // handled: the key's own work (rows found, the list told); settled: until the main loop has nothing
    // ready to run; drawn: until the window's next frame is painted (layout, the rows in view, drawing),
    // which includes waiting for the frame's time slot (the frame clock keeps to the display's refresh
    // rate, so up to a refresh interval of that is no work); updated: drawn without that wait, the work
    // from the key to the list on screen, which must fit in one frame.
    std::vector<double> handled, settled, drawn, updated, drawnCpu;
    for (int round = 0; round < 3; ++round) {
        entry->set_text("");
        runFor(std::chrono::milliseconds(200));
        for (std::size_t i = 1; i <= query.size(); ++i) {
            runFor(std::chrono::milliseconds(60));
            const int paintedBefore = frames.painted;
            start = SteadyClock::now();
            const double cpuStart = threadMilliseconds();
            // What a key press does: one character inserted at the end (set_text would delete and
            // insert, two changes).
            int position = static_cast<int>(i - 1);
            entry->insert_text(query.substr(i - 1, 1), 1, position);
            const double work = millisecondsSince(start);
            settle();
            const double idle = millisecondsSince(start);
            if (!frames.waitBeyond(paintedBefore)) {
                std::fprintf(stderr, "No frame was painted after key %zu.\n", i);
                return 1;
            }
            const double total = std::chrono::duration<double, std::milli>(frames.doneAfter(paintedBefore) - start).count();
            const double slotWait = std::max(0.0, std::chrono::duration<double, std::milli>(frames.begunAfter(paintedBefore) - start).count() - idle);
            const double cpu = threadMilliseconds() - cpuStart;
            handled.push_back(work);
            settled.push_back(idle);
            drawn.push_back(total);
            updated.push_back(total - slotWait);
            drawnCpu.push_back(cpu);
            std::printf("  round %d key %zu \"%s\": handled %.2f ms, settled %.2f ms, drawn %.2f ms, updated %.2f ms (processor %.2f ms)\n",
                        round + 1, i, query.substr(0, i).c_str(), work, idle, total, total - slotWait, cpu);
        }
    }
    for (auto* times : {&handled, &settled, &drawn, &updated, &drawnCpu}) std::sort(times->begin(), times->end());
    auto median = [](const std::vector<double>& times) { return times[times.size() / 2]; };
    std::printf("keystrokes: %zu; handled median %.2f ms, worst %.2f ms; settled median %.2f ms, worst %.2f ms; "
                "drawn (with the wait for the frame slot) median %.2f ms, worst %.2f ms; "
                "key to updated list median %.2f ms, worst %.2f ms (target: worst under 16 ms); "
                "main-thread processor time to drawn: median %.2f ms, worst %.2f ms\n",
                handled.size(), median(handled), handled.back(), median(settled), settled.back(), median(drawn), drawn.back(), median(updated),
                updated.back(), median(drawnCpu), drawnCpu.back());
    return updated.back() < 16.0 ? 0 : 2;
}
