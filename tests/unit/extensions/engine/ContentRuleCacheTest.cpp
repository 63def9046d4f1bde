/*
 * Checks when compiled content rule lists can be reused and whether cutting rules into several
 * lists changes any decision. The key and index tests cover reuse between runs; the later ones
 * cover splitting one list by size and building lists per rule source. A small model of how lists
 * are read judges the results, because allows may be copied into several lists and the entries
 * themselves then differ from the undivided list.
 */
#include "extensions/engine/api/ContentRuleCache.h"

#include "extensions/engine/api/ContentRuleTranslation.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace quenmar {
namespace {

using nlohmann::json;
using namespace content_rules;

// Session changes are left at their default, which lets a test change the run token alone and see
// that it has no effect. Each call returns a fresh value for a case to edit.
CacheInputs baseInputs() {
    CacheInputs inputs;
    inputs.extensionVersion = "1.4";
    inputs.enabledRulesets = {{"ads", "/ext/ads.json", 1200, 1700000000000000000}, {"privacy", "/ext/privacy.json", 800, 1700000000000000001}};
    inputs.dynamicChanges = 3;
    inputs.runToken = "run-a";
    return inputs;
}

TEST(ContentRuleCache, TheKeyChangesWithWhatTheListsWereBuiltFromAndOnlyWithIt) {
    struct Case {
        const char* change;
        std::function<void(CacheInputs&)> make;
        bool recompile;
    };
    const std::vector<Case> cases = {
        {"nothing", [](CacheInputs&) {}, false},
        {"another run, session rules never changed", [](CacheInputs& in) { in.runToken = "run-b"; }, false},
        {"a ruleset file's size", [](CacheInputs& in) { in.enabledRulesets[0].size += 1; }, true},
        {"a ruleset file's time", [](CacheInputs& in) { in.enabledRulesets[1].modified += 1; }, true},
        {"a ruleset file's place", [](CacheInputs& in) { in.enabledRulesets[0].file = "/ext2/ads.json"; }, true},
        {"a ruleset disabled", [](CacheInputs& in) { in.enabledRulesets.pop_back(); }, true},
        {"the rulesets' order", [](CacheInputs& in) { std::swap(in.enabledRulesets[0], in.enabledRulesets[1]); }, true},
        {"the extension's version", [](CacheInputs& in) { in.extensionVersion = "1.5"; }, true},
        {"the dynamic rules' changes", [](CacheInputs& in) { in.dynamicChanges = 4; }, true},
        {"the session rules' changes", [](CacheInputs& in) { in.sessionChanges = 1; }, true},
    };
    const auto base = cacheKey(baseInputs());
    for (const auto& step : cases) {
        auto inputs = baseInputs();
        step.make(inputs);
        // Compares "the key differs" with the expected flag, so rows marked false also prove that
        // the key stays the same.
        EXPECT_EQ(cacheKey(inputs) != base, step.recompile) << step.change;
    }
    // Session rules are gone after a run: their changes in one run never name another run's lists.
    auto first = baseInputs(), second = baseInputs();
    // The counts are equal and only the run differs. The token alone made no difference in the
    // table above, but once session rules have changed it must separate the keys.
    first.sessionChanges = second.sessionChanges = 2;
    second.runToken = "run-b";
    EXPECT_NE(cacheKey(first), cacheKey(second));
}

TEST(ContentRuleCache, AnIndexReadsBackAndAPartialOneIsNone) {
    const CompiledIndex index{cacheKey(baseInputs()), {"abc123", "def456"}};
    const auto read = parseIndex(indexText(index));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->key, index.key);
    EXPECT_EQ(read->names, index.names);
    // One bad part rejects the whole index: in ["a", 1] the valid name "a" is dropped as well,
    // since loading only some of the lists would change what gets blocked.
    for (const char* text : {"", "{", "[]", R"({"key": "k"})", R"({"key": "k", "lists": []})", R"({"key": "k", "lists": [""]})",
                             R"({"key": "k", "lists": ["a", 1]})", R"({"key": "k", "lists": 1})", R"({"key": 1, "lists": ["a"]})"})
        EXPECT_FALSE(parseIndex(text)) << text;
}

// WebKit's reading of lists: in each list an entry that matches blocks or cancels what earlier matching
// entries of that list decided; a request is blocked when any list blocks it.
bool blocked(const std::vector<json>& lists, const std::set<std::string>& matching) {
    for (const auto& list : lists) {
        bool blocks = false;
        for (const auto& entry : list) {
            // Filters are compared as plain names, not as patterns. The set holds the exact filter
            // texts that the imagined request matches.
            if (!matching.count(entry["trigger"]["url-filter"].get<std::string>())) continue;
            // Assigned, not accumulated, so the last matching entry decides: a block followed by a
            // cancel gives false, and a further block gives true again.
            blocks = entry["action"]["type"] == "block";
        }
        // A cancel in one list cannot undo a block in another. This is why an allow has to be
        // copied into every list whose blocks it cancels.
        if (blocks) return true;
    }
    return false;
}

