#pragma once
// Typed text resolved with the user's search settings ("browser.searchEngine",
// "browser.customSearchURLTemplate"), read anew at every call.
#include <optional>
#include <string>

#include "base/BrowserAddress.h"

namespace quenmar {

std::optional<browser_address::Resolution> resolveWithSearchSettings(const std::string& text);
// Lets stored items turn their content into addresses the same way.
void installItemAddressResolver();

}  // namespace quenmar
