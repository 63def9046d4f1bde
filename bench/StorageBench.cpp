// Protected read and update of a 1,000-item history and of a 50-window, 20-tab session, on real files
// (each write is flushed to the disk, so the update times mostly measure the disk's flush).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "data/BrowserSession.h"
#include "data/HistoryStore.h"
#include "data/ProtectedFile.h"
#include "foundation/JsonConventions.h"

using namespace quenmar;

namespace {

// Times each call of the body on its own, sorts the times and takes the element at half the count:
// with 30 runs that is index 15, the 16th shortest, not a mean of the middle two. The count must
// be at least 1, since an empty list has no element to return.
double medianMilliseconds(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

HistoryList makeHistory(int count) {
    HistoryList list;
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<QMItem>(makeUuid(), "url", "https://site" + std::to_string(i) + ".example/path/page?id=" + std::to_string(i));
        item->title = "A page title of ordinary length, number " + std::to_string(i);
        item->lastVisitedAt = std::chrono::system_clock::now();
        list.push_back(item);
    }
    return list;
}

// Builds windows times tabs pages in memory, so 50 and 20 give 1,000 tabs. Each window's frame
// starts 10 further along than the one before, and the tabs with an even index get true as their
// last field.
BrowserSession makeSession(int windows, int tabs) {
    BrowserSession session{{}, BrowserSession::currentVersion};
    for (int w = 0; w < windows; ++w) {
        BrowserSessionWindow window;
        window.frame = "{{" + std::to_string(w * 10) + ", 40}, {1280, 800}}";
        for (int t = 0; t < tabs; ++t) {
            window.tabs.push_back({*Url::parse("https://w" + std::to_string(w) + ".example/tab/" + std::to_string(t)),
                                   "Tab " + std::to_string(t), std::nullopt, t % 2 == 0});
        }
        session.windows.push_back(std::move(window));
    }
    return session;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that isn't a number becomes 0 through atoi, and the lower bound of 1 keeps the median's
    // index valid.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const bench::BenchFolder scratch("quenmar-storage-bench");
    const std::string& folder = scratch.path();

    const ProtectedFile::Location history("items.json", folder);
    const auto items = makeHistory(1000);
    (void)ProtectedFile::modify<HistoryList>(history, [] { return HistoryList{}; }, [&](HistoryList& list) {
        // Fills the file before any timing, so the reads below load all 1,000 items.
        list = items;
        return true;
    });
    const double historyRead = medianMilliseconds(runs, [&] { (void)ProtectedFile::read<HistoryList>(history); });
    int counter = 0;
    const double historyUpdate = medianMilliseconds(runs, [&] {
        (void)ProtectedFile::modify<HistoryList>(history, [] { return HistoryList{}; }, [&](HistoryList& list) {
            // The counter gives every run a title not used before, so no update repeats the last
            // one's content.
            list.front()->title = "Retitled " + std::to_string(++counter);
            return true;
        });
    });

    const auto session = makeSession(50, 20);
    (void)writeBrowserSession(folder, session);
    const double sessionRead = medianMilliseconds(runs, [&] { (void)loadBrowserSession(folder); });
    const double sessionUpdate = medianMilliseconds(runs, [&] {
        auto changed = session;
        // The remainder keeps the index within the 20 tabs, 0 to 19. The counter carries on from
        // the history runs: after 30 of them the first value here is 31 % 20 = 11, and consecutive
        // runs always differ. Copying the session is part of the measured time.
        changed.windows[0].selectedIndex = ++counter % 20;
        (void)writeBrowserSession(folder, changed);
    });
    // The first run may still replace the index left by the last update; later runs write the same
    // session again.
    const double sessionUnchanged = medianMilliseconds(runs, [&] { (void)writeBrowserSession(folder, session); });

    std::printf("history, 1000 items (%ju bytes): read %.2f ms, update %.2f ms\n",
                static_cast<std::uintmax_t>(std::filesystem::file_size(history.file)), historyRead, historyUpdate);
    // The name here has to match the file that writeBrowserSession creates in the folder, because
    // file_size throws when the file doesn't exist.
    std::printf("session, 50 windows x 20 tabs (%ju bytes): read %.2f ms, update %.2f ms, unchanged update %.2f ms\n",
                static_cast<std::uintmax_t>(std::filesystem::file_size(folder + "/session.json")), sessionRead, sessionUpdate, sessionUnchanged);
    return 0;
}
