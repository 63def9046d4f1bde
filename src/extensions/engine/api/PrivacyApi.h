#pragma once
// chrome.privacy: the program's privacy settings as extensions see them. Extensions may read them but
// never change them, so every setting answers with levelOfControl "not_controllable".
#include <optional>

#include "extensions/engine/ExtensionApi.h"

namespace quenmar {

class PrivacyApi final : public ExtensionApi {
public:
    static constexpr const char* kNotControllable = "This setting is not controllable by extensions.";

    std::string apiNamespace() const override { return "privacy"; }
    std::vector<std::string> methods() const override;
    std::vector<std::string> events() const override;
    bool isAvailable(const ExtensionApiContext& context) const override;
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;

    // "network.networkPredictionEnabled" → its value; nothing for a name that is no setting.
    static std::optional<nlohmann::json> settingValue(const std::string& setting);
};

}  // namespace quenmar
