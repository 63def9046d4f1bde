/*
 * Turns declarativeNetRequest rules into WebKit content-blocker entries. contentBlockerLists sorts
 * the rules and hands each to translateRule, which checks it, works out address patterns,
 * resource-type groups and domains, and writes an entry for each pairing of group and pattern,
 * with entries behind it that undo it for exclusions. The order of entries carries the meaning:
 * priorities and exceptions work because an "ignore-previous-rules" entry cancels what stands
 * before it in the same list. A rule that cannot be expressed is an error from translateRule, and
 * contentBlockerLists leaves it out and goes on.
 */
#include "extensions/engine/api/ContentRuleTranslation.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

namespace quenmar::content_rules {
namespace {

using nlohmann::json;

// Start of an address up to where a host or one of its subdomains begins.
constexpr const char* kHostStart = "^[a-z][a-z0-9.+-]*://([^/?#]*\\.)?";
// What ends a host name in an address WebKit has normalised (it always has a path).
constexpr const char* kHostEnd = "[:/?#]";
// The urlFilter separator: anything but a letter, digit or one of _ - . %.
constexpr const char* kSeparator = "[^a-zA-Z0-9_.%-]";

// One address regex and whether it is tied to the start, which addressPatterns must know: a host
// pattern cannot be put in front of an anchored one.
struct Pattern {
    std::string regex;
    bool anchored = false;  // starts at the beginning of the address
};

Error ruleError(std::int64_t id, const std::string& text) { return failure("Rule with id " + std::to_string(id) + " " + text); }

bool isAscii(const std::string& text) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative
    // numbers and let them pass.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string escaped(char c) {
    static const std::string special = ".+?*()[]{}\\^$|/";
    return special.find(c) == std::string::npos ? std::string(1, c) : std::string("\\") + c;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += escaped(c);
    return out;
}

// urlFilter's ||, |, ^ and * as patterns; a trailing separator may also be the end, which needs two.
Result<std::vector<Pattern>> urlFilterPatterns(std::int64_t id, std::string filter) {
    if (filter.empty()) return ruleError(id, "specifies an empty \"condition.urlFilter\" value.");
    if (!isAscii(filter)) return ruleError(id, "specifies a non-ASCII \"condition.urlFilter\" value.");
    Pattern pattern;
    // "||" has to be tested before "|", which would also match its first character. Both count as
    // anchored, since the host start begins with "^" too.
    if (filter.rfind("||", 0) == 0) {
        pattern = {kHostStart, true};
        filter.erase(0, 2);
    } else if (filter.front() == '|') {
        pattern = {"^", true};
        filter.erase(0, 1);
    }
    bool endAnchor = false;
    // Removing the front anchor can leave nothing, as with a filter of just "|", and back() must
    // not be called on an empty string. The "|" comes off before the "^" is looked for, so "ads^|"
    // is seen to have both.
    if (!filter.empty() && filter.back() == '|') {
        endAnchor = true;
        filter.pop_back();
    }
    bool trailingSeparator = false;
    if (!filter.empty() && filter.back() == '^') {
        trailingSeparator = true;
        filter.pop_back();
    }
    // After a bare host name an address always goes on (WebKit's have a path), so the end needs no
    // pattern of its own: half the entries for the commonest rule of filter lists.
    const bool bareHost = pattern.regex == kHostStart && filter.find_first_of("/*^?#:") == std::string::npos;
    // With the anchors gone, a "|" still found here stands in the middle of the filter, and the
    // rule is refused. Other characters are escaped, so "." matches a dot alone.
    for (char c : filter) {
        if (c == '*') pattern.regex += ".*";
        else if (c == '^') pattern.regex += kSeparator;
        else if (c == '|') return ruleError(id, "uses \"|\" inside \"condition.urlFilter\", which content filters cannot match.");
        else pattern.regex += escaped(c);
    }
    // "||ads.example^" takes this way out with one pattern ending in the separator class. "/ads^"
    // does not: it needs one pattern with a separator after "ads" and another where the address
    // ends there.
    if (!trailingSeparator || (bareHost && !endAnchor)) {
        if (trailingSeparator) pattern.regex += kSeparator;
        if (endAnchor) pattern.regex += "$";
        return std::vector<Pattern>{pattern};
    }
    // The copy is made before the separator is added, so both patterns share the same beginning.
    Pattern atEnd = pattern;
    pattern.regex += std::string(kSeparator) + (endAnchor ? "$" : "");
    atEnd.regex += "$";
    return std::vector<Pattern>{pattern, atEnd};
}

// The optional group in the host start lets subdomains through, and the host end stops
// "example.com" from matching "example.community".
std::string hostPattern(const std::string& domain) { return kHostStart + escaped(domain) + kHostEnd; }

// The address patterns of a rule's condition: its filter, narrowed to each request domain.
Result<std::vector<Pattern>> addressPatterns(std::int64_t id, const json& condition, const std::vector<std::string>& domains) {
    std::vector<Pattern> filters;
    if (condition.contains("urlFilter") && condition.contains("regexFilter"))
        return ruleError(id, "specifies both \"condition.urlFilter\" and \"condition.regexFilter\"; only one is allowed.");
    if (auto it = condition.find("urlFilter"); it != condition.end()) {
        if (!it->is_string()) return ruleError(id, "specifies an incorrect value for the \"condition.urlFilter\" key.");
        QM_TRY(auto made, urlFilterPatterns(id, it->get<std::string>()));
        filters = std::move(made);
    } else if (auto it = condition.find("regexFilter"); it != condition.end()) {
        if (!it->is_string() || it->get<std::string>().empty()) return ruleError(id, "specifies an incorrect value for the \"condition.regexFilter\" key.");
        const auto regex = it->get<std::string>();
        // The rewriting below relies on this check: it has ruled out a lone backslash at the end,
        // letter escapes other than \d and \w, and "(?" groups other than "(?:".
        if (auto why = unsupportedRegex(regex)) return ruleError(id, "specifies a \"condition.regexFilter\" that content filters cannot match: " + *why);
        // (?: groups are plain groups to WebKit; \d and \w are spelled out.
        std::string rewritten;
        // For example "(?:ads\d)+" becomes "(ads[0-9])+".
        for (std::size_t i = 0; i < regex.size(); ++i) {
            if (regex.compare(i, 3, "(?:") == 0) {
                rewritten += '(';
                i += 2;
            } else if (regex[i] == '\\' && i + 1 < regex.size() && (regex[i + 1] == 'd' || regex[i + 1] == 'w')) {
                rewritten += regex[i + 1] == 'd' ? "[0-9]" : "[a-zA-Z0-9_]";
                ++i;
            } else {
                rewritten += regex[i];
                // An escape is copied as a pair. Otherwise the second backslash of an escaped
                // backslash followed by "d" would be taken for the start of \d.
                if (regex[i] == '\\' && i + 1 < regex.size()) rewritten += regex[++i];
            }
        }
        // The text is not empty, since the regex was not and each step adds something. The check
        // above allows "^" only in first place, so looking there is enough.
        filters.push_back({rewritten, rewritten.front() == '^'});
    }
    // Without domains the filter stands alone, and without a filter either the rule applies to
    // every address.
    if (domains.empty()) {
        if (filters.empty()) filters.push_back({".*", false});
        return filters;
    }
    std::vector<Pattern> narrowed;
    // Makes a pattern for each pairing: two domains and a filter that needs two patterns give
    // four. translateRule calls this for the excluded domains as well, to get the addresses a rule
    // must spare.
    for (const auto& domain : domains) {
        if (filters.empty()) narrowed.push_back({hostPattern(domain), true});
        for (const auto& filter : filters) {
            if (filter.anchored)
                return ruleError(id, "anchors its address filter and lists \"condition.requestDomains\", which content filters cannot combine.");
            narrowed.push_back({hostPattern(domain) + ".*" + filter.regex, true});
        }
    }
    return narrowed;
}

// Collects the domains under all the given keys into one list, so two names for the same condition
// add up. A missing key adds nothing, but a key with an empty array is an error; an empty result
// therefore means that none of the keys was given.
Result<std::vector<std::string>> domainList(std::int64_t id, const json& condition, std::initializer_list<const char*> keys) {
    std::vector<std::string> domains;
    for (const char* key : keys) {
        auto it = condition.find(key);
        if (it == condition.end()) continue;
        if (!it->is_array() || it->empty()) return ruleError(id, std::string("specifies an incorrect value for the \"condition.") + key + "\" key.");
        for (const auto& entry : *it) {
            if (!entry.is_string() || entry.get<std::string>().empty()) return ruleError(id, std::string("specifies an incorrect value for the \"condition.") + key + "\" key.");
            const auto domain = entry.get<std::string>();
            if (!isAscii(domain) || std::any_of(domain.begin(), domain.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
                return ruleError(id, std::string("lists a domain in \"condition.") + key + "\" that is not lower-case ASCII (punycode).");
            domains.push_back(domain);
        }
    }
    return domains;
}

// DNR resource types as WebKit's; documents keep apart, their frame decides.
const std::map<std::string, std::string>& resourceTypeNames() {
    // The keys are also the complete set of type names typeList accepts. Several share one WebKit
    // name, such as "ping" and "csp_report", so typeGroups gathers the values in a set to list
    // each once.
    static const std::map<std::string, std::string> names = {
        {"main_frame", "document"}, {"sub_frame", "document"}, {"stylesheet", "style-sheet"}, {"script", "script"},
        {"image", "image"},         {"font", "font"},          {"object", "other"},           {"xmlhttprequest", "fetch"},
        {"ping", "ping"},           {"csp_report", "ping"},    {"media", "media"},            {"websocket", "websocket"},
        {"webtransport", "other"},  {"webbundle", "other"},    {"other", "other"},
    };
    return names;
}

// Returns the rule's own type names, not WebKit's, because main_frame and sub_frame would
// otherwise both be "document" and could not be told apart later. An empty array gives the same
// result as a missing key.
Result<std::set<std::string>> typeList(std::int64_t id, const json& condition, const char* key) {
    std::set<std::string> types;
    auto it = condition.find(key);
    if (it == condition.end()) return types;
    if (!it->is_array()) return ruleError(id, std::string("specifies an incorrect value for the \"condition.") + key + "\" key.");
    for (const auto& entry : *it) {
        if (!entry.is_string() || !resourceTypeNames().count(entry.get<std::string>()))
            return ruleError(id, std::string("specifies an incorrect value for the \"condition.") + key + "\" key.");
        types.insert(entry.get<std::string>());
    }
    return types;
}

// The resource-type parts of a trigger: other types together, then main and child documents.
struct TypeGroup {
    std::vector<std::string> webkitTypes;
    // No value means the group holds in top and child frames alike.
    std::optional<std::string> loadContext;
};

// For script, ping, csp_report and sub_frame this gives two groups: "ping" with "script", and
// "document" limited to child frames. Only documents carry a load context; on the other types it
// would narrow the rule to one kind of frame.
std::vector<TypeGroup> typeGroups(const std::set<std::string>& types) {
    std::set<std::string> others;
    for (const auto& type : types)
        if (type != "main_frame" && type != "sub_frame") others.insert(resourceTypeNames().at(type));
    std::vector<TypeGroup> groups;
    if (!others.empty()) groups.push_back({{others.begin(), others.end()}, std::nullopt});
    const bool main = types.count("main_frame"), sub = types.count("sub_frame");
    if (main && sub) groups.push_back({{"document"}, std::nullopt});
    else if (main) groups.push_back({{"document"}, "top-frame"});
    else if (sub) groups.push_back({{"document"}, "child-frame"});
    return groups;
}

// WebKit reads a leading "*" as the domain and all its subdomains; without it only the exact
// domain would match.
json wildcardDomains(const std::vector<std::string>& domains) {
    auto list = json::array();
    for (const auto& domain : domains) list.push_back("*" + domain);
    return list;
}

// The mere presence of one of these keys refuses the rule. Dropping the condition instead would
// make the rule act on requests it was not written for.
constexpr const char* kUnsupportedConditions[] = {"requestMethods", "excludedRequestMethods", "tabIds", "excludedTabIds",
                                                  "responseHeaders", "excludedResponseHeaders", "topDomains", "excludedTopDomains"};

// The order among rules of equal priority. Allowing rules rank last so that their entries come
// after the blocking and upgrading ones they have to cancel.
int actionRank(const std::string& type) {
    if (type == "upgradeScheme") return 0;
    if (type == "block") return 1;
    if (type == "allowAllRequests") return 2;
    return 3;  // allow
}

}  // namespace

// 0 stands for a missing or unusable id, or a rule that is no object; translateRule refuses ids
// below 1, so it cannot be confused with a real one.
std::int64_t ruleId(const json& rule) {
    if (!rule.is_object()) return 0;
    auto it = rule.find("id");
    return it != rule.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Returns why the regex cannot be used, worded to end an error message, or nothing when it can.
// One pass over the text suffices, keeping track of escapes and of being inside a character class.
std::optional<std::string> unsupportedRegex(const std::string& regex) {
    if (!isAscii(regex)) return "only ASCII characters are supported.";
    bool inClass = false;
    for (std::size_t i = 0; i < regex.size(); ++i) {
        const char c = regex[i];
        // Escapes are handled before classes, so an escaped "]" does not close one. The escaped
        // character is consumed here and gets no further check: "\|" is a plain bar, not an
        // alternative.
        if (c == '\\') {
            if (i + 1 >= regex.size()) return "it ends with a backslash.";
            const char next = regex[++i];
            // Escaped punctuation passes, while letters and digits other than d and w, such as \b
            // or \1, are refused. isalnum needs the cast, as a negative char would be undefined
            // behaviour.
            if (std::isalnum(static_cast<unsigned char>(next)) && next != 'd' && next != 'w')
                return std::string("the escape \\") + next + " is not supported.";
            continue;
        }
        // Inside a class "|", "{", "$" and the like are ordinary characters, so "[|]" is accepted
        // where a bare "|" is not.
        if (inClass) {
            if (c == ']') inClass = false;
            continue;
        }
        switch (c) {
            case '[': inClass = true; break;
            case '|': return "alternatives (|) are not supported.";
            case '{': return "counted repetitions ({n}) are not supported.";
            case '^':
                if (i != 0) return "^ is supported only at the start.";
                break;
            case '$':
                if (i + 1 != regex.size()) return "$ is supported only at the end.";
                break;
            case '(':
                if (i + 1 < regex.size() && regex[i + 1] == '?' && regex.compare(i, 3, "(?:") != 0) return "lookarounds and flags are not supported.";
                break;
            case '*':
            case '+':
            case '?':
                if (i + 1 < regex.size() && regex[i + 1] == '?') return "lazy repetitions are not supported.";
                break;
            default: break;
        }
    }
    if (inClass) return "a character class is not closed.";
    return std::nullopt;
}

// Gives either all entries of the rule or the first error found, never a part of them. The entries
// must stay in the order returned, as the later ones may cancel the earlier.
Result<std::vector<json>> translateRule(const json& rule) {
    const auto id = ruleId(rule);
    if (id < 1) return failure("A rule has a missing or invalid \"id\"; ids are integers of at least 1.");
    if (rule.contains("priority") && (!rule["priority"].is_number_integer() || rule["priority"].get<std::int64_t>() < 1))
        return ruleError(id, "specifies an incorrect value for the \"priority\" key.");
    const auto action = rule.value("action", json());
    if (!action.is_object() || !action.contains("type") || !action["type"].is_string())
        return ruleError(id, "specifies an incorrect value for the \"action.type\" key.");
    const auto type = action["type"].get<std::string>();
    if (type != "block" && type != "allow" && type != "allowAllRequests" && type != "upgradeScheme")
        return ruleError(id, "uses the action \"" + type + "\", which this browser's content filters cannot carry out.");
    const auto condition = rule.value("condition", json::object());
    if (!condition.is_object()) return ruleError(id, "specifies an incorrect value for the \"condition\" key.");
    for (const char* key : kUnsupportedConditions)
        if (condition.contains(key)) return ruleError(id, std::string("uses \"condition.") + key + "\", which this browser's content filters cannot match.");

    auto requestDomains = domainList(id, condition, {"requestDomains"});
    auto excludedRequestDomains = domainList(id, condition, {"excludedRequestDomains"});
    auto initiators = domainList(id, condition, {"initiatorDomains", "domains"});
    auto excludedInitiators = domainList(id, condition, {"excludedInitiatorDomains", "excludedDomains"});
    // The four results are used below without another check, so an error in one of them has to
    // leave here.
    for (const auto* list : {&requestDomains, &excludedRequestDomains, &initiators, &excludedInitiators})
        if (!*list) return list->error();
    QM_TRY(auto types, typeList(id, condition, "resourceTypes"));
    QM_TRY(auto excludedTypes, typeList(id, condition, "excludedResourceTypes"));
    if (!types.empty() && !excludedTypes.empty())
        return ruleError(id, "specifies both \"condition.resourceTypes\" and \"condition.excludedResourceTypes\"; only one is allowed.");
    // Reached when no types are named or only excluded ones. Excluding "image" leaves 13 of the 15
    // names, as main_frame goes too.
    if (types.empty()) {
        // Without types a rule spares the top document.
        for (const auto& [name, webkit] : resourceTypeNames())
            if (name != "main_frame" && !excludedTypes.count(name)) types.insert(name);
        if (types.empty()) return ruleError(id, "excludes every resource type.");
    }
    const bool caseSensitive = condition.value("isUrlFilterCaseSensitive", false);
    std::optional<std::string> loadType;
    if (auto it = condition.find("domainType"); it != condition.end()) {
        const auto value = it->is_string() ? it->get<std::string>() : std::string();
        if (value == "firstParty") loadType = "first-party";
        else if (value == "thirdParty") loadType = "third-party";
        else return ruleError(id, "specifies an incorrect value for the \"condition.domainType\" key.");
    }

    // An exclusion is made by a later entry that cancels the rule's own. An allow rule is itself a
    // cancelling entry, and no later entry can bring back what it cancelled.
    if (type == "allow" && !initiators->empty() && !excludedInitiators->empty())
        return ruleError(id, "is an allow rule with both initiator lists, which content filters cannot combine.");
    QM_TRY(auto patterns, addressPatterns(id, condition, *requestDomains));
    std::vector<json> entries;
    // Used for acting and sparing entries alike, so that an exclusion has the same case, type and
    // load-type limits as the entry it undoes.
    auto trigger = [&](const std::string& filter, const TypeGroup* group) {
        json made = {{"url-filter", filter}};
        if (caseSensitive) made["url-filter-is-case-sensitive"] = true;
        if (group) {
            made["resource-type"] = group->webkitTypes;
            if (group->loadContext) made["load-context"] = {*group->loadContext};
        }
        if (loadType) made["load-type"] = {*loadType};
        return made;
    };
    const auto ignore = json{{"type", "ignore-previous-rules"}};

    if (type == "allowAllRequests") {
        // The key itself must be there as well: excluding every type but sub_frame would leave a
        // set that passes the first test without the rule having listed any.
        if (!std::all_of(types.begin(), types.end(), [](const std::string& t) { return t == "main_frame" || t == "sub_frame"; }) ||
            !condition.contains("resourceTypes"))
            return ruleError(id, "is an allowAllRequests rule, whose \"condition.resourceTypes\" may list only main_frame and sub_frame.");
        if (!initiators->empty() || !excludedInitiators->empty() || !excludedRequestDomains->empty())
            return ruleError(id, "is an allowAllRequests rule with domain exclusions or initiators, which content filters cannot combine.");
        // The document itself, then everything it and its frames load.
        for (const auto& group : typeGroups(types))
            for (const auto& pattern : patterns) entries.push_back({{"trigger", trigger(pattern.regex, &group)}, {"action", ignore}});
        // A rule for main_frame with "||news.example^" ends up with two entries: one for the top
        // document at that address, and one with the filter ".*" for whatever loads while the top
        // address matches.
        for (const auto& [frameType, key] : {std::pair{"main_frame", "if-top-url"}, std::pair{"sub_frame", "if-frame-url"}}) {
            if (!types.count(frameType)) continue;
            auto addresses = json::array();
            for (const auto& pattern : patterns) addresses.push_back(pattern.regex);
            json made = {{"url-filter", ".*"}, {key, addresses}};
            // The rule's patterns now sit under the frame key, so case sensitivity has to be asked
            // for there; the ".*" filter has no use for it.
            if (caseSensitive) made[std::string(key) == "if-top-url" ? "top-url-filter-is-case-sensitive" : "frame-url-filter-is-case-sensitive"] = true;
            entries.push_back({{"trigger", made}, {"action", ignore}});
        }
        return entries;
    }

    // An allow rule has no action of its own in WebKit: it cancels the entries before it.
    const json webkitAction = type == "block" ? json{{"type", "block"}} : type == "upgradeScheme" ? json{{"type", "make-https"}} : ignore;
    const auto groups = typeGroups(types);
    for (const auto& group : groups) {
        for (const auto& pattern : patterns) {
            auto made = trigger(pattern.regex, &group);
            // WebKit takes only one of the two domain conditions in a trigger. With both lists
            // given, the initiators go in here and the excluded ones get an entry of their own.
            if (!initiators->empty()) made["if-domain"] = wildcardDomains(*initiators);
            else if (!excludedInitiators->empty()) made["unless-domain"] = wildcardDomains(*excludedInitiators);
            entries.push_back({{"trigger", made}, {"action", webkitAction}});
            // Exclusions the trigger could not hold undo the rule for those requests.
            if (!initiators->empty() && !excludedInitiators->empty()) {
                // For a rule on "shop.example" that excludes "a.shop.example", the first entry
                // acts on both and this one cancels it on the second. It must follow the acting
                // entry to have any effect.
                auto spared = trigger(pattern.regex, &group);
                spared["if-domain"] = wildcardDomains(*excludedInitiators);
                entries.push_back({{"trigger", spared}, {"action", ignore}});
            }
        }
        if (excludedRequestDomains->empty() || type == "allow") continue;
        // These come after all acting entries of the group, which they cancel for the excluded
        // hosts. An anchored filter cannot be narrowed to a host, so it makes this call fail and
        // the whole rule with it.
        QM_TRY(auto spared, addressPatterns(id, condition, *excludedRequestDomains));
        for (const auto& pattern : spared) entries.push_back({{"trigger", trigger(pattern.regex, &group)}, {"action", ignore}});
    }
    if (type == "allow" && !excludedRequestDomains->empty())
        return ruleError(id, "is an allow rule with \"condition.excludedRequestDomains\", which content filters cannot express.");
    return entries;
}

// The pointers are only read during the call. The first list holds all plain rules; each rule with
// exclusions follows in a list of its own.
std::vector<json> contentBlockerLists(const std::vector<const json*>& rules) {
    struct Ordered {
        std::int64_t priority;
        int rank;
        std::size_t index;
        const json* rule;
    };
    std::vector<Ordered> ordered;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto& rule = *rules[i];
        const auto priority = rule.contains("priority") && rule["priority"].is_number_integer() ? rule["priority"].get<std::int64_t>() : 1;
        const auto action = rule.value("action", json::object());
        ordered.push_back({priority, actionRank(action.is_object() ? action.value("type", std::string()) : std::string()), i, &rule});
    }
    // Lowest priority first, so that an allowing rule stands after what it outranks: a block at 1
    // is cancelled by an allow at 2, a block at 3 is not. The index settles ties, as std::sort
    // does not keep the order of equal elements.
    std::sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
        return std::tie(a.priority, a.rank, a.index) < std::tie(b.priority, b.rank, b.index);
    });
    auto isAllowing = [](const json& rule) {
        const auto type = rule.value("action", json::object()).value("type", std::string());
        return type == "allow" || type == "allowAllRequests";
    };
    auto main = json::array();
    std::vector<json> own;  // the lists of rules with exclusions, each with the allow rules that outrank it
    for (const auto& entry : ordered) {
        // A rule that does not translate is left out without a report, and the others still take
        // effect.
        auto translated = translateRule(*entry.rule);
        if (!translated) continue;
        const bool allowing = isAllowing(*entry.rule);
        // A rule that cancels besides acting is one with exclusions: it must spare only itself.
        const bool excludes = !allowing && std::any_of(translated->begin(), translated->end(), [](const json& made) {
            return made["action"]["type"] == "ignore-previous-rules";
        });
        // In the main list its cancelling entries would also undo earlier rules of other origin
        // for the spared requests. With a block A and a block B with exclusions at priority 1, and
        // an allow C at 2, the lists are A, C and B, C.
        if (excludes) {
            own.push_back(json(*translated));
            continue;
        }
        // An allowing rule joins the lists opened so far, which belong to rules sorted before it.
        // A list opened later belongs to a rule it does not outrank and so goes without it.
        for (auto& list : own)
            if (allowing)
                for (const auto& made : *translated) list.push_back(made);
        // Moving the entries has to wait until the separate lists have their copies.
        for (auto& made : *translated) main.push_back(std::move(made));
    }
    std::vector<json> lists;
    // An empty main list is left out, so when no rule translates the result has no lists at all.
    if (!main.empty()) lists.push_back(std::move(main));
    for (auto& list : own) lists.push_back(std::move(list));
    return lists;
}

}  // namespace quenmar::content_rules
