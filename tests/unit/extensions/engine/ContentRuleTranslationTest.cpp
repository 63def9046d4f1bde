/*
 * Feeds declarative blocking rules, written as JSON, to the translator and checks the WebKit
 * content blocker entries that come back. translateRule handles one rule, giving either a list of
 * trigger and action entries or an error that names the rule; contentBlockerLists takes many rules
 * and decides their order and their split into lists. Address patterns are checked by running them
 * on sample addresses through matches, the rest by reading trigger and action keys.
 */
#include "extensions/engine/api/ContentRuleTranslation.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace quenmar {
namespace {

using nlohmann::json;

// Whether a translated rule's address patterns take the address, read as WebKit reads them (its patterns
// are a subset of these regular expressions, case-insensitive unless the rule says otherwise).
bool matches(const std::vector<json>& entries, const std::string& url) {
    // One entry that takes the address is enough, since a rule may be spread over several entries.
    // The action is not looked at, so an entry that undoes a block counts as a match too; no
    // entries give false.
    for (const auto& entry : entries) {
        const auto& trigger = entry["trigger"];
        auto flags = std::regex::ECMAScript;
        if (!trigger.value("url-filter-is-case-sensitive", false)) flags |= std::regex::icase;
        // regex_search finds the pattern anywhere in the address, so anchors have to be in the
        // translated pattern itself; regex_match would demand the whole address and hide a missing
        // one.
        if (std::regex_search(url, std::regex(trigger["url-filter"].get<std::string>(), flags))) return true;
    }
    return false;
}

json blockRule(json condition) { return {{"id", 1}, {"action", {{"type", "block"}}}, {"condition", std::move(condition)}}; }

struct AddressCase {
    json condition;
    std::string url;
    bool blocked;
};

TEST(ContentRuleTranslation, AddressConditionsMatchWhatTheyNameAndNothingElse) {
    // The table pairs hits with near misses. A leading || binds at the start of a host label:
    // ads.example.com passes, notexample.com and an address quoted in a query do not. The ^ takes
    // a separator or the end, so /img and /img?x=1 pass, /imgs does not, and in
    // example.company.com the p after example.com rules it out. In a.b+c the dot and plus are
    // literal; read as a regular expression it would take axbbc as a, x, bb, c.
    const std::vector<AddressCase> cases = {
        {{{"urlFilter", "||example.com^"}}, "https://example.com/", true},
        {{{"urlFilter", "||example.com^"}}, "https://ads.example.com/x.js", true},
        {{{"urlFilter", "||example.com^"}}, "https://example.com:8080/", true},
        {{{"urlFilter", "||example.com^"}}, "https://example.com?q=1", true},
        {{{"urlFilter", "||example.com^"}}, "https://notexample.com/", false},
        {{{"urlFilter", "||example.com^"}}, "https://example.company.com/", false},
        {{{"urlFilter", "||example.com^"}}, "https://other.test/?u=https://example.com/", false},
        {{{"urlFilter", "|https://a.test/x|"}}, "https://a.test/x", true},
        {{{"urlFilter", "|https://a.test/x|"}}, "https://a.test/xy", false},
        {{{"urlFilter", "|https://a.test/x|"}}, "http://b.test/https://a.test/x", false},
        {{{"urlFilter", "ads*.js"}}, "https://h.test/ads/banner.js", true},
        {{{"urlFilter", "ads*.js"}}, "https://h.test/adsjs", false},
        {{{"urlFilter", "/img^"}}, "https://h.test/img?x=1", true},
        {{{"urlFilter", "/img^"}}, "https://h.test/img", true},
        {{{"urlFilter", "/img^"}}, "https://h.test/imgs", false},
        {{{"urlFilter", "a.b+c"}}, "https://h.test/a.b+c", true},
        {{{"urlFilter", "a.b+c"}}, "https://h.test/axbbc", false},
        {{{"urlFilter", "Banner"}}, "https://h.test/banner.png", true},
        {{{"urlFilter", "Banner"}, {"isUrlFilterCaseSensitive", true}}, "https://h.test/banner.png", false},
        {{{"urlFilter", "ad"}, {"requestDomains", {"b.test"}}}, "https://x.b.test/ad.png", true},
        {{{"urlFilter", "ad"}, {"requestDomains", {"b.test"}}}, "https://c.test/ad.png", false},
        {{{"urlFilter", "ad"}, {"requestDomains", {"b.test"}}}, "https://b.test.evil/ad.png", false},
        {{{"requestDomains", {"b.test", "c.test"}}}, "https://c.test/", true},
        {{{"requestDomains", {"b.test", "c.test"}}}, "https://d.test/c.test", false},
        {{{"regexFilter", "^https://[a-z]+\\.test/\\d+$"}}, "https://abc.test/42", true},
        {{{"regexFilter", "^https://[a-z]+\\.test/\\d+$"}}, "https://abc.test/4x", false},
    };
    for (const auto& c : cases) {
        auto translated = content_rules::translateRule(blockRule(c.condition));
        ASSERT_TRUE(translated.ok()) << c.condition.dump() << ": " << translated.error().message;
        EXPECT_EQ(matches(*translated, c.url), c.blocked) << c.condition.dump() << " on " << c.url;
    }
}

// A rule that cannot be expressed is refused as a whole, and its error has to hold both the rule's
// id and a word for the cause. Both are looked for as substrings, so the wording around them may
// change.
TEST(ContentRuleTranslation, WhatContentFiltersCannotDoIsRefusedNamingTheRule) {
    // Some parts are refused by themselves, such as tabIds or a | inside a urlFilter, others only
    // in combination: requestDomains is refused beside a filter anchored by a leading |, yet
    // accepted beside a plain one in the address cases.
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"id", 7}, {"action", {{"type", "redirect"}, {"redirect", {{"url", "https://x.test/"}}}}}, {"condition", {{"urlFilter", "a"}}}}, "redirect"},
        {{{"id", 7}, {"action", {{"type", "modifyHeaders"}}}, {"condition", {{"urlFilter", "a"}}}}, "modifyHeaders"},
        {blockRule({{"urlFilter", "a"}, {"requestMethods", {"post"}}}), "requestMethods"},
        {blockRule({{"urlFilter", "a"}, {"tabIds", {3}}}), "tabIds"},
        {blockRule({{"urlFilter", "a|b"}}), "|"},
        {blockRule({{"regexFilter", "ad|track"}}), "alternatives"},
        {blockRule({{"regexFilter", "a{3}"}}), "counted"},
        {blockRule({{"regexFilter", "(?=a)b"}}), "lookaround"},
        {blockRule({{"urlFilter", "a"}, {"regexFilter", "b"}}), "only one"},
        {blockRule({{"urlFilter", "|https://a.test/"}, {"requestDomains", {"b.test"}}}), "requestDomains"},
        {blockRule({{"requestDomains", {"Bücher.test"}}}), "ASCII"},
        {blockRule({{"resourceTypes", {"image"}}, {"excludedResourceTypes", {"script"}}}), "only one"},
        {blockRule({{"resourceTypes", {"picture"}}}), "resourceTypes"},
        {{{"id", 3}, {"action", {{"type", "allowAllRequests"}}}, {"condition", {{"resourceTypes", {"image"}}}}}, "main_frame"},
        {{{"id", 3}, {"priority", 0}, {"action", {{"type", "block"}}}, {"condition", json::object()}}, "priority"},
    };
    for (const auto& [rule, word] : cases) {
        auto translated = content_rules::translateRule(rule);
        ASSERT_FALSE(translated.ok()) << rule.dump();
        EXPECT_NE(translated.error().message.find("Rule with id " + std::to_string(rule["id"].get<int>())), std::string::npos) << translated.error().message;
        EXPECT_NE(translated.error().message.find(word), std::string::npos) << translated.error().message;
    }
    // Without an id there is none to name, so only the refusal itself is checked.
    EXPECT_FALSE(content_rules::translateRule({{"action", {{"type", "block"}}}}).ok());
}

