// Restores a saved session (10 windows × 20 tabs by default) through the browser's own launch, with a fresh
// profile, display and bus, and reports what a user sees: the first painted frame, when the front window's
// selected page is requested, the main loop's stalls after that frame, and how many web views were made.
// Run: build/bench/quenmar_session_bench [windows [tabs per window [runs [trace]]]]   (needs Xvfb and dbus-daemon)
// With "trace", every launch event and stall of a run is listed by its time since the launch. GSK_RENDERER
// set for the bench is handed to the program.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "data/BrowserSession.h"
#include "support/LaunchTraceReader.h"
#include "support/LoopbackServer.h"
#include "support/MainLoopStallReader.h"
#include "support/ProgramHarness.h"

using namespace quenmar;
using namespace quenmar::test;
using SteadyClock = std::chrono::steady_clock;

namespace {

double nowMilliseconds() { return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count(); }

// "<end, Unix seconds> <milliseconds>" lines, turned into (start on the monotonic clock in ms, length).
std::vector<std::pair<double, double>> readStalls(const std::string& path) {
    const double realMinusSteady = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count() - nowMilliseconds();
    std::vector<std::pair<double, double>> stalls;
    for (const auto& stall : readMainLoopStalls(path)) stalls.emplace_back(stall.endedAt * 1000 - realMinusSteady - stall.milliseconds, stall.milliseconds);
    return stalls;
}

// The named sections of the stall that lasted `milliseconds`, as "name=ms ...".
std::string sectionsOf(const std::string& path, double milliseconds) {
    std::string text;
    for (const auto& stall : readMainLoopStalls(path)) {
        if (stall.milliseconds != milliseconds) continue;
        for (const auto& [name, spent] : stall.sections) text += " " + name + "=" + std::to_string(static_cast<int>(spent)) + " ms";
        break;
    }
    return text.empty() ? " none" : text;
}

// The run's launch events and stalls in the order they happened, in ms since the launch.
void printTimeline(const LaunchTraceRecord& trace, const std::string& stallPath, double start) {
    std::vector<std::pair<double, std::string>> lines;
    for (const auto& [event, at] : trace.events) lines.emplace_back(at - start, event);
    const auto stalls = readMainLoopStalls(stallPath);
    const auto starts = readStalls(stallPath);
    for (std::size_t i = 0; i < stalls.size() && i < starts.size(); ++i) {
        std::string text = "stall " + std::to_string(static_cast<int>(stalls[i].milliseconds)) + " ms";
        for (const auto& [name, spent] : stalls[i].sections) text += " " + name + "=" + std::to_string(static_cast<int>(spent));
        lines.emplace_back(starts[i].first - start, text);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, text] : lines) std::printf("    %8.1f  %s\n", at, text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int windowCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int tabsPerWindow = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const bool listTrace = argc > 4 && std::string(argv[4]) == "trace";

    for (int run = 1; run <= runs; ++run) {
        LoopbackServer server;
        std::mutex mutex;
        std::vector<std::pair<std::string, double>> requests;
        auto pageFor = [&](int w, int t) { return "/w" + std::to_string(w) + "t" + std::to_string(t); };
        for (int w = 0; w < windowCount; ++w) {
            for (int t = 0; t < tabsPerWindow; ++t) {
                const auto path = pageFor(w, t);
                server.route(path, [&, path, w, t](const HttpRequest&) {
                    std::lock_guard lock(mutex);
                    requests.emplace_back(path, nowMilliseconds());
                    return HttpResponse::page("Window " + std::to_string(w) + " tab " + std::to_string(t));
                });
            }
        }
        ProgramHarness harness;
        BrowserSession session{{}, BrowserSession::currentVersion};
        for (int w = 0; w < windowCount; ++w) {
            BrowserSessionWindow window;
            window.frame = "{{" + std::to_string(w * 20) + ", 40}, {900, 700}}";
            window.selectedIndex = w % tabsPerWindow;
            for (int t = 0; t < tabsPerWindow; ++t)
                window.tabs.push_back({*Url::parse(server.url(pageFor(w, t))), "Tab " + std::to_string(t), std::nullopt, std::nullopt});
            session.windows.push_back(std::move(window));
        }
        const auto dataFolder = harness.dataDirectory() + "/Data";
        harness.runCommand("mkdir -p '" + dataFolder + "'");
        if (!writeBrowserSession(dataFolder, session)) {
            std::fprintf(stderr, "cannot write the session\n");
            return 1;
        }
        const auto tracePath = harness.home() + "/launch-trace";
        const auto stallPath = harness.home() + "/stalls";
        harness.setEnvironment("QUENMAR_LAUNCH_TRACE", tracePath);
        harness.setEnvironment("QUENMAR_MAIN_LOOP_STALLS", stallPath);
        // A renderer named for the bench reaches the program, to compare GTK's renderers.
        if (const char* renderer = std::getenv("GSK_RENDERER")) harness.setEnvironment("GSK_RENDERER", renderer);

        const double start = nowMilliseconds();
        const pid_t pid = harness.launch();
        // The file lists windows back to front: the last window is in front.
        const auto frontPage = pageFor(windowCount - 1, (windowCount - 1) % tabsPerWindow);
        const bool frontRequested = server.waitForRequest(frontPage, 60).has_value();
        const bool restored = waitUntil([&] { return readLaunchTrace(tracePath).first("session-restored").has_value(); }, 120, 0.1);
        // Pages of the last windows and their stalls: a quiet second after the restore.
        for (int w = 0; w < windowCount; ++w) server.waitForRequest(pageFor(w, w % tabsPerWindow), 30);
        waitUntil([] { return false; }, 1.0, 0.1);
        const auto trace = readLaunchTrace(tracePath);
        const auto stalls = readStalls(stallPath);
        harness.terminate(pid, 20);

        std::optional<double> frontRequestedAt;
        int selectedRequested = 0, otherRequested = 0;
        {
            std::lock_guard lock(mutex);
            for (const auto& [path, at] : requests) {
                if (path == frontPage && !frontRequestedAt) frontRequestedAt = at;
            }
            for (int w = 0; w < windowCount; ++w) {
                for (int t = 0; t < tabsPerWindow; ++t) {
                    const bool asked = std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.first == pageFor(w, t); });
                    if (!asked) continue;
                    if (t == w % tabsPerWindow) ++selectedRequested;
                    else ++otherRequested;
                }
            }
        }
        const auto painted = trace.first("first-frame");
        double worstAfterPaint = 0, worstBefore = 0;
        for (const auto& [stallStart, length] : stalls) {
            if (painted && stallStart >= *painted) worstAfterPaint = std::max(worstAfterPaint, length);
            else worstBefore = std::max(worstBefore, length);
        }
        std::printf("run %d: %d windows × %d tabs%s%s\n", run, windowCount, tabsPerWindow, frontRequested ? "" : " (front page never requested)",
                    restored ? "" : " (restore never finished)");
        std::printf("  first window mapped          %8.1f ms\n", trace.first("window-mapped").value_or(start - 1) - start);
        std::printf("  first window painted         %8.1f ms\n", painted.value_or(start - 1) - start);
        std::printf("  front selected page requested %7.1f ms\n", frontRequestedAt.value_or(start - 1) - start);
        std::printf("  all windows restored         %8.1f ms\n", trace.first("session-restored").value_or(start - 1) - start);
        std::printf("  web views made               %8d\n", trace.webViewsMade);
        std::printf("  selected pages requested     %8d of %d; other tabs' pages %d\n", selectedRequested, windowCount, otherRequested);
        std::printf("  longest stall before / after first frame %.1f / %.1f ms (named work in it:%s)\n", worstBefore, worstAfterPaint,
                    sectionsOf(stallPath, worstAfterPaint).c_str());
        if (listTrace) printTimeline(trace, stallPath, start);
        std::fflush(stdout);
    }
    return 0;
}
