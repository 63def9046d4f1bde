#pragma once
// The "runtime" namespace. Messaging (sendMessage, connect, ports, replies) needs to know the calling
// document, so the engine answers those itself; this module lists them for the script side and answers
// the rest through the engine's hooks.
#include <functional>

#include "extensions/engine/ExtensionApi.h"

namespace quenmar {

class RuntimeApi final : public ExtensionApi {
public:
    struct Hooks {
        std::function<Status(const std::string& recordId)> openOptionsPage;
        std::function<void(const ExtensionCaller&, const std::string& application, const nlohmann::json& message, ExtensionApiReply)>
            sendNativeMessage;
        std::function<void(const std::string& recordId)> reload;
    };

    explicit RuntimeApi(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Answered by the engine, which knows the sending document.
    static bool isEngineMethod(const std::string& method);

    std::string apiNamespace() const override { return "runtime"; }
    std::vector<std::string> methods() const override;
    // Native messaging only for extensions that hold its permission.
    std::vector<std::string> offeredMethods(const ExtensionApiContext& context) const override;
    std::vector<std::string> events() const override;
    bool availableToContentScripts() const override { return true; }
    bool isAvailable(const ExtensionApiContext&) const override { return true; }
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments, ExtensionApiReply reply) override;

private:
    Hooks hooks_;
};

}  // namespace quenmar
