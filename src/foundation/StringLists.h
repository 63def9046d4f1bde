#pragma once
#include <algorithm>
#include <string>
#include <vector>

namespace quenmar {

// The list in order, each text once.
inline std::vector<std::string> sortedUnique(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

}  // namespace quenmar
