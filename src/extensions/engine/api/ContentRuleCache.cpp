/*
 * Keeps an extension's content rules from being translated again when nothing about them changed.
 * cacheKey turns cheap facts about the rule sources into a string, which indexText writes beside
 * the compiled lists' names and parseIndex reads back. SourceListBuilder::build sums up each
 * source once, picks the allowing rules it must carry from the others, has contentBlockerLists
 * translate them together, cuts the result with splitList and names the parts by digest. Summaries
 * and built lists stay in `sources_` between calls, under one mutex; sources absent from a call
 * are dropped.
 */
#include "extensions/engine/api/ContentRuleCache.h"

#include <glib.h>

#include <algorithm>
#include <set>

#include "extensions/engine/api/ContentRuleTranslation.h"

namespace quenmar::content_rules {

using nlohmann::json;

namespace {

// Raised whenever the translation or the lists it makes change, so lists built by an older one go.
constexpr int kListFormat = 3;

bool cancels(const json& entry) {
    const auto action = entry.find("action");
    return action != entry.end() && action->is_object() && action->value("type", std::string()) == "ignore-previous-rules";
}

std::string asciiLowered(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string contentListDigest(const std::string& text) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.data(), static_cast<gssize>(text.size()));
    std::string out = digest;
    g_free(digest);
    return out;
}

// A missing or non-integer priority counts as 1. contentBlockerLists sorts by the same default,
// and the two must agree, or outranksAny would compare priorities the list was not sorted by.
std::int64_t sourceRulePriority(const json& rule) {
    const auto found = rule.find("priority");
    return found != rule.end() && found->is_number_integer() ? found->get<std::int64_t>() : 1;
}

// The hosts a rule's requests must be at (or below), when the rule names them; lower-case.
std::optional<std::vector<std::string>> sourceRuleHosts(const json& rule) {
    const auto condition = rule.value("condition", json::object());
    if (!condition.is_object()) return std::nullopt;
    // No hosts as the answer means any host, which at worst makes a source carry more allowing
    // rules than it needs, while a wrong host could leave one out. One unusable domain therefore
    // gives up on the whole list instead of being skipped.
    if (const auto domains = condition.find("requestDomains"); domains != condition.end() && domains->is_array() && !domains->empty()) {
        std::vector<std::string> hosts;
        for (const auto& domain : *domains) {
            if (!domain.is_string() || domain.get<std::string>().empty()) return std::nullopt;
            hosts.push_back(asciiLowered(domain.get<std::string>()));
        }
        return hosts;
    }
    const auto filter = condition.find("urlFilter");
    if (filter == condition.end() || !filter->is_string()) return std::nullopt;
    const auto& text = filter->get_ref<const std::string&>();
    if (text.rfind("||", 0) != 0) return std::nullopt;
    // The search starts behind the two bars: for "||Ads.example^" it stops at index 13, and
    // characters 2 to 12 give "ads.example". A port, a wildcard or a missing end leaves the hosts
    // unknown.
    const auto end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-", 2);
    // Only a host that ends there: "||example.com" alone also matches "example.community".
    if (end == std::string::npos || end == 2 || (text[end] != '^' && text[end] != '/')) return std::nullopt;
    return std::vector<std::string>{asciiLowered(text.substr(2, end - 2))};
}

// "a.b.example" as "example.b.a", so that a host's subdomains sort right after it.
std::string reversedLabels(const std::string& host) {
    std::string out;
    for (std::size_t end = host.size(); end != std::string::npos;) {
        // "a.b.example" gives "example", then "b", then "a". At `end` 0 the position before it
        // would wrap round to the largest one and find the last dot again, so that case ends the
        // walk.
        const auto dot = end == 0 ? std::string::npos : host.rfind('.', end - 1);
        const auto begin = dot == std::string::npos ? 0 : dot + 1;
        if (!out.empty()) out += '.';
        out += host.substr(begin, end - begin);
        end = dot;
    }
    return out;
}

bool sourceRuleAllows(const json& rule) {
    const auto action = rule.value("action", json::object());
    const auto type = action.is_object() ? action.value("type", std::string()) : std::string();
    return type == "allow" || type == "allowAllRequests";
}

}  // namespace