TEST(ContentRuleTranslation, TriggersCarryTypesInitiatorsAndParty) {
    auto image = content_rules::translateRule(blockRule({{"urlFilter", "a"}, {"resourceTypes", {"image", "script", "xmlhttprequest"}}}));
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->size(), 1u);
    // JSON arrays compare in order, so this fixes the order too: image, script, xmlhttprequest
    // come back as fetch, image, script.
    EXPECT_EQ((*image)[0]["trigger"]["resource-type"], json({"fetch", "image", "script"}));

    // Each condition on the party or the initiator becomes the one trigger key that says it; the others stay away.
    struct TriggerCase {
        json condition;
        const char* key;
        json value;
    };
    // domains must give the same key and value as initiatorDomains, and so must their excluded
    // forms. The * before a domain makes WebKit include its subdomains.
    const std::vector<TriggerCase> cases = {
        {{{"domainType", "thirdParty"}}, "load-type", json({"third-party"})},
        {{{"domainType", "firstParty"}}, "load-type", json({"first-party"})},
        {{{"initiatorDomains", {"site.test"}}}, "if-domain", json({"*site.test"})},
        {{{"domains", {"site.test"}}}, "if-domain", json({"*site.test"})},
        {{{"excludedInitiatorDomains", {"site.test", "b.test"}}}, "unless-domain", json({"*site.test", "*b.test"})},
        {{{"excludedDomains", {"site.test"}}}, "unless-domain", json({"*site.test"})},
    };
    for (const auto& c : cases) {
        // Works on a copy because the table is const. Naming one resource type keeps the
        // translation to the single entry asserted below.
        auto condition = c.condition;
        condition["urlFilter"] = "a";
        condition["resourceTypes"] = {"image"};
        auto translated = content_rules::translateRule(blockRule(condition));
        ASSERT_TRUE(translated.ok()) << c.condition.dump();
        ASSERT_EQ(translated->size(), 1u) << c.condition.dump();
        const auto& trigger = (*translated)[0]["trigger"];
        EXPECT_EQ(trigger.value(c.key, json()), c.value) << c.condition.dump();
        for (const char* other : {"load-type", "if-domain", "unless-domain"}) {
            if (std::string(other) != c.key) {
                EXPECT_FALSE(trigger.contains(other)) << c.condition.dump() << " " << other;
            }
        }
    }

    // No types: everything but the top document; an excluded type is left out.
    auto plain = content_rules::translateRule(blockRule({{"urlFilter", "a"}, {"excludedResourceTypes", {"image"}}}));
    ASSERT_TRUE(plain.ok());
    // Types are gathered over all entries, because documents need an entry of their own: their
    // load-context must not narrow the other types.
    std::set<std::string> types;
    bool childDocument = false;
    for (const auto& entry : *plain) {
        for (const auto& type : entry["trigger"]["resource-type"]) types.insert(type.get<std::string>());
        // Stays false unless an entry for documents alone exists and is limited to child frames,
        // which keeps the page itself out of the block.
        if (entry["trigger"]["resource-type"] == json({"document"})) childDocument = entry["trigger"]["load-context"] == json({"child-frame"});
    }
    EXPECT_FALSE(types.count("image"));
    EXPECT_TRUE(types.count("script"));
    EXPECT_TRUE(childDocument);

    auto top = content_rules::translateRule(blockRule({{"urlFilter", "a"}, {"resourceTypes", {"main_frame"}}}));
    ASSERT_TRUE(top.ok());
    EXPECT_EQ((*top)[0]["trigger"]["load-context"], json({"top-frame"}));

    // Excluded request domains undo the rule for them, right after it.
    auto spared = content_rules::translateRule(blockRule({{"urlFilter", "ad"}, {"resourceTypes", {"image"}}, {"excludedRequestDomains", {"ok.test"}}}));
    ASSERT_TRUE(spared.ok());
    // Entry 0 blocks and entry 1 cancels; ignore-previous-rules acts only on entries before it, so
    // the order matters.
    ASSERT_EQ(spared->size(), 2u);
    EXPECT_EQ((*spared)[1]["action"]["type"], "ignore-previous-rules");
    EXPECT_TRUE(matches({(*spared)[1]}, "https://ok.test/ad.png"));
    EXPECT_FALSE(matches({(*spared)[1]}, "https://no.test/ad.png"));

    auto upgrade = content_rules::translateRule({{"id", 2}, {"action", {{"type", "upgradeScheme"}}}, {"condition", {{"requestDomains", {"a.test"}}}}});
    ASSERT_TRUE(upgrade.ok());
    EXPECT_EQ((*upgrade)[0]["action"]["type"], "make-https");

    auto everything = content_rules::translateRule(
        {{"id", 4}, {"action", {{"type", "allowAllRequests"}}}, {"condition", {{"urlFilter", "||trusted.test^"}, {"resourceTypes", {"main_frame"}}}}});
    ASSERT_TRUE(everything.ok());
    // The address of a request does not tell which page made it, so the rule needs an entry bound
    // to the top address through if-top-url. The flag stays false when no entry has that key.
    bool topAllowed = false;
    for (const auto& entry : *everything)
        if (entry["trigger"].contains("if-top-url")) topAllowed = entry["action"]["type"] == "ignore-previous-rules";
    EXPECT_TRUE(topAllowed);
}

