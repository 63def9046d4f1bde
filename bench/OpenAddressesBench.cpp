// Opening 50 addresses in the running browser, as other programs hand them over: first one at a time
// (each once the previous page was requested), then 50 more at once. Fresh profile, display and bus per run.
// Reports the main loop's stalls while the tabs open and load, and how much of each stall the tab list's
// own work took (the program's "tab-list" section of its stall log).
// Run: build/bench/quenmar_open_addresses_bench [addresses [runs]]   (needs Xvfb and dbus-daemon)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/LaunchTraceReader.h"
#include "support/LoopbackServer.h"
#include "support/MainLoopStallReader.h"
#include "support/ProgramHarness.h"

using namespace quenmar::test;

namespace {

struct Figures {
    double longestStall = 0;
    double longestTabList = 0;        // the tab list's time inside one stall
    double stallWithLongestTabList = 0;  // the whole of that stall
    int stallsOver100 = 0;
    int tabListStallsOver100 = 0;     // stalls whose tab-list share alone passes 100 ms
};

Figures summarize(const std::vector<MainLoopStall>& stalls, std::size_t from, std::size_t to) {
    Figures figures;
    for (std::size_t i = from; i < to && i < stalls.size(); ++i) {
        const auto& stall = stalls[i];
        const double tabList = stall.section("tab-list");
        figures.longestStall = std::max(figures.longestStall, stall.milliseconds);
        if (stall.milliseconds > 100) ++figures.stallsOver100;
        if (tabList > 100) ++figures.tabListStallsOver100;
        if (tabList > figures.longestTabList) {
            figures.longestTabList = tabList;
            figures.stallWithLongestTabList = stall.milliseconds;
        }
    }
    return figures;
}

void print(const char* phase, const Figures& figures) {
    std::printf("  %-22s longest stall %7.1f ms; tab list's longest share %6.1f ms (of a %.1f ms stall); stalls > 100 ms: %d, "
                "of them by the tab list alone: %d\n",
                phase, figures.longestStall, figures.longestTabList, figures.stallWithLongestTabList, figures.stallsOver100,
                figures.tabListStallsOver100);
}

// Waits until no stall has been logged for a second, so that the loads' own stalls are counted.
void waitForQuiet(const std::string& stallPath) {
    std::size_t seen = readMainLoopStalls(stallPath).size();
    for (int quietChecks = 0; quietChecks < 4;) {
        waitUntil([] { return false; }, 0.25, 0.25);
        const auto now = readMainLoopStalls(stallPath).size();
        quietChecks = now == seen ? quietChecks + 1 : 0;
        seen = now;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int addresses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    for (int run = 1; run <= runs; ++run) {
        LoopbackServer server;
        auto pathOf = [](const char* phase, int i) { return std::string("/") + phase + std::to_string(i); };
        for (const char* phase : {"single", "burst"})
            for (int i = 0; i < addresses; ++i)
                server.route(pathOf(phase, i), HttpResponse::page(std::string(phase) + " page " + std::to_string(i)));
        server.route("/start", HttpResponse::page("Start"));
        ProgramHarness harness;
        const auto stallPath = harness.home() + "/stalls";
        const auto tracePath = harness.home() + "/launch-trace";
        harness.setEnvironment("QUENMAR_MAIN_LOOP_STALLS", stallPath);
        harness.setEnvironment("QUENMAR_LAUNCH_TRACE", tracePath);
        const pid_t pid = harness.launch({server.url("/start")});
        if (!server.waitForRequest("/start", 60) || !waitUntil([&] { return readLaunchTrace(tracePath).has("first-frame"); }, 60, 0.05)) {
            std::fprintf(stderr, "the browser did not start: %s\n", harness.output(pid).c_str());
            return 1;
        }
        // The launch's own stalls (the first frame) are not the tab list's.
        waitForQuiet(stallPath);
        const auto launchStalls = readMainLoopStalls(stallPath).size();

        bool complete = true;
        for (int i = 0; i < addresses && complete; ++i) {
            harness.launch({server.url(pathOf("single", i))});
            complete = server.waitForRequest(pathOf("single", i), 60).has_value();
        }
        waitForQuiet(stallPath);
        const auto singleStalls = readMainLoopStalls(stallPath).size();

        std::vector<std::string> burst;
        for (int i = 0; i < addresses; ++i) burst.push_back(server.url(pathOf("burst", i)));
        harness.launch(burst);
        for (int i = 0; i < addresses && complete; ++i) complete = server.waitForRequest(pathOf("burst", i), 120).has_value();
        waitForQuiet(stallPath);
        const auto stalls = readMainLoopStalls(stallPath);
        const auto trace = readLaunchTrace(tracePath);
        harness.terminate(pid, 20);

        std::printf("run %d: %d addresses one at a time, then %d at once%s; web views made %d\n", run, addresses, addresses,
                    complete ? "" : " (some pages were never requested)", trace.webViewsMade);
        print("one at a time", summarize(stalls, launchStalls, singleStalls));
        print("at once", summarize(stalls, singleStalls, stalls.size()));
        std::fflush(stdout);
    }
    return 0;
}