std::string cacheKey(const CacheInputs& inputs) {
    auto rulesets = json::array();
    for (const auto& ruleset : inputs.enabledRulesets)
        rulesets.push_back({ruleset.id, ruleset.file, ruleset.size, ruleset.modified});
    // Until session rules change, the run's token stays out of the key, so the next run can match
    // it; afterwards the token ties the key to this run. Bytes that are not UTF-8 are replaced, as
    // dump would otherwise throw on them.
    json key = {{"format", kListFormat},
                {"version", inputs.extensionVersion},
                {"rulesets", std::move(rulesets)},
                {"dynamic", inputs.dynamicChanges},
                {"session", inputs.sessionChanges == 0 ? json(0) : json({inputs.runToken, inputs.sessionChanges})}};
    return key.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string indexText(const CompiledIndex& index) {
    return json{{"key", index.key}, {"lists", index.names}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<CompiledIndex> parseIndex(const std::string& text) {
    // Broken text parses to a discarded value instead of throwing; that is no object, so a damaged
    // index reads as none.
    const auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const auto key = parsed.find("key"), lists = parsed.find("lists");
    if (key == parsed.end() || !key->is_string() || lists == parsed.end() || !lists->is_array() || lists->empty()) return std::nullopt;
    CompiledIndex index{key->get<std::string>(), {}};
    for (const auto& name : *lists) {
        if (!name.is_string() || name.get<std::string>().empty()) return std::nullopt;
        index.names.push_back(name.get<std::string>());
    }
    return index;
}

std::vector<json> splitList(json list, std::size_t maxEntries) {
    const std::size_t total = list.size();
    const auto cancelling = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), cancels));
    // Ten entries at four to a part make three parts. With six cancelling ones the copies could
    // reach 6 * 2 = 12, more than the ten there are, so it goes down to two parts of five. A limit
    // of 0 means no cutting.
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
        // Starts at the first cancelling entry from `end` on; those before it are in the part
        // already or in an earlier one. The copies go last because they cancel only what stands
        // before them.
        for (auto it = std::upper_bound(later.begin(), later.end(), end - 1); it != later.end(); ++it) part.push_back(list[*it]);
        out.push_back(std::move(part));
    }
    if (out.empty()) out.push_back(std::move(list));
    return out;
}