// A list is applied from top to bottom, so it runs from low to high priority, with allow after
// block at equal priority. An image whose address has an a but no b is blocked by entry 0 and
// released by entry 1; with a b as well, entry 2 blocks it again.
TEST(ContentRuleTranslation, LaterEntriesWinSoPriorityAndAllowOrderTheList) {
    const json lowBlock = {{"id", 1}, {"priority", 1}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "a"}, {"resourceTypes", {"image"}}}}};
    const json allow = {{"id", 2}, {"priority", 1}, {"action", {{"type", "allow"}}}, {"condition", {{"urlFilter", "a"}, {"resourceTypes", {"image"}}}}};
    const json highBlock = {{"id", 3}, {"priority", 5}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "b"}, {"resourceTypes", {"image"}}}}};
    const json broken = {{"id", 4}, {"action", {{"type", "redirect"}}}, {"condition", json::object()}};
    // The rules go in out of order, so keeping the input order would fail. The redirect cannot be
    // translated and must drop out without taking the others with it.
    const auto lists = content_rules::contentBlockerLists({&highBlock, &allow, &broken, &lowBlock});
    ASSERT_EQ(lists.size(), 1u);
    const auto& list = lists[0];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["trigger"]["url-filter"], "a");
    EXPECT_EQ(list[0]["action"]["type"], "block");
    EXPECT_EQ(list[1]["action"]["type"], "ignore-previous-rules");
    EXPECT_EQ(list[2]["trigger"]["url-filter"], "b");
    EXPECT_TRUE(content_rules::contentBlockerLists({}).empty());
}

