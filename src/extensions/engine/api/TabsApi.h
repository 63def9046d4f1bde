#pragma once
// chrome.tabs over the browser's windows as the mirror sees them. Every extension has the namespace; the
// address, title and icon of a tab appear only with "tabs" or host access to its page, and tabs of
// private windows exist only for extensions allowed there.
#include <memory>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionBrowserMirror.h"

namespace quenmar {

class TabsApi final : public ExtensionApi {
public:
    explicit TabsApi(std::shared_ptr<ExtensionBrowserMirror> mirror) : mirror_(std::move(mirror)) {}

    std::string apiNamespace() const override { return "tabs"; }
    std::vector<std::string> methods() const override {
        return {"query", "get", "getCurrent", "create", "update", "remove", "reload", "sendMessage", "executeScript", "insertCSS", "removeCSS"};
    }
    std::vector<std::string> events() const override {
        return {"onCreated", "onUpdated", "onRemoved", "onActivated", "onMoved", "onAttached", "onDetached", "onReplaced"};
    }
    bool isAvailable(const ExtensionApiContext&) const override { return true; }
    nlohmann::json bootstrap(const ExtensionApiContext&) const override { return {{"TAB_ID_NONE", kExtensionTabIdNone}}; }
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments, ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override;
    // The tab as an event hands it to the extension (menu clicks, commands); null when it may not see it.
    nlohmann::json tabArgument(const std::string& recordId, std::int64_t tabId);

private:
    Result<nlohmann::json> query(const ExtensionCaller& caller, const ExtensionApiContext& context, const nlohmann::json& filter);
    Result<nlohmann::json> create(const ExtensionCaller& caller, const ExtensionApiContext& context, const nlohmann::json& properties);
    Result<nlohmann::json> update(const ExtensionCaller& caller, const ExtensionApiContext& context, const nlohmann::json& arguments);
    Result<nlohmann::json> remove(const ExtensionApiContext& context, const nlohmann::json& ids);
    // The tab the extension may see, or the error naming the id.
    Result<ExtensionTabState> visibleTab(const std::string& recordId, const nlohmann::json& id) const;
    // The selected tab of the caller's current window.
    Result<ExtensionTabState> currentTab(const ExtensionCaller& caller) const;
    void inject(const ExtensionCaller& caller, const ExtensionApiContext& context, const std::string& method,
                const nlohmann::json& arguments, ExtensionApiReply reply);

    std::shared_ptr<ExtensionBrowserMirror> mirror_;
    std::map<std::string, ExtensionApiContext> contexts_;
};

}  // namespace quenmar
