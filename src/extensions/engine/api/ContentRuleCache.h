#pragma once
// What decides whether an extension's compiled content filters can be used again at a start, and how a
// huge list is cut for WebKit's compiler. A start must not read, translate or hash tens of thousands of
// rules to find its compiled lists, so the key holds only what is cheap to check: each enabled ruleset
// file's identity (where, size, modification time), the extension's version, and how often its dynamic
// and session rules changed. The compiled lists' index records the key they were built for.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/api/ContentRuleSink.h"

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

// The compiled lists' index: which key they were built for and their names, in order.
struct CompiledIndex {
    std::string key;
    std::vector<std::string> names;
};
std::string indexText(const CompiledIndex& index);
// Nothing when the text is not a whole index.
std::optional<CompiledIndex> parseIndex(const std::string& text);

// A list cut into lists of at most about `maxEntries` entries that together decide as the one list did.
// An "ignore-previous-rules" entry cancels only earlier entries of its own list, so every part ends with
// the cancelling entries that came after it. Cut less when that copying would more than double the list.
std::vector<nlohmann::json> splitList(nlohmann::json list, std::size_t maxEntries);


// An extension's content rules as separate WebKit lists per source (each enabled static ruleset, the
// dynamic rules, the session rules), so that a change to one source compiles only that source's lists and
// a static ruleset's lists, named by their content, are found again in the filter store at later starts.
//
// WebKit applies every list, and an "ignore-previous-rules" entry cancels only earlier entries of its own
// list. A source's lists therefore carry, besides its own rules, the allowing rules of the other sources
// that outrank one of its blocking or upgrading rules able to meet the same requests: a request is then
// blocked by some source's lists exactly when one list of all the rules would block it. Rules that name
// their hosts (requestDomains, or a urlFilter "||host" ending at "^" or "/") meet only where the hosts
// do. Building a source's lists is kept until its rules or the allowing rules it carries change.
using SourceRules = std::shared_ptr<const std::vector<nlohmann::json>>;

class SourceListBuilder {
public:
    // The lists of all sources, in the sources' order; each list named by a digest of its text. Sources are
    // told apart by their rule lists, which never change once made. Runs on a worker; calls take turns.
    std::vector<ContentRuleList> build(const std::vector<SourceRules>& sources, std::size_t maxEntries);
    // How many sources the last build translated instead of reusing (tests and the bench).
    std::size_t lastBuilt() const;

private:
    struct Allowing {
        std::int64_t priority;
        const nlohmann::json* rule;
        std::string text;
        std::optional<std::vector<std::string>> hosts;  // none: any request
    };
    struct Summary {
        std::optional<std::int64_t> lowestActing;  // the lowest priority of a blocking or upgrading rule
        std::optional<std::int64_t> lowestAnyHost;  // the same among those that name no hosts
        std::map<std::string, std::int64_t> actingHosts;  // by host with its labels reversed: the lowest priority
        std::vector<Allowing> allowing;
    };
    // Whether the allowing rule can cancel one of the source's blocking or upgrading rules.
    static bool outranksAny(const Allowing& allowing, const Summary& summary);
    struct Built {
        std::string carried;  // digest of the other sources' allowing rules in these lists
        std::vector<ContentRuleList> lists;
    };
    struct Source {
        SourceRules rules;  // keeps the address that names the entry
        Summary summary;
        std::optional<Built> built;
    };

    mutable std::mutex mutex_;
    std::map<const void*, Source> sources_;
    std::size_t lastBuilt_ = 0;
};

}  // namespace quenmar::content_rules