std::vector<ContentRuleList> SourceListBuilder::build(const std::vector<SourceRules>& sources, std::size_t maxEntries) {
    std::lock_guard lock(mutex_);
    std::map<const void*, Source> current;
    for (const auto& rules : sources) {
        if (!rules || current.count(rules.get())) continue;
        auto found = sources_.find(rules.get());
        if (found != sources_.end()) {
            // Moving the entry keeps its summary and built lists. It shares ownership of its
            // rules, so their address cannot pass to other rules meanwhile, and the `rule`
            // pointers in the summary stay valid.
            current.emplace(rules.get(), std::move(found->second));
            continue;
        }
        Source source{rules, {}, std::nullopt};
        auto lower = [](std::optional<std::int64_t>& lowest, std::int64_t priority) {
            if (!lowest || priority < *lowest) lowest = priority;
        };
        for (const auto& rule : *rules) {
            const auto priority = sourceRulePriority(rule);
            const bool allowsAll = rule.value("action", json::object()).value("type", std::string()) == "allowAllRequests";
            if (sourceRuleAllows(rule)) {
                // allowAllRequests names the frame's address, not the request's.
                source.summary.allowing.push_back({priority, &rule, rule.dump(-1, ' ', false, json::error_handler_t::replace),
                                                   allowsAll ? std::nullopt : sourceRuleHosts(rule)});
                continue;
            }
            lower(source.summary.lowestActing, priority);
            if (const auto hosts = sourceRuleHosts(rule)) {
                for (const auto& host : *hosts) {
                    auto [at, added] = source.summary.actingHosts.emplace(reversedLabels(host), priority);
                    if (!added) at->second = std::min(at->second, priority);
                }
            } else {
                lower(source.summary.lowestAnyHost, priority);
            }
        }
        current.emplace(rules.get(), std::move(source));
    }
    // All summaries must be ready before the first list is built, because each source looks at the
    // allowing rules of the others.
    sources_ = std::move(current);

    lastBuilt_ = 0;
    std::vector<ContentRuleList> out;
    std::set<std::string> named;  // a list the same as one before adds nothing
    for (std::size_t index = 0; index < sources.size(); ++index) {
        if (!sources[index]) continue;
        auto& source = sources_.at(sources[index].get());
        // A source that only allows decides nothing in lists of its own.
        if (!source.summary.lowestActing) continue;
        std::vector<const json*> rules;
        for (const auto& rule : *source.rules) rules.push_back(&rule);
        std::string carried;
        for (std::size_t other = 0; other < sources.size(); ++other) {
            if (other == index || !sources[other] || sources[other] == sources[index]) continue;
            const auto& summary = sources_.at(sources[other].get()).summary;
            for (const auto& allowing : summary.allowing) {
                if (!outranksAny(allowing, source.summary)) continue;
                rules.push_back(allowing.rule);
                carried += allowing.text;
                carried += '\n';
            }
        }
        // Covers the carried rules' text in the order they were added, so the source is translated
        // again when one of them changes, appears, goes or moves. Its own rules need no check: a
        // different rule list has an entry of its own.
        carried = contentListDigest(carried);
        if (!source.built || source.built->carried != carried) {
            ++lastBuilt_;
            Built built{carried, {}};
            for (auto& whole : contentBlockerLists(rules)) {
                for (auto& part : splitList(std::move(whole), maxEntries)) {
                    auto text = std::make_shared<const std::string>(part.dump(-1, ' ', false, json::error_handler_t::replace));
                    // The braces evaluate in order, so the digest is taken before `text` is moved
                    // away.
                    built.lists.push_back({contentListDigest(*text).substr(0, 32), std::move(text)});
                }
            }
            source.built = std::move(built);
        }
        for (const auto& list : source.built->lists)
            if (named.insert(list.name).second) out.push_back(list);
    }
    return out;
}

bool SourceListBuilder::outranksAny(const Allowing& allowing, const Summary& summary) {
    // One below every rule of the source comes before them all in its list, cancelling nothing.
    if (!summary.lowestActing || allowing.priority < *summary.lowestActing) return false;
    // Where either side names no hosts, the two may meet on some request. An equal priority is
    // enough, as allowing rules sort after the others of the same priority.
    if (!allowing.hosts || (summary.lowestAnyHost && *summary.lowestAnyHost <= allowing.priority)) return true;
    const auto& hosts = summary.actingHosts;
    for (const auto& host : *allowing.hosts) {
        const auto reversed = reversedLabels(host);
        // Rules at the host or above it: "example" and "b.example" for "a.b.example".
        for (std::size_t end = 0; end != std::string::npos;) {
            // For "example.b.a" this tries "example", "example.b" and then the whole, where `end`
            // becomes npos.
            end = reversed.find('.', end + 1);
            const auto found = hosts.find(reversed.substr(0, end));
            if (found != hosts.end() && found->second <= allowing.priority) return true;
        }
        // Rules below it.
        const auto below = reversed + ".";
        for (auto it = hosts.lower_bound(below); it != hosts.end() && it->first.compare(0, below.size(), below) == 0; ++it)
            if (it->second <= allowing.priority) return true;
    }
    return false;
}

std::size_t SourceListBuilder::lastBuilt() const {
    std::lock_guard lock(mutex_);
    return lastBuilt_;
}

}  // namespace quenmar::content_rules
