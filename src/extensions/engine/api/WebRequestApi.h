#pragma once
// chrome.webRequest. Web views can't hold, block or rewrite requests from this side, so the events
// exist for extensions to listen to, and what fires them only reports; a listener's answer changes
// nothing, and nothing here says a request was blocked.
#include "extensions/engine/ExtensionApi.h"

namespace quenmar {

class WebRequestApi final : public ExtensionApi {
public:
    std::string apiNamespace() const override { return "webRequest"; }
    std::vector<std::string> methods() const override { return {"handlerBehaviorChanged"}; }
    std::vector<std::string> events() const override {
        return {"onBeforeRequest", "onBeforeSendHeaders", "onSendHeaders", "onHeadersReceived", "onAuthRequired",
                "onResponseStarted", "onBeforeRedirect", "onCompleted", "onErrorOccurred", "onActionIgnored"};
    }
    bool isAvailable(const ExtensionApiContext& context) const override;
    nlohmann::json bootstrap(const ExtensionApiContext&) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
};

}  // namespace quenmar
