#include "extensions/store/ChromeWebStorePage.h"

#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "support/MemorySettingsStorage.h"

namespace quenmar {
namespace {

const std::string kId = "abcdefghijklmnopabcdefghijklmnop";
const std::string kOther = "ponmlkjihgfedcbaponmlkjihgfedcba";

ChromeWebStorePageOrigin originFrom(const std::string& setting) {
    auto storage = std::make_shared<test::MemorySettingsStorage>();
    storage->set(settings_key::extensionStorePageOrigin, setting);
    return ChromeWebStorePageOrigin::fromSettings(BrowserSettings(storage));
}

TEST(ChromeWebStorePage, StorePagesAndTheirIdentifiers) {
    const auto standard = ChromeWebStorePageOrigin::standard();
    const auto loopback = originFrom("https://127.0.0.1:8443");
    struct Case {
        std::string address;
        const ChromeWebStorePageOrigin& origin;
        bool storePage;
        std::optional<std::string> identifier;
    };
    const Case cases[] = {
        {"https://chromewebstore.google.com/detail/name/" + kId, standard, true, kId},
        {"HTTPS://ChromeWebStore.Google.COM/detail/" + kId + "?hl=de", standard, true, kId},
        {"https://chromewebstore.google.com/category/extensions", standard, true, std::nullopt},
        // The former host still names an extension but is no page the button is placed on.
        {"https://chrome.google.com/webstore/detail/name/" + kId, standard, false, kId},
        {"https://chromewebstore.google.com:443/detail/name/" + kId, standard, false, std::nullopt},
        {"http://chromewebstore.google.com/detail/name/" + kId, standard, false, std::nullopt},
        {"https://user@chromewebstore.google.com/detail/name/" + kId, standard, false, std::nullopt},
        {"https://user:secret@chromewebstore.google.com/detail/name/" + kId, standard, false, std::nullopt},
        {"https://chromewebstore.google.com.evil.test/detail/name/" + kId, standard, false, std::nullopt},
        {"https://127.0.0.1:8443/detail/name/" + kId, standard, false, std::nullopt},
        // A store served elsewhere by the setting: its own origin and nothing else.
        {"https://127.0.0.1:8443/detail/name/" + kId, loopback, true, kId},
        {"https://127.0.0.1:8443/category/extensions", loopback, true, std::nullopt},
        {"https://127.0.0.1:8444/detail/name/" + kId, loopback, false, std::nullopt},
        {"https://127.0.0.1/detail/name/" + kId, loopback, false, std::nullopt},
        {"http://127.0.0.1:8443/detail/name/" + kId, loopback, false, std::nullopt},
        {"https://u@127.0.0.1:8443/detail/name/" + kId, loopback, false, std::nullopt},
        {"https://chromewebstore.google.com/detail/name/" + kId, loopback, false, std::nullopt},
        {"not an address", loopback, false, std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.address + " on " + item.origin.text());
        EXPECT_EQ(isChromeWebStorePage(item.address, item.origin), item.storePage);
        EXPECT_EQ(chromeWebStorePageIdentifier(item.address, item.origin), item.identifier);
    }
}

TEST(ChromeWebStorePage, OriginSetting) {
    EXPECT_TRUE(originFrom("").isStandard());
    EXPECT_TRUE(originFrom("http://127.0.0.1:8443").isStandard()) << "only an HTTPS store replaces the real one";
    EXPECT_TRUE(originFrom("https://user@127.0.0.1:8443").isStandard());
    EXPECT_EQ(originFrom("https://Store.Example:443").text(), "https://store.example");
    EXPECT_EQ(originFrom("https://127.0.0.1:8443/").text(), "https://127.0.0.1:8443");
    EXPECT_EQ(chromeWebStoreDetailLink(kId), "https://chromewebstore.google.com/detail/" + kId);
}

TEST(ChromeWebStorePage, StateAndButton) {
    ChromeWebStoreInstallState state;
    state.available = true;
    state.installed = {kOther};
    state.installing = {"zzz"};
    state.localInstallingID = kId;
    const auto page = chromeWebStorePageState(state);
    EXPECT_EQ(page["busy"], nlohmann::json({kId, "zzz"}));
    EXPECT_EQ(page["installed"], nlohmann::json({kOther}));
    EXPECT_TRUE(page["blocked"]);
    EXPECT_EQ(page["labels"]["add"], "Add to Quenmar");
    EXPECT_EQ(page["labels"]["installing"], "Installing…");

    struct Case {
        const char* name;
        bool available, managerInstalling;
        std::optional<std::string> local, identifier;
        const char* title;
        bool enabled;
    };
    const Case cases[] = {
        {"idle", true, false, std::nullopt, kId, "Add to Quenmar", true},
        {"no identifier", true, false, std::nullopt, std::nullopt, "Add to Quenmar", false},
        {"installed", true, false, std::nullopt, kOther, "Added to Quenmar", false},
        {"installing here", true, false, kId, kId, "Installing…", false},
        {"another installs", true, true, std::nullopt, kId, "Add to Quenmar", false},
        {"runtime off", false, false, std::nullopt, kId, "Add to Quenmar", false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        ChromeWebStoreInstallState current;
        current.available = item.available;
        current.managerInstalling = item.managerInstalling;
        current.installed = {kOther};
        current.localInstallingID = item.local;
        EXPECT_STREQ(chromeWebStoreButtonTitle(current, item.identifier), item.title);
        EXPECT_EQ(chromeWebStoreButtonEnabled(current, item.identifier), item.enabled);
    }
}

TEST(ChromeWebStorePage, MessagesNeedTheTokenAndAKnownShape) {
    const std::string token = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    struct Case {
        nlohmann::json body;
        std::optional<ChromeWebStoreMessage::Action> action;
    };
    const Case cases[] = {
        {{{"token", token}, {"action", "ready"}, {"identifier", nullptr}}, ChromeWebStoreMessage::Action::ready},
        {{{"token", token}, {"action", "install"}, {"identifier", kId}}, ChromeWebStoreMessage::Action::install},
        {{{"token", token}, {"action", "placement"}, {"identifier", kId}, {"placed", true}}, ChromeWebStoreMessage::Action::placement},
        {{{"token", token}, {"action", "placement"}, {"identifier", kId}, {"placed", "yes"}}, std::nullopt},
        {{{"token", token}, {"action", "placement"}, {"identifier", kId}}, std::nullopt},
        {{{"token", "guess"}, {"action", "install"}, {"identifier", kId}}, std::nullopt},
        {{{"token", nullptr}, {"action", "install"}, {"identifier", kId}}, std::nullopt},
        {{{"action", "install"}, {"identifier", kId}}, std::nullopt},
        {{{"token", token}, {"action", "uninstall"}, {"identifier", kId}}, std::nullopt},
        {{{"token", token}, {"action", 1}}, std::nullopt},
        {nlohmann::json::array({token, "install"}), std::nullopt},
        {nlohmann::json(token), std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.body.dump());
        const auto message = parseChromeWebStoreMessage(item.body, token);
        ASSERT_EQ(message.has_value(), item.action.has_value());
        if (message) {
            EXPECT_EQ(message->action, *item.action);
        }
    }
    const auto placement = parseChromeWebStoreMessage({{"token", token}, {"action", "placement"}, {"identifier", kId}, {"placed", true}}, token);
    EXPECT_EQ(placement->identifier, kId);
    EXPECT_TRUE(placement->placed);
    EXPECT_FALSE(parseChromeWebStoreMessage({{"token", token}, {"action", "ready"}, {"identifier", nullptr}}, token)->identifier);
}

TEST(ChromeWebStorePage, ScriptCarriesTheStateAsData) {
    ChromeWebStoreInstallState state;
    state.installed = {"\"); window.evil = 1; (\""};
    const auto script = chromeWebStorePageScript("tok", chromeWebStorePageState(state), originFrom("https://127.0.0.1:8443"), "/*body*/");
    EXPECT_NE(script.find(R"(const storeOrigin = {"host":"127.0.0.1","port":"8443"};)"), std::string::npos) << script;
    EXPECT_NE(script.find(R"(["\"); window.evil = 1; (\""])"), std::string::npos) << "quoted as JSON";
    // A state that cannot be written as JSON (invalid UTF-8) reaches the script as null.
    state.installed = {"\xff"};
    EXPECT_NE(chromeWebStorePageScript("tok", chromeWebStorePageState(state), ChromeWebStorePageOrigin::standard(), "").find("let state = null;"),
              std::string::npos);
}

}  // namespace
}  // namespace quenmar
