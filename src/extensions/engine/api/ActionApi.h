#pragma once
// chrome.action (version 3, with an "action" entry) and chrome.browserAction (version 2, with a
// "browser_action" entry): the toolbar button's values in the shared model, for every tab or per tab.
// Clicks arrive as onClicked from the engine; the popup itself is shown by the toolbar.
#include <memory>

#include "extensions/engine/ExtensionActionModel.h"
#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionBrowserMirror.h"

namespace quenmar {

class ActionApi final : public ExtensionApi {
public:
    // apiNamespace: "action" or "browserAction".
    ActionApi(std::string apiNamespace, std::shared_ptr<ExtensionActionModel> model, std::shared_ptr<ExtensionBrowserMirror> mirror)
        : namespace_(std::move(apiNamespace)), model_(std::move(model)), mirror_(std::move(mirror)) {
        mirror_->observeTabRemovals([model = model_](std::int64_t tabId) { model->forgetTab(tabId); });
    }

    std::string apiNamespace() const override { return namespace_; }
    std::vector<std::string> methods() const override {
        return {"setTitle", "getTitle", "setBadgeText", "getBadgeText", "setBadgeBackgroundColor", "getBadgeBackgroundColor",
                "setBadgeTextColor", "getBadgeTextColor", "setIcon", "enable", "disable", "isEnabled", "setPopup", "getPopup"};
    }
    std::vector<std::string> events() const override { return {"onClicked"}; }
    bool isAvailable(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments, ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override;

    ExtensionActionModel& model() { return *model_; }

private:
    Result<nlohmann::json> perform(const ExtensionCaller& caller, const ExtensionApiContext& context, const std::string& method,
                                   const nlohmann::json& arguments);

    std::string namespace_;
    std::shared_ptr<ExtensionActionModel> model_;
    std::shared_ptr<ExtensionBrowserMirror> mirror_;
    std::map<std::string, ExtensionApiContext> contexts_;
};

}  // namespace quenmar
