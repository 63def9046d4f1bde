#pragma once
// A content-rule list compiled by the helper program beside the browser, in a process of its own: WebKit
// parses a list on the thread that asks for it, which held the main loop for hundreds of milliseconds with
// tens of thousands of rules. The helper is started and fed from a worker thread.
#include <functional>
#include <optional>
#include <string>

#include <glib.h>

namespace quenmar {

// The helper beside the running program ($QUENMAR_CONTENT_RULES_COMPILER when set), or nothing when this
// build has none there.
std::optional<std::string> contentRulesCompilerPath();

// Compiles `rules` into the WebKit content filter store in `folder` under `identifier`. `done` runs on the
// main loop with nothing once the compiled list is stored, or with the message saying why not.
void compileContentRulesInHelper(const std::string& compiler, const std::string& folder, const std::string& identifier, GBytes* rules,
                                  std::function<void(std::optional<std::string> error)> done);

}  // namespace quenmar
