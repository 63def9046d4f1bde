#include "extensions/engine/api/ContentRuleCache.h"

#include <algorithm>

namespace quenmar::content_rules {

using nlohmann::json;

namespace {

// Raised whenever the translation or the lists it makes change, so lists built by an older one go.
constexpr int kListFormat = 2;

bool cancels(const json& entry) {
    const auto action = entry.find("action");
    return action != entry.end() && action->is_object() && action->value("type", std::string()) == "ignore-previous-rules";
}

}  // namespace

std::string cacheKey(const CacheInputs& inputs) {
    auto rulesets = json::array();
    for (const auto& ruleset : inputs.enabledRulesets)
        rulesets.push_back({ruleset.id, ruleset.file, ruleset.size, ruleset.modified});
    json key = {{"format", kListFormat},
                {"version", inputs.extensionVersion},
                {"rulesets", std::move(rulesets)},
                {"dynamic", inputs.dynamicChanges},
                {"session", inputs.sessionChanges == 0 ? json(0) : json({inputs.runToken, inputs.sessionChanges})}};
    return key.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string indexText(const CompiledIndex& index) {
    return json{{"key", index.key}, {"digest", index.digest}, {"lists", index.lists}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<CompiledIndex> parseIndex(const std::string& text) {
    const auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const auto key = parsed.find("key"), digest = parsed.find("digest"), lists = parsed.find("lists");
    if (key == parsed.end() || !key->is_string() || digest == parsed.end() || !digest->is_string() || digest->get<std::string>().empty() ||
        lists == parsed.end() || !lists->is_number_unsigned() || lists->get<std::size_t>() == 0)
        return std::nullopt;
    return CompiledIndex{key->get<std::string>(), digest->get<std::string>(), lists->get<std::size_t>()};
}

std::vector<json> splitList(json list, std::size_t maxEntries) {
    const std::size_t total = list.size();
    const auto cancelling = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), cancels));
    std::size_t parts = maxEntries == 0 ? 1 : (total + maxEntries - 1) / maxEntries;
    // Every part but the last carries copies of (at most) all cancelling entries.
    while (parts > 1 && cancelling * (parts - 1) > total) --parts;
    if (parts <= 1) return {std::move(list)};
    const std::size_t size = (total + parts - 1) / parts;
    // The cancelling entries from each place on, so a part can end with those after it.
    std::vector<std::size_t> later;
    for (std::size_t i = 0; i < total; ++i)
        if (cancels(list[i])) later.push_back(i);
    std::vector<json> out;
    for (std::size_t begin = 0; begin < total; begin += size) {
        const std::size_t end = std::min(total, begin + size);
        auto part = json::array();
        bool acts = false;
        for (std::size_t i = begin; i < end; ++i) {
            acts = acts || !cancels(list[i]);
            part.push_back(list[i]);
        }
        // A part that only cancels decides nothing.
        if (!acts) continue;
        for (auto it = std::upper_bound(later.begin(), later.end(), end - 1); it != later.end(); ++it) part.push_back(list[*it]);
        out.push_back(std::move(part));
    }
    if (out.empty()) out.push_back(std::move(list));
    return out;
}

}  // namespace quenmar::content_rules
