#pragma once
// declarativeNetRequest rules as WebKit's content filters take them (its JSON content-blocker format).
// The format has no alternation in its patterns, no request methods, tabs or headers, and no redirects,
// so what it cannot say is refused with the rule's id instead of being left out quietly.
//
// Order stands in for priority: WebKit applies every matching entry in list order, and an
// "ignore-previous-rules" entry (allow) cancels what earlier entries decided. Rules go out by priority,
// and at equal priority upgrade, block, allowAllRequests, allow, so the stronger rule comes later.
// An exclusion (excluded request or initiator domains) becomes such an entry right after its rule, which
// also lets through what earlier rules of the same extension would have blocked for those domains.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace quenmar::content_rules {

// The WebKit entries of one rule, in their order; an error naming the rule's id when the rule is
// malformed or asks for what content filters cannot do.
Result<std::vector<nlohmann::json>> translateRule(const nlohmann::json& rule);

// Whether a regexFilter can be a content-filter pattern; nothing when it can, else why not.
std::optional<std::string> unsupportedRegex(const std::string& regex);

// The whole list for WebKit: every rule (already checked) ordered by priority. An empty array when no
// rule is left.
nlohmann::json contentBlockerList(const std::vector<const nlohmann::json*>& rules);

// The rule's id, or 0 when it has none.
std::int64_t ruleId(const nlohmann::json& rule);

}  // namespace quenmar::content_rules
