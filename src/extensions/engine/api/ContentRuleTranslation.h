#pragma once
// declarativeNetRequest rules as WebKit's content filters take them (its JSON content-blocker format).
// The format has no alternation in its patterns, no request methods, tabs or headers, and no redirects,
// so what it cannot say is refused with the rule's id instead of being left out quietly.
//
// Order stands in for priority: WebKit applies every matching entry in list order, and an
// "ignore-previous-rules" entry (allow) cancels what earlier entries decided. Rules go out by priority,
// and at equal priority upgrade, block, allowAllRequests, allow, so the stronger rule comes later.
// An exclusion the trigger cannot hold (excluded request domains, initiators with excluded initiators)
// becomes such an entry right after its rule; since it would also cancel every earlier rule, such a rule
// goes into a list of its own, followed by the allow rules that outrank it. WebKit applies every list, so
// a request any list blocks stays blocked.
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

// The lists for WebKit: every rule (already checked) ordered by priority in one, the rules with exclusions
// each in a list of their own after it. Empty when no rule is left.
std::vector<nlohmann::json> contentBlockerLists(const std::vector<const nlohmann::json*>& rules);

// The rule's id, or 0 when it has none.
std::int64_t ruleId(const nlohmann::json& rule);

}  // namespace quenmar::content_rules
