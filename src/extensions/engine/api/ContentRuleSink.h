#pragma once
// Where an extension's content rules take effect: the toolkit side compiles the list (off the main
// thread, or from the copy compiled before) and puts it in the tabs the extension may touch.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace quenmar {

// One WebKit content-blocker list (JSON text) and its name in the filter store, which changes with its
// text: a list of the same name compiled before is the same list.
struct ContentRuleList {
    std::string name;
    std::shared_ptr<const std::string> text;
};

class ContentRuleSink {
public:
    virtual ~ContentRuleSink() = default;
    // `lists` are the extension's WebKit content-blocker lists (none takes the extension's rules away);
    // compiled copies live in `folder` under their names, and a list found there is loaded, not compiled.
    // `done` runs on the main loop once the tabs have the lists, with the compiler's error when it refused
    // one. A later apply supersedes an earlier one still compiling.
    virtual void apply(const std::string& recordId, const std::string& folder, std::vector<ContentRuleList> lists,
                       std::function<void(Status)> done) = 0;
    // Puts the lists compiled before under `names` in the tabs without compiling: what a start does when
    // its rules did not change. `done` has an error when one of them is not there or cannot be read any
    // more; the tabs then keep what they had.
    virtual void load(const std::string& recordId, const std::string& folder, std::vector<std::string> names,
                      std::function<void(Status)> done) = 0;
    // Takes the extension's rules out of every tab at once (disabled, removed or unloaded).
    virtual void remove(const std::string& recordId) = 0;
    // A problem with the extension's own rules, for its error log.
    virtual void reportError(const std::string& recordId, const std::string& text) = 0;
};

}  // namespace quenmar
