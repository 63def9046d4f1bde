#include "extensions/ChromeWebStore.h"

#include <gtest/gtest.h>


#include "base/BrowserSettings.h"
#include "extensions/ExtensionFailure.h"
#include "support/MemorySettingsStorage.h"

namespace quenmar {
namespace {

const std::string kStoreId = "abcdefghijklmnopabcdefghijklmnop";
const char* const kHttps = "Paste an HTTPS extension detail link from the Chrome Web Store.";
const char* const kNotExtension = "This Chrome Web Store link does not identify an extension.";

TEST(ChromeWebStoreLinks, LinkRule) {
    const std::pair<std::string, const char*> cases[] = {
        {"https://chromewebstore.google.com/detail/some-name/" + kStoreId, nullptr},
        {"https://chromewebstore.google.com/detail/" + kStoreId, nullptr},
        {"HTTPS://ChromeWebStore.Google.com/detail/name/" + kStoreId + "?hl=de#reviews", nullptr},
        {"https://chrome.google.com/webstore/detail/name/" + kStoreId, nullptr},
        {"http://chromewebstore.google.com/detail/name/" + kStoreId, kHttps},
        {"https://chromewebstore.google.com:443/detail/name/" + kStoreId, kHttps},
        {"https://user@chromewebstore.google.com/detail/name/" + kStoreId, kHttps},
        {"https://user:pw@chromewebstore.google.com/detail/name/" + kStoreId, kHttps},
        {"https://example.com/detail/name/" + kStoreId, kHttps},
        {"file:///detail/" + kStoreId, kHttps},
        {"not a link", kHttps},
        {"https://chrome.google.com/webstore/category/extensions", kNotExtension},
        {"https://chrome.google.com/detail/name/" + kStoreId, kNotExtension},
        {"https://chromewebstore.google.com/webstore/detail/name/" + kStoreId, kNotExtension},
        {"https://chromewebstore.google.com/detail/name/" + kStoreId.substr(1), kNotExtension},
        {"https://chromewebstore.google.com/detail/name/" + kStoreId.substr(1) + "q", kNotExtension},
        {"https://chromewebstore.google.com/detail/name/ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", kNotExtension},
        {"https://chromewebstore.google.com/detail/", kNotExtension},
    };
    for (const auto& [link, message] : cases) {
        auto identifier = chromeWebStoreIdentifier(link);
        if (!message) {
            ASSERT_TRUE(identifier) << link << ": " << identifier.error().message;
            EXPECT_EQ(*identifier, kStoreId);
        } else {
            ASSERT_FALSE(identifier) << link;
            EXPECT_EQ(identifier.error().message, message) << link;
            EXPECT_TRUE(isExtensionFailure(identifier.error(), ExtensionFailureCode::invalidPackage));
        }
    }
}

TEST(ChromeWebStoreLinks, IdentifierLetters) {
    EXPECT_FALSE(containsNonIdentifierLetters(""));
    EXPECT_FALSE(containsNonIdentifierLetters(kStoreId));
    EXPECT_TRUE(containsNonIdentifierLetters("abq"));
    EXPECT_TRUE(containsNonIdentifierLetters("aB"));
}

TEST(ChromeWebStoreDownloadAddress, RequestAndHostRule) {
    const auto standard = ChromeWebStoreConfiguration::standard();
    EXPECT_EQ(chromeWebStoreDownloadURL(kStoreId, standard),
              "https://clients2.google.com/service/update2/crx?response=redirect&prodversion=140.0.0.0&acceptformat=crx3&x=id%3D" + kStoreId +
                  "%26installsource%3Dondemand%26uc");
    const std::pair<const char*, bool> cases[] = {
        {"https://clients2.google.com/service/update2/crx", true},
        {"https://CLIENTS2.google.com:443/x", true},
        {"HTTPS://update.googleapis.com/x", true},
        {"https://clients2.googleusercontent.com/crx/blobs/x", true},
        {"http://clients2.google.com/x", false},
        {"https://clients2.google.com:8443/x", false},
        {"https://user@clients2.google.com/x", false},
        {"https://:pw@clients2.google.com/x", false},
        {"https://evil.example/x", false},
        {"https://clients2.google.com.evil.example/x", false},
        {"garbage", false},
    };
    for (const auto& [address, allowed] : cases) EXPECT_EQ(isChromeWebStoreDownloadURL(address, standard), allowed) << address;
}

TEST(ChromeWebStoreDownloadAddress, SettingsMoveTheService) {
    auto storage = std::make_shared<test::MemorySettingsStorage>();
    BrowserSettings settings(storage);
    auto configuration = ChromeWebStoreConfiguration::fromSettings(settings);
    EXPECT_EQ(configuration.updateServiceURL, ChromeWebStoreConfiguration::standard().updateServiceURL);

    storage->set(settings_key::extensionStoreUpdateURL, "http://127.0.0.1:8123/service/update2/crx");
    configuration = ChromeWebStoreConfiguration::fromSettings(settings);
    EXPECT_TRUE(isChromeWebStoreDownloadURL("http://127.0.0.1:8123/content/x.crx", configuration));
    EXPECT_FALSE(isChromeWebStoreDownloadURL("http://127.0.0.1:8124/content/x.crx", configuration));
    EXPECT_FALSE(isChromeWebStoreDownloadURL("https://clients2.google.com/x", configuration));
    EXPECT_EQ(chromeWebStoreDownloadURL(kStoreId, configuration).rfind("http://127.0.0.1:8123/service/update2/crx?response=redirect&", 0), 0u);

    storage->set(settings_key::extensionStoreDownloadOrigins, nlohmann::json::array({"http://127.0.0.1:8123", "http://localhost:9000", 7}));
    configuration = ChromeWebStoreConfiguration::fromSettings(settings);
    EXPECT_TRUE(isChromeWebStoreDownloadURL("http://LOCALHOST:9000/x", configuration));
    EXPECT_EQ(configuration.downloadOrigins.size(), 2u);
}

}  // namespace
}  // namespace quenmar
