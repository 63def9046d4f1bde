#pragma once
// What decides whether an extension's compiled content filters can be used again at a start, and how a
// huge list is cut for WebKit's compiler. A start must not read, translate or hash tens of thousands of
// rules to find its compiled lists, so the key holds only what is cheap to check: each enabled ruleset
// file's identity (where, size, modification time), the extension's version, and how often its dynamic
// and session rules changed. The compiled lists' index records the key they were built for.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quenmar::content_rules {

struct RulesetFile {
    std::string id;
    std::string file;  // where the rules are read from (an archive's entry names the archive and the entry)
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    bool operator==(const RulesetFile&) const = default;
};

struct CacheInputs {
    std::string extensionVersion;
    std::vector<RulesetFile> enabledRulesets;  // in the manifest's order
    std::uint64_t dynamicChanges = 0;          // kept with the dynamic rules, so it outlives a restart
    std::uint64_t sessionChanges = 0;
    // Session rules end with the run: once they changed, the lists belong to this run alone.
    std::string runToken;
};

// The same inputs give the same key; any change in them gives another.
std::string cacheKey(const CacheInputs& inputs);

// The compiled lists' index: which key they were built for, their name and how many there are.
struct CompiledIndex {
    std::string key;
    std::string digest;
    std::size_t lists = 0;
};
std::string indexText(const CompiledIndex& index);
// Nothing when the text is not a whole index.
std::optional<CompiledIndex> parseIndex(const std::string& text);

// A list cut into lists of at most about `maxEntries` entries that together decide as the one list did.
// An "ignore-previous-rules" entry cancels only earlier entries of its own list, so every part ends with
// the cancelling entries that came after it. Cut less when that copying would more than double the list.
std::vector<nlohmann::json> splitList(nlohmann::json list, std::size_t maxEntries);

}  // namespace quenmar::content_rules
