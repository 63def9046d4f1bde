#pragma once
// A rule list shaped like the blocking lists people install: host blocks, path and script filters for third
// parties, and a few allow rules of a higher priority.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quenmar::bench {

inline std::vector<nlohmann::json> blockingRules(int count, int firstId = 1) {
    std::vector<nlohmann::json> rules;
    rules.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = firstId; i < firstId + count; ++i) {
        nlohmann::json rule = {{"id", i}, {"action", {{"type", "block"}}}};
        const int kind = i % 100;
        if (kind >= 70 && kind < 85) {
            rule["condition"] = {{"urlFilter", "/ads" + std::to_string(i) + "/*banner"}, {"resourceTypes", {"image", "sub_frame"}}};
        } else if (kind >= 85 && kind < 97) {
            rule["condition"] = {{"urlFilter", "track" + std::to_string(i) + ".js"}, {"resourceTypes", {"script"}}, {"domainType", "thirdParty"}};
        } else if (kind >= 97) {
            rule["priority"] = 2;
            rule["action"]["type"] = "allow";
            rule["condition"] = {{"urlFilter", "||cdn" + std::to_string(i) + ".test/lib^"}};
        } else {
            rule["condition"] = {{"urlFilter", "||tracker" + std::to_string(i) + ".test^"}};
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

}  // namespace quenmar::bench
