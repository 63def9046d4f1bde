#pragma once
// chrome.notifications over the extension host: desktop notifications whose clicks, button clicks and
// closing come back to the extension that made them.
#include <map>
#include <string>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/api/BrowserExtensionHost.h"

namespace quenmar {

class NotificationsApi final : public ExtensionApi {
public:
    NotificationsApi(BrowserExtensionHost& host, ExtensionEventSink& events);
    ~NotificationsApi() override;

    std::string apiNamespace() const override { return "notifications"; }
    std::vector<std::string> methods() const override { return {"create", "update", "clear", "getAll", "getPermissionLevel"}; }
    std::vector<std::string> events() const override { return {"onClicked", "onButtonClicked", "onClosed"}; }
    bool isAvailable(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override { loaded_.erase(recordId); }

private:
    struct Loaded {
        std::string uniqueIdentifier;
        std::string displayName;
    };
    void deliver(const ExtensionNotificationResponse& response);

    BrowserExtensionHost& host_;
    ExtensionEventSink& events_;
    std::map<std::string, Loaded> loaded_;  // by record id
};

// The name an extension shows in its notifications: the manifest's name, localised, else "Extension".
std::string extensionDisplayName(const ExtensionApiContext& context);

}  // namespace quenmar
