// The quick-open panel over a large history: 100,000 items by default. From a start with nothing read:
// the history read and prepared for matching on the index's thread (each part as it comes), the panel's
// first show the moment the history has been read (to the first frame listing history rows), then a
// ten-letter query typed three times as real key presses (xdotool, a key every 60 ms, a quick typist).
// Each keystroke is timed from the key's arrival to the list updated on screen: the window's next frame
// painted, with the rows found, laid out and drawn by the renderer the browser would choose, not
// counting the wait for the frame's time slot. The run fails when the worst keystroke takes 16 ms or
// more, or the first show lists no history within 100 ms.
//   xvfb-run -a build/bench/quenmar_quickopen_bench [items] [query]
#include <gtkmm.h>
#include <spawn.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "app/GraphicsRenderer.h"
#include "data/HistoryStore.h"
#include "data/ProtectedFile.h"
#include "foundation/JsonConventions.h"
#include "open/QuickOpenHistoryIndex.h"
#include "open/StoreHistorySource.h"
#include "open/gtk/QuickOpenPanel.h"

using namespace quenmar;

namespace {

using SteadyClock = std::chrono::steady_clock;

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

Gtk::Widget* findNamed(Gtk::Widget& root, const std::string& name) {
    if (std::string(root.get_name()) == name) return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = findNamed(*child, name)) return found;
    }
    return nullptr;
}