// A rule whose exclusions cancel goes into a list of its own, so that they spare only that rule; the allow
// rules that outrank it follow it there, those it outranks do not.
TEST(ContentRuleTranslation, ExclusionsSpareOnlyTheirOwnRule) {
    auto rule = [](int id, int priority, const char* type, json condition) {
        condition["resourceTypes"] = {"image"};
        return json{{"id", id}, {"priority", priority}, {"action", {{"type", type}}}, {"condition", std::move(condition)}};
    };
    // Rules 1 and 2 overlap on purpose. In a shared list, the entry that spares a.test from rule 2
    // would come after rule 1, whose priority is lower, and cancel its block on a.test too.
    const auto named = rule(1, 1, "block", {{"urlFilter", "/interf/"}, {"requestDomains", {"a.test"}}});
    const auto excluding = rule(2, 2, "block", {{"urlFilter", "/interf/"}, {"excludedRequestDomains", {"a.test"}}});
    // WebKit does not take if-domain and unless-domain in one trigger, so the excluded
    // sub.site.test has to become a cancelling entry, which sends this rule to a list of its own.
    const auto bothInitiators = rule(3, 2, "block", {{"urlFilter", "/init/"}, {"initiatorDomains", {"site.test"}}, {"excludedInitiatorDomains", {"sub.site.test"}}});
    // Priority 1 ranks below rules 2 and 3, so this allow rule must stay out of their lists; the
    // next one, with priority 3, outranks both and goes into theirs as well.
    const auto lowAllow = rule(4, 1, "allow", {{"urlFilter", "/interf/low"}});
    const auto highAllow = rule(5, 3, "allow", {{"urlFilter", "/interf/high"}});
    const auto lists = content_rules::contentBlockerLists({&named, &excluding, &bothInitiators, &lowAllow, &highAllow});
    ASSERT_EQ(lists.size(), 3u);
    // Rule 1 and both allow rules.
    ASSERT_EQ(lists[0].size(), 3u) << lists[0].dump();
    for (const auto& entry : lists[0]) EXPECT_NE(entry["trigger"]["url-filter"].get<std::string>().find("interf"), std::string::npos) << entry.dump();
    ASSERT_EQ(lists[1].size(), 3u) << lists[1].dump();
    EXPECT_EQ(lists[1][0]["action"]["type"], "block");
    EXPECT_EQ(lists[1][1]["action"]["type"], "ignore-previous-rules");
    EXPECT_EQ(lists[1][2]["trigger"]["url-filter"], lists[0][2]["trigger"]["url-filter"]) << "the outranking allow rule follows";
    ASSERT_EQ(lists[2].size(), 3u) << lists[2].dump();
    // A page on sub.site.test matches entry 0, since *site.test covers subdomains, and is then
    // released by entry 1.
    EXPECT_EQ(lists[2][0]["trigger"]["if-domain"], json({"*site.test"}));
    EXPECT_EQ(lists[2][1]["trigger"]["if-domain"], json({"*sub.site.test"}));
}

TEST(ContentRuleTranslation, RegexSupportFollowsThePatternSubset) {
    EXPECT_FALSE(content_rules::unsupportedRegex("^https?://[^/]+/ads/.*\\.js$"));
    // Inside brackets | and { are plain characters, so neither counts as alternation or a counted
    // repeat.
    EXPECT_FALSE(content_rules::unsupportedRegex("(?:x)+[|{]"));
    // Each pattern fails for one reason: alternation, counted repeat, lookahead, lazy repeat, ^
    // past the start, $ before the end, word boundary, unclosed bracket, and a character outside
    // ASCII.
    for (const char* regex : {"a|b", "a{2}", "(?!a)", "a*?", "a^", "a$b", "\\bword", "[abc", "é"})
        EXPECT_TRUE(content_rules::unsupportedRegex(regex)) << regex;
}

}  // namespace
}  // namespace quenmar
