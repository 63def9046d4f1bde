#pragma once
// Runs a script in a page's main world and hands back its string result; nothing when the script failed
// or did not answer a string.
#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>

namespace quenmar {

void evaluateForString(WebKitWebView* webView, const std::string& script,
                       std::function<void(std::optional<std::string>)> done);

}  // namespace quenmar
