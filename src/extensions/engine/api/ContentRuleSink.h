#pragma once
// Where an extension's content rules take effect: the toolkit side compiles the list (off the main
// thread, or from the copy compiled before) and puts it in the tabs the extension may touch.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace quenmar {

class ContentRuleSink {
public:
    virtual ~ContentRuleSink() = default;
    // `lists` are the WebKit content-blocker lists (JSON texts; none takes the extension's rules away);
    // compiled copies live in `folder`, named by `digest` and their place. `done` runs on the main loop
    // once the tabs have the lists, with the compiler's error when it refused one. A later apply
    // supersedes an earlier one still compiling.
    virtual void apply(const std::string& recordId, const std::string& folder, const std::string& digest,
                       std::shared_ptr<const std::vector<std::string>> lists, std::function<void(Status)> done) = 0;
    // Puts `count` lists compiled before, named by `digest`, in the tabs without compiling: what a start
    // does when its rules did not change. `done` has an error when one of them is not there or cannot be
    // read any more; the tabs then keep what they had.
    virtual void load(const std::string& recordId, const std::string& folder, const std::string& digest, std::size_t count,
                      std::function<void(Status)> done) = 0;
    // Takes the extension's rules out of every tab at once (disabled, removed or unloaded).
    virtual void remove(const std::string& recordId) = 0;
    // A problem with the extension's own rules, for its error log.
    virtual void reportError(const std::string& recordId, const std::string& text) = 0;
};

}  // namespace quenmar
