#pragma once
// Reads the file the program writes with QUENMAR_MAIN_LOOP_STALLS: one stall a line, "<end, Unix seconds>
// <milliseconds>" and the named sections of work within it as "<name>=<milliseconds>".
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quenmar::test {

struct MainLoopStall {
    double endedAt = 0;  // Unix seconds
    double milliseconds = 0;
    std::map<std::string, double> sections;  // name -> milliseconds inside the stall

    double section(const std::string& name) const {
        const auto found = sections.find(name);
        return found == sections.end() ? 0 : found->second;
    }
};

inline std::vector<MainLoopStall> readMainLoopStalls(const std::string& path) {
    std::vector<MainLoopStall> stalls;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        MainLoopStall stall;
        if (!(fields >> stall.endedAt >> stall.milliseconds)) continue;
        std::string named;
        while (fields >> named) {
            const auto equals = named.find('=');
            if (equals == std::string::npos) continue;
            stall.sections[named.substr(0, equals)] = std::stod(named.substr(equals + 1));
        }
        stalls.push_back(std::move(stall));
    }
    return stalls;
}

}  // namespace quenmar::test
