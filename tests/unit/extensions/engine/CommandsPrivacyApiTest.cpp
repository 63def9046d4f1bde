/*
 * Checks the listing of an extension's keyboard commands and the answers of the browser privacy
 * settings. The command table is tried by itself first, then behind its API, where loading and
 * unloading an extension fills and empties it. The privacy part shows settings that can be read
 * but not changed. Calls go through a helper that returns the finished result, so each check sees
 * the final answer.
 */
#include <gtest/gtest.h>

#include "extensions/engine/api/CommandsApi.h"
#include "extensions/engine/api/PrivacyApi.h"
#include "unit/extensions/engine/ApiTestSupport.h"

namespace quenmar {
namespace {

using nlohmann::json;

// The linux key wins over the default, and a key meant only for another system is never borrowed,
// which leaves the shortcut empty. Modifiers come out in a fixed order: "Ctrl+Shift+U" is listed
// as "Shift+Ctrl+U".
TEST(CommandsApi, ListsTheManifestsCommandsWithTheLinuxShortcut) {
    struct Case {
        const char* name;
        json suggestedKey;
        std::string shortcut;
    };
    const std::vector<Case> cases = {
        {"linux first", {{"default", "Ctrl+Shift+U"}, {"linux", "Alt+Shift+U"}, {"mac", "Command+U"}}, "Shift+Alt+U"},
        {"default otherwise", {{"default", "Ctrl+Shift+U"}, {"mac", "Command+U"}}, "Shift+Ctrl+U"},
        {"other systems only", {{"mac", "Command+U"}, {"windows", "Ctrl+U"}}, ""},
        {"a plain key", "Ctrl+Shift+P", "Shift+Ctrl+P"},
        {"none", json(), ""},
    };
    for (const auto& entry : cases) {
        json command = {{"description", "Fill"}};
        // A null key stands for a manifest without the field, so the field is left out and not
        // written as null.
        if (!entry.suggestedKey.is_null()) command["suggested_key"] = entry.suggestedKey;
        ExtensionCommandTable table;
        table.add("A", {{"commands", {{"fill", command}}}});
        const auto list = table.commandsOf("A");
        ASSERT_EQ(list.size(), 1u) << entry.name;
        EXPECT_EQ(list[0], (json{{"name", "fill"}, {"description", "Fill"}, {"shortcut", entry.shortcut}})) << entry.name;
    }
    // A manifest without commands, or with a value of the wrong type, gives an empty list and no
    // error.
    ExtensionCommandTable table;
    table.add("none", {{"name", "none"}});
    table.add("broken", {{"commands", "broken"}});
    EXPECT_EQ(table.commandsOf("none"), json::array());
    EXPECT_EQ(table.commandsOf("broken"), json::array());
}

TEST(CommandsApi, GetAllAnswersForTheCallingExtension) {
    CommandsApi api;
    api.extensionLoaded(test::context("A", "a", {{"commands", {{"open", {{"description", "Open"}}}}}}));
    api.extensionLoaded(test::context("B", "b", {{"name", "B"}}));
    EXPECT_EQ(*test::callAndWait(api, test::caller("A", "a"), "getAll", json::array())
                   , json::array({{{"name", "open"}, {"description", "Open"}, {"shortcut", ""}}}));
    EXPECT_EQ(*test::callAndWait(api, test::caller("B", "b"), "getAll", json::array()), json::array());
    // After unloading, the call still succeeds; only the extension's entries are gone.
    api.extensionUnloaded("A");
    EXPECT_EQ(*test::callAndWait(api, test::caller("A", "a"), "getAll", json::array()), json::array());
}

TEST(PrivacyApi, SettingsAreReadableButNotControllable) {
    PrivacyApi api;
    EXPECT_TRUE(api.isAvailable(test::context("A", "a", {{"permissions", {"privacy"}}})));
    EXPECT_FALSE(api.isAvailable(test::context("A", "a", {{"permissions", {"tabs"}}})));
    const auto who = test::caller("A", "a");
    // A case fills either the answer or the error, and the loop below picks its checks by whether
    // an answer is present.
    struct Case {
        std::string method;
        json details;
        std::optional<json> answer;  // nothing: the call fails with `error`
        std::string error;
    };
    // Missing details, given as null, are accepted like an empty object, but a string is an error.
    // Set and clear fail for settings that exist, with a different message from that of an unknown
    // setting.
    const std::vector<Case> cases = {
        {"network.networkPredictionEnabled.get", json::object(), json{{"value", true}, {"levelOfControl", "not_controllable"}}, ""},
        {"services.passwordSavingEnabled.get", json(), json{{"value", true}, {"levelOfControl", "not_controllable"}}, ""},
        {"network.webRTCIPHandlingPolicy.get", {{"incognito", true}}, json{{"value", "default"}, {"levelOfControl", "not_controllable"}}, ""},
        {"network.networkPredictionEnabled.set", {{"value", false}}, std::nullopt, PrivacyApi::kNotControllable},
        {"websites.hyperlinkAuditingEnabled.clear", json::object(), std::nullopt, PrivacyApi::kNotControllable},
        {"network.noSuchSetting.get", json::object(), std::nullopt, "privacy.network.noSuchSetting.get is not a function."},
        {"services.autofillEnabled.get", "yes", std::nullopt, "Error in invocation of privacy.services.autofillEnabled.get: the details must be an object."},
    };
    for (const auto& entry : cases) {
        const auto answer = test::callAndWait(api, who, entry.method, json::array({entry.details}));
        if (entry.answer) {
            ASSERT_TRUE(answer) << entry.method << ": " << answer.error().message;
            EXPECT_EQ(*answer, *entry.answer) << entry.method;
        } else {
            ASSERT_FALSE(answer) << entry.method;
            EXPECT_EQ(answer.error().message, entry.error) << entry.method;
        }
    }
    // Every listed setting answers get.
    for (const auto& method : api.methods()) {
        // Called without any argument, so get must cope with absent details for each setting,
        // including those the table above leaves out.
        if (method.ends_with(".get")) {
            EXPECT_TRUE(test::callAndWait(api, who, method, json::array())) << method;
        }
    }
}

}  // namespace
}  // namespace quenmar
