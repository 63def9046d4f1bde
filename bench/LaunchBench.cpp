// Launching with one loopback page, the browser beside a bare GTK 4 window holding one WebKitWebView, in
// interleaved runs with a fresh profile, display and bus each: start → page loaded, and window shown
// (mapped) → page requested. Both sides take the same renderer decision; the runs are repeated with each
// renderer forced, and every run says which renderer drew it and at what size.
// Run: build/bench/quenmar_launch_bench [runs]   (starts its own displays; needs Xvfb and dbus-daemon)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "support/LaunchTraceReader.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"

using namespace quenmar::test;
using SteadyClock = std::chrono::steady_clock;

namespace {

double nowMilliseconds() { return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count(); }

// "<event> <monotonic ms>" lines; the first of each event.

struct Run {
    double loaded = -1;          // start → the page's load event
    double shownToRequest = -1;  // window mapped → page requested (negative: requested before)
    double requested = -1;       // start → page requested
    double painted = -1;         // start → first painted frame
    std::string renderer;        // what drew the window
    std::string size;            // the window's size at its first frame, "816x616"
};

// renderer: the GSK_RENDERER to force, or empty for each side's own decision.
std::optional<Run> launchOnce(const std::string& bundle, const std::string& renderer) {
    LoopbackServer server;
    std::atomic<double> requestedAt{-1}, loadedAt{-1};
    server.route("/page", [&](const HttpRequest&) {
        if (requestedAt.load() < 0) requestedAt = nowMilliseconds();
        return HttpResponse{200, "text/html; charset=utf-8",
                            "<html><head><title>Bench page</title></head><body><h1>Bench page</h1>"
                            "<script>addEventListener('load', () => fetch('/loaded'));</script></body></html>"};
    });
    server.route("/loaded", [&](const HttpRequest&) {
        if (loadedAt.load() < 0) loadedAt = nowMilliseconds();
        return HttpResponse{200, "text/plain", "ok"};
    });
    ProgramHarness harness;
    const auto trace = harness.home() + "/launch-trace";
    harness.setEnvironment("QUENMAR_LAUNCH_TRACE", trace);
    if (!renderer.empty()) harness.setEnvironment("GSK_RENDERER", renderer);
    const double start = nowMilliseconds();
    const pid_t pid = harness.launch({server.url("/page")}, bundle);
    const bool loaded = server.waitForRequest("/loaded", 60).has_value();
    ProgramHarness::waitForFile(trace, 10);
    waitUntil([&] { return readLaunchTrace(trace).has("first-frame"); }, 10, 0.05);
    harness.terminate(pid, 10);
    if (!loaded) {
        std::fprintf(stderr, "the page did not load: %s\n", harness.output(pid).c_str());
        return std::nullopt;
    }
    const auto events = readLaunchTrace(trace);
    Run run;
    run.loaded = loadedAt - start;
    run.requested = requestedAt - start;
    if (auto mapped = events.first("window-mapped")) run.shownToRequest = requestedAt - *mapped;
    if (auto frame = events.first("first-frame")) run.painted = *frame - start;
    for (const auto& [event, at] : events.events) {
        if (event.rfind("renderer-", 0) == 0) run.renderer = event.substr(9);
        if (event.rfind("size-", 0) == 0) run.size = event.substr(5);
    }
    return run;
}

using quenmar::bench::loadAverages;
using quenmar::bench::median;

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // The bare window goes into a bundle-shaped folder so that the harness starts it like the browser.
    ProgramHarness folders;
    const std::string bareBundle = folders.home() + "/Bare.app";
    folders.runCommand("mkdir -p '" + bareBundle + "/Contents/MacOS' && ln -s '" QUENMAR_BARE_WINDOW "' '" + bareBundle +
                       "/Contents/MacOS/quenmar'");
    const std::vector<std::pair<std::string, std::string>> programs = {{"bare window", bareBundle}, {"quenmar", ProgramHarness::builtBundle()}};
    // One line per renderer at the end, so that a run's outcome reads at a glance.
    std::vector<std::string> summary;
    const std::string loadBefore = loadAverages();
    for (const std::string renderer : {"", "gl", "cairo"}) {
        const std::string label = renderer.empty() ? "each side's own decision" : ("GSK_RENDERER=" + renderer);
        std::printf("\n== renderer: %s ==\n", label.c_str());
        std::map<std::string, std::vector<Run>> results;
        std::map<std::string, std::string> used;
        for (int i = 0; i < runs; ++i) {
            // Interleaved, and each program goes first in every other round.
            for (int k = 0; k < 2; ++k) {
                const auto& [name, bundle] = programs[(i + k) % 2];
                if (auto run = launchOnce(bundle, renderer)) {
                    results[name].push_back(*run);
                    used[name] = run->renderer + " at " + run->size;
                    std::printf("run %2d %-12s loaded %7.1f ms  requested %7.1f ms  painted %7.1f ms  mapped→requested %7.1f ms  (%s, %s)\n", i + 1,
                                name.c_str(), run->loaded, run->requested, run->painted, run->shownToRequest, run->renderer.c_str(), run->size.c_str());
                    std::fflush(stdout);
                }
            }
        }
        auto medianOf = [&](const std::string& name, double Run::*field) {
            std::vector<double> values;
            for (const auto& run : results[name]) values.push_back(run.*field);
            return median(values);
        };
        std::printf("medians over %d runs each\n", runs);
        for (const auto& [name, bundle] : programs) {
            std::printf("%-12s start→loaded %7.1f ms  start→requested %7.1f ms  start→painted %7.1f ms  mapped→requested %7.1f ms  drawn by %s\n",
                        name.c_str(), medianOf(name, &Run::loaded), medianOf(name, &Run::requested), medianOf(name, &Run::painted),
                        medianOf(name, &Run::shownToRequest), used[name].c_str());
        }
        const double bareLoaded = medianOf("bare window", &Run::loaded), quenmarLoaded = medianOf("quenmar", &Run::loaded);
        std::printf("start→loaded ratio (quenmar / bare)        %.2f\n", quenmarLoaded / bareLoaded);
        char line[512];
        std::snprintf(line, sizeof line, "%-26s bare %7.1f ms (%s)  quenmar %7.1f ms (%s)  quenmar / bare %.2f", label.c_str(), bareLoaded,
                      used["bare window"].c_str(), quenmarLoaded, used["quenmar"].c_str(), quenmarLoaded / bareLoaded);
        summary.push_back(line);
        std::printf("mapped→requested difference (quenmar - bare) %.1f ms\n",
                    medianOf("quenmar", &Run::shownToRequest) - medianOf("bare window", &Run::shownToRequest));
    }
    std::printf("\nstart→loaded medians over %d runs each; load averages %s before, %s after\n", runs, loadBefore.c_str(), loadAverages().c_str());
    for (const auto& line : summary) std::printf("%s\n", line.c_str());
    return 0;
}