json entry(const std::string& filter, bool cancels) {
    return {{"trigger", {{"url-filter", filter}}}, {"action", {{"type", cancels ? "ignore-previous-rules" : "block"}}}};
}

// The list has 40 blocks and 4 allows, 44 entries in all. Sizes 1000 and 44 must therefore keep it
// whole, and the smaller ones push for a split.
TEST(ContentRuleCache, SplitListsDecideEveryRequestAsTheWholeListDid) {
    // Blocks b0..b39, with allows among them: a3 cancels b1, a20 cancels b5 and b30 (b30 comes later, so stays),
    // a39 at the end cancels b12.
    auto list = json::array();
    std::map<int, std::vector<std::string>> allowsAfter = {{3, {"b1"}}, {20, {"b5", "b30"}}, {39, {"b12"}}};
    for (int i = 0; i < 40; ++i) {
        list.push_back(entry("b" + std::to_string(i), false));
        // Indexing the map creates an empty entry for a missing number, so the inner loop does
        // nothing there.
        for (const auto& target : allowsAfter[i]) list.push_back(entry(target, true));
    }
    for (const std::size_t max : {1000u, 44u, 20u, 10u, 7u, 1u}) {
        const auto parts = splitList(list, max);
        ASSERT_FALSE(parts.empty());
        if (max >= list.size()) {
            EXPECT_EQ(parts.size(), 1u);
        }
        std::size_t total = 0;
        for (const auto& part : parts) total += part.size();
        EXPECT_LE(total, 2 * list.size()) << "copies of the allows at most double the list, max " << max;
        for (int i = 0; i < 40; ++i) {
            const std::set<std::string> request = {"b" + std::to_string(i)};
            // The undivided list is the reference, so the check holds for b1, which is cancelled,
            // and for b30, whose allow comes too early to matter.
            EXPECT_EQ(blocked(parts, request), blocked({list}, request)) << "b" << i << ", max " << max;
        }
    }
    // Makes sure a split really happens; if everything stayed in one list, the comparisons above
    // would pass without testing anything. The two checks after it pin down the reference itself.
    EXPECT_GT(splitList(list, 10).size(), 1u);
    EXPECT_FALSE(blocked({list}, {"b1"}));
    EXPECT_TRUE(blocked({list}, {"b30"}));
}

// Blocks and allows alternate, 15 of each. One list per block with every later allow copied in
// would need 15 blocks and 15 + 14 + ... + 1 = 120 allows, 135 entries, while the limit is 60. The
// splitter has to accept longer lists instead.
TEST(ContentRuleCache, ListsOfMostlyAllowsAreNotCopiedBeyondDoubleAndAllowsAloneStayOneList) {
    auto list = json::array();
    for (int i = 0; i < 30; ++i) list.push_back(entry("x" + std::to_string(i), i % 2 == 1));
    std::size_t total = 0;
    for (const auto& part : splitList(list, 3)) total += part.size();
    EXPECT_LE(total, 2 * list.size());
    auto allows = json::array();
    for (int i = 0; i < 10; ++i) allows.push_back(entry("a" + std::to_string(i), true));
    // Ten entries exceed the size of 2, yet without blocks there is nothing to divide, so they
    // stay in one list and in order.
    const auto parts = splitList(allows, 2);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], allows);
}


// The resource type is the same for every rule, so rules differ only in filter, action and
// priority.
json sourceRule(int id, const std::string& filter, const std::string& type, int priority) {
    return {{"id", id}, {"priority", priority}, {"action", {{"type", type}}}, {"condition", {{"urlFilter", filter}, {"resourceTypes", {"image"}}}}};
}

SourceRules sourceOf(std::vector<json> rules) { return std::make_shared<const std::vector<json>>(std::move(rules)); }

std::vector<json> parsedLists(const std::vector<ContentRuleList>& lists) {
    std::vector<json> out;
    for (const auto& list : lists) out.push_back(json::parse(*list.text));
    return out;
}

