#pragma once
// Reads a stored item list (history holds 100,000) straight from its text, without a JSON tree. It only
// takes the common, well-formed case; anything else (a syntax error, a wrong type, an escaped NUL) gives
// nothing, and the caller decodes through the tree, which yields the same list or the exact error.
#include <optional>
#include <string_view>
#include <vector>

#include "data/QMItem.h"

namespace quenmar {

std::optional<std::vector<QMItemRef>> parseItemListQuickly(std::string_view text);

}  // namespace quenmar