struct KeyStamp {
    SteadyClock::time_point arrived;
    SteadyClock::time_point settled;
    int paintedBefore = 0;
};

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
    // As at the browser's start: nothing read yet. The panel is made with the window, which starts
    // reading the history and preparing it on the index's thread.
    const HistoryStore store(folder);
    // Declared first: the index it watches goes before it.
    struct PartWatch final : QuickOpenHistoryObserver {
        std::function<void()> changed;
        void quickOpenHistoryDidChange() override { changed(); }
    } partWatch;
    StoreHistorySource history(store, NotificationCenter::defaultCenter());
    QuickOpenHistoryIndex index(history);
    std::vector<std::pair<double, std::size_t>> parts;
    const auto started = SteadyClock::now();
    double historyRead = 0;
    std::optional<SteadyClock::time_point> readyAt;
    std::size_t firstPart = 0;
    partWatch.changed = [&] {
        if (historyRead == 0 && store.cached()) historyRead = millisecondsSince(started);
        parts.emplace_back(millisecondsSince(started), index.current()->size());
        if (!readyAt && index.current()->size() > 0) {
            readyAt = SteadyClock::now();
            firstPart = index.current()->size();
        }
    };
    index.addObserver(partWatch);

    Gtk::Window window;
    window.set_title("Quick open bench");
    window.set_default_size(1000, 800);
    Gtk::Overlay content;
    Gtk::Label page("page");
    content.set_child(page);
    window.set_child(content);
    QuickOpenPanel panel;
    panel.historyIndex = &index;
    panel.attach(content);
    window.present();
    FrameWatch frames;
    frames.watch(window);

    // The first show, the moment the history has been read: the earliest there is anything to list, and
    // the least of it prepared. Timed to the first frame that lists history rows.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
    while (!store.cached() && SteadyClock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    if (historyRead == 0) historyRead = millisecondsSince(started);
    const auto shown = SteadyClock::now();
    panel.show(std::nullopt);
    // The panel takes a prepared part as it comes: the frame after the first one lists it.
    while (!readyAt && SteadyClock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    const int paintedBefore = frames.painted;
    frames.waitBeyond(paintedBefore);
    double firstRows = -1;
    for (std::size_t i = 0; i < frames.done.size(); ++i) {
        if (readyAt && frames.done[i] > *readyAt && frames.done[i] > shown) {
            firstRows = std::chrono::duration<double, std::milli>(frames.done[i] - shown).count();
            break;
        }
    }
    const std::size_t rowsShown = firstPart;
    while (!index.current()->isComplete() && SteadyClock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    std::printf("history: %zu items read in %.0f ms from start\n", store.cached() ? store.cached()->size() : 0, historyRead);
    for (const auto& [at, count] : parts) std::printf("  index: %zu items prepared %.0f ms from start\n", count, at);
    const double indexBuilt = parts.empty() ? -1 : parts.back().first - historyRead;
    std::printf("index built off the main thread in %.0f ms after the read\n", indexBuilt);
    std::printf("first show, as the history was read: history rows (%zu prepared) on screen in %.1f ms (goal: within 100 ms)\n", rowsShown, firstRows);

    auto* entry = dynamic_cast<Gtk::Entry*>(findNamed(*window.get_child(), "quick-open-entry"));
    if (!entry) return 1;
    // Each key is stamped as the window receives it from the display, before the panel's field sees it;
    // settled: the main loop has run everything the key started and waits (an idle runs).
    std::vector<KeyStamp> stamps;
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [&](guint, guint, Gdk::ModifierType) {
            stamps.push_back({SteadyClock::now(), {}, frames.painted});
            const auto index = stamps.size() - 1;
            Glib::signal_idle().connect_once([&stamps, index] { stamps[index].settled = SteadyClock::now(); });
            return false;
        },
        false);
    window.add_controller(keys);

    // handled and drawn: from the key's arrival to the window's next frame painted (layout, the rows in
    // view, drawing), without the wait for the frame's time slot (the frame clock keeps to the display's
    // refresh rate); this is the work from the key to the list on screen, which must fit in one frame.
    std::vector<double> updated;
    for (int round = 0; round < 3; ++round) {
        entry->set_text("");
        runFor(std::chrono::milliseconds(200));
        stamps.clear();
        // Real key presses through the display, a key every 60 ms (a quick typist).
        std::string command = "xdotool search --name '^Quick open bench$' windowfocus --sync key --delay 60";
        for (const char letter : query) command += std::string(" ") + letter;
        // Spawned, not forked: after a fork every page the browser writes costs a fault until the child has
        // gone, which a person's typing never pays and which landed on the first key of each round.
        gchar** argv = nullptr;
        pid_t typist = 0;
        const bool started = g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr) &&
                             posix_spawnp(&typist, argv[0], nullptr, nullptr, argv, environ) == 0;
        g_strfreev(argv);
        if (!started) {
            std::fprintf(stderr, "Cannot run xdotool.\n");
            return 1;
        }
        g_child_watch_add(typist, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
        const auto typingDeadline = SteadyClock::now() + std::chrono::seconds(20);
        while ((stamps.size() < query.size() || frames.painted <= stamps.back().paintedBefore) && SteadyClock::now() < typingDeadline)
            g_main_context_iteration(nullptr, TRUE);
        runFor(std::chrono::milliseconds(100));
        if (stamps.size() != query.size()) {
            std::fprintf(stderr, "%zu of %zu key presses arrived.\n", stamps.size(), query.size());
            return 1;
        }
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            const auto& stamp = stamps[i];
            if (frames.painted <= stamp.paintedBefore) return 1;
            const double total = std::chrono::duration<double, std::milli>(frames.doneAfter(stamp.paintedBefore) - stamp.arrived).count();
            const double idle = std::chrono::duration<double, std::milli>(stamp.settled - stamp.arrived).count();
            const double slotWait =
                std::max(0.0, std::chrono::duration<double, std::milli>(frames.begunAfter(stamp.paintedBefore) - stamp.arrived).count() - idle);
            updated.push_back(total - slotWait);
            std::printf("  round %d key %zu \"%s\": settled %.2f ms, drawn %.2f ms, updated %.2f ms\n", round + 1, i + 1,
                        query.substr(0, i + 1).c_str(), idle, total, total - slotWait);
        }
        if (std::string(entry->get_text()) != query) {
            std::fprintf(stderr, "The field holds \"%s\", not \"%s\".\n", std::string(entry->get_text()).c_str(), query.c_str());
            return 1;
        }
    }
    std::sort(updated.begin(), updated.end());
    std::printf("keystrokes: %zu; key to updated list median %.2f ms, worst %.2f ms (target: worst under 16 ms)\n", updated.size(),
                updated[updated.size() / 2], updated.back());
    const bool met = updated.back() < 16.0 && firstRows >= 0 && firstRows <= 100;
    std::printf("%s\n", met ? "goals met" : "GOALS NOT MET");
    return met ? 0 : 2;
}
