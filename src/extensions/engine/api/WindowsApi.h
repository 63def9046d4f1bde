#pragma once
// chrome.windows over the browser's windows as the mirror sees them. Extensions never open private
// windows, open at most one page in a new window, and close only windows they opened.
#include <map>
#include <memory>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionBrowserMirror.h"

namespace quenmar {

class WindowsApi final : public ExtensionApi {
public:
    explicit WindowsApi(std::shared_ptr<ExtensionBrowserMirror> mirror) : mirror_(std::move(mirror)) {}

    std::string apiNamespace() const override { return "windows"; }
    std::vector<std::string> methods() const override { return {"getAll", "get", "getCurrent", "getLastFocused", "create", "update", "remove"}; }
    std::vector<std::string> events() const override { return {"onCreated", "onRemoved", "onFocusChanged"}; }
    bool isAvailable(const ExtensionApiContext&) const override { return true; }
    nlohmann::json bootstrap(const ExtensionApiContext&) const override {
        return {{"WINDOW_ID_NONE", kExtensionWindowIdNone}, {"WINDOW_ID_CURRENT", kExtensionWindowIdCurrent}};
    }
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments, ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override;

private:
    Result<nlohmann::json> describe(const ExtensionApiContext& context, std::optional<std::int64_t> windowId, const nlohmann::json& options) const;
    Result<nlohmann::json> create(const ExtensionApiContext& context, const nlohmann::json& data);
    Result<nlohmann::json> update(const ExtensionCaller& caller, const ExtensionApiContext& context, const nlohmann::json& arguments);
    Result<nlohmann::json> remove(const ExtensionCaller& caller, const nlohmann::json& id);
    // The window the extension may see, with "current" (-2) resolved for the caller.
    Result<ExtensionWindowState> visibleWindow(const ExtensionCaller& caller, const nlohmann::json& id) const;

    std::shared_ptr<ExtensionBrowserMirror> mirror_;
    std::map<std::string, ExtensionApiContext> contexts_;
};

}  // namespace quenmar
