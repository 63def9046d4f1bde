// Starts of the real program with a folder-installed extension that ships declarativeNetRequest rules, as
// a person has it: start → the first page's load event, beside the same start with no extension. Cold is a
// fresh profile's first start after the install (the runtime copy made and the rules compiled); warm is a
// later start of that profile.
// Run: build/bench/quenmar_extension_start_bench [warm runs] [cold runs]   (starts its own displays; needs Xvfb and dbus-daemon)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchRuleLists.h"
#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"

using namespace quenmar::test;
using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

namespace {

double nowMilliseconds() { return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count(); }

// A filter list's mix: host blocks, path blocks by type, third-party scripts, 3% allow rules above them.
// One unpacked extension with a background worker and the rules in one file, as blockers ship them.
std::string writeExtension(const std::string& folder, int rules) {
    runCommand("mkdir -p '" + folder + "'");
    std::ofstream(folder + "/rules.json") << json(quenmar::bench::blockingRules(rules)).dump();
    std::ofstream(folder + "/background.js") << "chrome.runtime.onInstalled.addListener(() => {});\n";
    const json manifest = {{"manifest_version", 3},
                           {"name", "Bench blocker"},
                           {"version", "1.0"},
                           {"background", {{"service_worker", "background.js"}}},
                           {"permissions", {"declarativeNetRequest"}},
                           {"declarative_net_request", {{"rule_resources", {{{"id", "rules"}, {"enabled", true}, {"path", "rules.json"}}}}}}};
    std::ofstream(folder + "/manifest.json") << manifest.dump(2);
    return folder;
}

// Start → the page's load event, or a negative time when it did not load.
double startOnce(ProgramHarness& harness) {
    LoopbackServer server;
    std::atomic<double> loadedAt{-1};
    server.route("/page", HttpResponse{200, "text/html; charset=utf-8",
                                       "<html><head><title>Bench page</title></head><body><h1>Bench page</h1>"
                                       "<script>addEventListener('load', () => fetch('/loaded'));</script></body></html>"});
    server.route("/loaded", [&](const HttpRequest&) {
        if (loadedAt.load() < 0) loadedAt = nowMilliseconds();
        return HttpResponse{200, "text/plain", "ok"};
    });
    const double start = nowMilliseconds();
    const pid_t pid = harness.launch({server.url("/page")});
    const bool loaded = server.waitForRequest("/loaded", 120).has_value();
    harness.terminate(pid, 30);
    if (!loaded) std::fprintf(stderr, "the page did not load: %s\n", harness.output(pid).c_str());
    return loaded ? loadedAt - start : -1;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string loadAverages() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Times {
    double warm = -1, cold = -1;
};

// Cold: each run a fresh profile (installed, then started once); warm: later starts of the last one.
Times measure(int rules, int warmRuns, int coldRuns, const std::string& scratch) {
    std::vector<double> cold, warm;
    const auto source = rules > 0 ? writeExtension(scratch + "/extension-" + std::to_string(rules), rules) : std::string();
    for (int run = 0; run < coldRuns; ++run) {
        ProgramHarness harness;
        if (rules > 0) {
            const auto store = harness.dataDirectory() + "/WebExtensions";
            runCommand("mkdir -p '" + store + "'");
            const auto installed = runCommand(std::string(QUENMAR_EXTENSION_INSTALL_HELPER) + " '" + store + "' '" + source + "' 1");
            if (installed.exitCode != 0) std::fprintf(stderr, "install failed: %s\n", installed.output.c_str());
        }
        cold.push_back(startOnce(harness));
        if (run + 1 < coldRuns) continue;
        for (int k = 0; k < warmRuns; ++k) warm.push_back(startOnce(harness));
    }
    return {median(warm), median(cold)};
}

}  // namespace

int main(int argc, char** argv) {
    const int warmRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int coldRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ProgramHarness folders;
    const std::string loadBefore = loadAverages();
    const auto none = measure(0, warmRuns, coldRuns, folders.home());
    std::printf("no extension: start to first page loaded: warm %.0f ms (median of %d), cold %.0f ms (median of %d)\n", none.warm, warmRuns, none.cold,
                coldRuns);
    for (const int rules : {30000, 150000}) {
        const auto times = measure(rules, warmRuns, coldRuns, folders.home());
        std::printf("folder-installed extension with %d rules: start to first page loaded: warm %.0f ms (%+.0f ms beside no extension), cold %.0f ms (%+.0f ms)\n",
                    rules, times.warm, times.warm - none.warm, times.cold, times.cold - none.cold);
    }
    std::printf("load averages %s before, %s after\n", loadBefore.c_str(), loadAverages().c_str());
    return 0;
}
