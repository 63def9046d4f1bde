#pragma once
// chrome.scripting (version 3, "scripting" permission): scripts and style sheets put into a tab's pages
// in the extension's isolated world, only where the extension has host access.
#include <map>
#include <memory>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionBrowserMirror.h"

namespace quenmar {

class ScriptingApi final : public ExtensionApi {
public:
    explicit ScriptingApi(std::shared_ptr<ExtensionBrowserMirror> mirror) : mirror_(std::move(mirror)) {}

    std::string apiNamespace() const override { return "scripting"; }
    std::vector<std::string> methods() const override { return {"executeScript", "insertCSS", "removeCSS"}; }
    bool isAvailable(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments, ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override { contexts_[context.recordId] = context; }
    void extensionUnloaded(const std::string& recordId) override { contexts_.erase(recordId); }

private:
    std::shared_ptr<ExtensionBrowserMirror> mirror_;
    std::map<std::string, ExtensionApiContext> contexts_;
};

}  // namespace quenmar
