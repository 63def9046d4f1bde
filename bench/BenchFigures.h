#pragma once
// Small helpers the benches share for what they print.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace quenmar::bench {

// The machine's load averages: wall-clock figures are lengthened by others' work.
inline std::string loadAverages() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// -1 for no values.
inline double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace quenmar::bench
