/*
 * Answers chrome.privacy calls from one fixed table of setting names and values. The method and
 * event lists are built from that table and call() looks names up in it, so a new row brings its
 * methods, its event and its answers along. Reading a known setting returns its value, while
 * setting or clearing it gets an error. Nothing is stored per extension.
 */
#include "extensions/engine/api/PrivacyApi.h"

#include <utility>

#include "extensions/engine/ApiArguments.h"

namespace quenmar {

using nlohmann::json;

namespace {
// The values the program runs with; extensions cannot change them.
const std::vector<std::pair<std::string, json>>& settings() {
    static const std::vector<std::pair<std::string, json>> all = {
        {"network.networkPredictionEnabled", true},
        {"network.webRTCIPHandlingPolicy", "default"},
        {"network.webRTCMultipleRoutesEnabled", true},
        {"network.webRTCNonProxiedUdpEnabled", true},
        {"services.alternateErrorPagesEnabled", false},
        {"services.autofillAddressEnabled", false},
        {"services.autofillCreditCardEnabled", false},
        {"services.autofillEnabled", true},
        {"services.passwordSavingEnabled", true},
        {"services.safeBrowsingEnabled", false},
        {"services.safeBrowsingExtendedReportingEnabled", false},
        {"services.searchSuggestEnabled", true},
        {"services.spellingServiceEnabled", false},
        {"services.translationServiceEnabled", false},
        {"websites.doNotTrackEnabled", false},
        {"websites.hyperlinkAuditingEnabled", true},
        {"websites.protectedContentEnabled", true},
        {"websites.referrersEnabled", true},
        {"websites.thirdPartyCookiesAllowed", true},
        {"websites.adMeasurementEnabled", false},
        {"websites.fledgeEnabled", false},
        {"websites.topicsEnabled", false},
    };
    return all;
}

// Splits at the last dot because setting names contain dots themselves:
// "network.networkPredictionEnabled.get" gives "network.networkPredictionEnabled" and "get".
std::pair<std::string, std::string> splitMethod(const std::string& method) {
    const auto dot = method.rfind('.');
    // The empty setting name matches no row of the table, so call() answers that the method is not
    // a function.
    if (dot == std::string::npos) return {"", method};
    return {method.substr(0, dot), method.substr(dot + 1)};
}
}  // namespace

std::vector<std::string> PrivacyApi::methods() const {
    std::vector<std::string> list;
    for (const auto& [setting, value] : settings())
        for (const char* verb : {".get", ".set", ".clear"}) list.push_back(setting + verb);
    return list;
}

std::vector<std::string> PrivacyApi::events() const {
    std::vector<std::string> list;
    for (const auto& [setting, value] : settings()) list.push_back(setting + ".onChange");
    return list;
}

bool PrivacyApi::isAvailable(const ExtensionApiContext& context) const { return api::manifestListsPermission(context.manifest, "privacy"); }

std::optional<json> PrivacyApi::settingValue(const std::string& setting) {
    for (const auto& [name, value] : settings())
        if (name == setting) return value;
    return std::nullopt;
}

void PrivacyApi::call(const ExtensionCaller&, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    const auto [setting, verb] = splitMethod(method);
    const auto value = settingValue(setting);
    // Tests whether the setting exists, not what it holds: a setting whose value is false still
    // passes.
    if (!value) return reply(failure("privacy." + method + " is not a function."));
    const json& details = api::argument(arguments, 0);
    // Null details are let through; text, a number or an array is refused before the verb is
    // looked at.
    if (!details.is_null() && !details.is_object())
        return reply(api::invocationError("privacy." + method, "the details must be an object."));
    if (verb == "get") {
        return reply(json{{"value", *value}, {"levelOfControl", "not_controllable"}});
    }
    if (verb == "set" || verb == "clear") return reply(failure(kNotControllable));
    // Reached when the setting is known but the verb is not, as in
    // "websites.referrersEnabled.toggle".
    reply(failure("privacy." + method + " is not a function."));
}

}  // namespace quenmar
