#pragma once
// Reads the file the program writes with QUENMAR_LAUNCH_TRACE: "<event> <ms> [count]" lines, in the order
// written; "web-view-made" carries the number of page web views made so far.
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quenmar::test {

struct LaunchTraceRecord {
    std::vector<std::pair<std::string, double>> events;
    int webViewsMade = 0;

    std::optional<double> first(const std::string& name) const {
        for (const auto& [event, at] : events)
            if (event == name) return at;
        return std::nullopt;
    }
    bool has(const std::string& name) const { return first(name).has_value(); }
    // The index of the event's first line, or the number of events when it is missing.
    std::ptrdiff_t position(const std::string& name) const {
        return std::find_if(events.begin(), events.end(), [&](const auto& entry) { return entry.first == name; }) - events.begin();
    }
};

inline LaunchTraceRecord readLaunchTrace(const std::string& path) {
    LaunchTraceRecord trace;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string event;
        double at = 0;
        if (!(fields >> event >> at)) continue;
        trace.events.emplace_back(event, at);
        if (event == "web-view-made") fields >> trace.webViewsMade;
    }
    return trace;
}

}  // namespace quenmar::test