TEST(ContentRuleCache, ListsOfEachSourceDecideAsOneListOfAllAndAreBuiltOnlyWhenTheyChange) {
    // Allows that outrank blocks of other sources, one that does not (y), and one whose list stays apart (an
    // exclusion) that a later allow cancels.
    auto first = sourceOf({sourceRule(1, "x", "block", 1), sourceRule(2, "y", "block", 2), sourceRule(3, "z", "block", 1),
                           sourceRule(4, "z", "allow", 3), sourceRule(5, "q", "allow", 2),
                           {{"id", 6}, {"action", {{"type", "block"}}},
                            {"condition", {{"urlFilter", "e"}, {"resourceTypes", {"image"}}, {"excludedRequestDomains", {"spared.test"}}}}}});
    auto second = sourceOf({sourceRule(1, "w", "block", 5)});
    // For x the priorities are equal, 1 and 1, and the allow wins. For y the allow has 1 against a
    // block of 2, so y stays blocked. The block on q loses to the allow of priority 2 in the first
    // source.
    auto dynamic = sourceOf({sourceRule(1, "x", "allow", 1), sourceRule(2, "y", "allow", 1), sourceRule(3, "q", "block", 1), sourceRule(4, "e", "allow", 4)});
    auto session = sourceOf({sourceRule(1, "w", "allow", 9), sourceRule(2, "v", "block", 1)});
    const std::vector<SourceRules> sources = {first, second, dynamic, session};

    // Points into the rule vectors, which the sources keep alive. Translating all the rules
    // together gives the reference for the lists built per source.
    std::vector<const json*> all;
    for (const auto& source : sources)
        for (const auto& rule : *source) all.push_back(&rule);
    const auto whole = contentBlockerLists(all);
    SourceListBuilder builder;
    const auto lists = builder.build(sources, 50000);
    EXPECT_EQ(builder.lastBuilt(), 4u);
    const std::map<std::string, bool> expected = {{"x", false}, {"y", true}, {"z", false}, {"w", false}, {"q", false}, {"v", true}, {"e", false}};
    for (const auto& [filter, blocks] : expected) {
        EXPECT_EQ(blocked(whole, {filter}), blocks) << filter;
        EXPECT_EQ(blocked(parsedLists(lists), {filter}), blocks) << filter;
    }

    // The same sources again: nothing is built, the lists keep their names.
    const auto again = builder.build(sources, 50000);
    // The very same source pointers are passed again, so every list can be reused.
    EXPECT_EQ(builder.lastBuilt(), 0u);
    ASSERT_EQ(again.size(), lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(again[i].name, lists[i].name);
    // A new block rule builds its source's lists alone; a new allow also the lists it outranks.
    auto blocking = sourceOf({sourceRule(1, "x", "allow", 1), sourceRule(2, "y", "allow", 1), sourceRule(3, "q", "block", 1), sourceRule(4, "e", "allow", 4),
                              sourceRule(5, "n", "block", 1)});
    (void)builder.build({first, second, blocking, session}, 50000);
    EXPECT_EQ(builder.lastBuilt(), 1u);
    // The added allow has priority 6, above the highest block priority given in any source, which
    // is 5 in the second. Its filter names no host, so it can meet any request. It therefore goes
    // into the lists of the other three sources, and with its own source that makes four builds.
    auto allowing = sourceOf({sourceRule(1, "x", "allow", 1), sourceRule(2, "y", "allow", 1), sourceRule(3, "q", "block", 1), sourceRule(4, "e", "allow", 4),
                              sourceRule(5, "n", "block", 1), sourceRule(6, "w", "allow", 6)});
    const auto changed = builder.build({first, second, allowing, session}, 50000);
    EXPECT_EQ(builder.lastBuilt(), 4u);
    EXPECT_TRUE(blocked(parsedLists(changed), {"n"}));
    EXPECT_FALSE(blocked(parsedLists(changed), {"w"}));
}


// An allow is copied into another source's list only if some request could match both it and a
// block there, which keeps lists small and spares rebuilds. All the allows here have priority 2
// against a block of 1, so priority does not keep any of them out.
TEST(ContentRuleCache, AnAllowRuleGoesOnlyIntoListsWhoseRulesCanMeetItsRequests) {
    const auto shipped = sourceOf({sourceRule(1, "||ads.test^", "block", 1), sourceRule(2, "||cdn.test/lib^", "allow", 2),
                                   sourceRule(3, "||sub.updated.test/x", "allow", 2), sourceRule(4, "/path-only", "allow", 2),
                                   sourceRule(5, "||updated.test.other^", "allow", 2), sourceRule(6, "||updated.test", "allow", 2)});
    const auto dynamic = sourceOf({sourceRule(1, "||updated.test^", "block", 1)});
    SourceListBuilder builder;
    const auto lists = builder.build({shipped, dynamic}, 50000);
    ASSERT_EQ(lists.size(), 2u);
    // Below the blocked host, any host, and a filter that does not end at its host come along; another
    // host and one that only starts with it do not.
    const auto carried = json::parse(*lists[1].text);
    // The four entries are the block itself and the allows for ||sub.updated.test/x, /path-only
    // and ||updated.test. Those for cdn.test and updated.test.other stay out.
    EXPECT_EQ(carried.size(), 4u) << carried.dump();
    EXPECT_EQ(json::parse(*lists[0].text).size(), 7u) << "the allow rule ending in ^ after a path has two entries";
}

}  // namespace
}  // namespace quenmar
