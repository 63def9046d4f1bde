// The quick-open panel over a large history: 100,000 items by default, a ten-letter query typed one
// key at a time into the real panel. Each keystroke is timed from the key to the list updated on
// screen (rows rebuilt, the list model spliced, the list view laid out and its rows bound).
//   xvfb-run -a build/bench/quenmar_quickopen_bench [items] [query]
#include <gtkmm.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "data/HistoryStore.h"
#include "data/ProtectedFile.h"
#include "foundation/JsonConventions.h"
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

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    const std::string query = argc > 2 ? argv[2] : "notebookre";
    char pattern[] = "/tmp/quenmar-quickopen-bench-XXXXXX";
    const std::string home = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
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
    const auto history = std::make_shared<const HistoryList>(HistoryStore(folder).load());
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

    // handled: the key's own work (rows rebuilt, model spliced, list view told); shown: until the main
    // loop has nothing left to do (layout, binding of the rows on screen, painting).
    std::vector<double> handled, shown;
    for (int round = 0; round < 3; ++round) {
        entry->set_text("");
        settle();
        for (std::size_t i = 1; i <= query.size(); ++i) {
            start = SteadyClock::now();
            // What a key press does: one character inserted at the end (set_text would delete and
            // insert, two changes).
            int position = static_cast<int>(i - 1);
            entry->insert_text(query.substr(i - 1, 1), 1, position);
            const double work = millisecondsSince(start);
            settle();
            const double total = millisecondsSince(start);
            handled.push_back(work);
            shown.push_back(total);
            if (round == 0) std::printf("  key %zu \"%s\": handled %.2f ms, shown %.2f ms\n", i, query.substr(0, i).c_str(), work, total);
        }
    }
    std::sort(handled.begin(), handled.end());
    std::sort(shown.begin(), shown.end());
    std::printf("keystrokes: %zu; handled median %.2f ms, worst %.2f ms; shown median %.2f ms, worst %.2f ms (target: worst under 16 ms)\n",
                handled.size(), handled[handled.size() / 2], handled.back(), shown[shown.size() / 2], shown.back());
    auto& times = shown;
    return times.back() < 16.0 ? 0 : 2;
}
