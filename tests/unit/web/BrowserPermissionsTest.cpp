/*
 * Checks how website permissions are keyed, looked up, stored and announced. A URL is first
 * reduced to an origin key; a lookup then takes the site's own policy, else the default for the
 * feature, else ask. Changes go as one JSON document into a settings storage kept in memory, and a
 * notification follows. The tests read the results back through loadState(), count writes and
 * posts, or compare the stored text itself.
 */
#include "web/BrowserPermissions.h"

#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "support/MemorySettingsStorage.h"

namespace quenmar {
namespace {

using Feature = BrowserPermissionFeature;
using Policy = BrowserPermissionPolicy;

class BrowserPermissionsTest : public ::testing::Test {
protected:
    test::MemorySettingsStorage storage;
    BrowserPermissions permissions{storage};
    int posts = 0;
    // The observer is registered for this fixture's storage, the same one the permissions object
    // was given. The token comes last so that the observation ends before the counter it touches
    // is destroyed.
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        kBrowserPermissionsDidChange, [this](const Notification&) { ++posts; }, &storage);
};

TEST(BrowserPermissionsOriginKey, FormsKeysFromSchemeHostAndPort) {
    // A port is dropped only if it is the default of its own scheme: 443 goes from https but stays
    // with http, and 80 the other way round. Path and query never reach the key, and the host is
    // lower-cased.
    struct Case {
        const char* url;
        std::optional<std::string> key;
    } cases[] = {
        {"https://Example.COM:443/path?q", "https://example.com"},
        {"http://example.com:80/", "http://example.com"},
        {"http://example.com:443/", "http://example.com:443"},
        {"https://example.com:80/", "https://example.com:80"},
        {"https://[::1]:8443/", "https://[::1]:8443"},
        {"https://[::1]/", "https://[::1]"},
        {"ftp://example.com/", std::nullopt},
        {"file:///tmp/a.html", std::nullopt},
        {"about:blank", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserPermissions::originKey(c.url), c.key) << c.url;

    // Port 0 means that none was given. An IPv6 host gets brackets if it has none and keeps those
    // it has, so both spellings lead to one key.
    EXPECT_EQ(BrowserPermissions::originKey("https", "::1", 0), "https://[::1]");
    EXPECT_EQ(BrowserPermissions::originKey("https", "[::1]", 0), "https://[::1]");
    EXPECT_EQ(BrowserPermissions::originKey("HTTP", "a.test", 8080), "http://a.test:8080");
    // These characters would end or split the host inside a URL, so such a host gets no key at
    // all.
    for (const char* host : {"", "a b", "a@b", "a#b", "a/b", "a?b", "a\\b"})
        EXPECT_EQ(BrowserPermissions::originKey("https", host, 0), std::nullopt) << host;
    // The highest port is 65535.
    EXPECT_EQ(BrowserPermissions::originKey("https", "a.test", 65536), std::nullopt);
}

// No key means no place to store a decision, so the answer is deny and not ask; otherwise a prompt
// would appear whose answer could not be kept.
TEST_F(BrowserPermissionsTest, EmptyStoreAsksAndOriginsWithoutKeyAreDenied) {
    EXPECT_EQ(permissions.policy(Feature::camera, "https://a.test"), Policy::ask);
    EXPECT_EQ(permissions.policy(Feature::camera, "ftp://a.test"), Policy::deny);
    EXPECT_EQ(permissions.policy(Feature::camera, "not a url"), Policy::deny);
    EXPECT_TRUE(permissions.loadState().value().sites.empty());
}

TEST_F(BrowserPermissionsTest, SitePoliciesOverrideDefaults) {
    permissions.setDefaultPolicy(Policy::deny, Feature::camera);
    // Set with a path and looked up without one: both addresses reduce to the same key.
    permissions.setSitePolicy(Policy::allow, Feature::camera, "https://a.test/page");
    EXPECT_EQ(permissions.policy(Feature::camera, "https://a.test"), Policy::allow);
    EXPECT_EQ(permissions.policy(Feature::camera, "https://b.test"), Policy::deny);

    permissions.setDefaultPolicy(Policy::allow, Feature::microphone);
    // An ask set for a site is a policy of its own, not a missing entry, so it wins over the allow
    // default.
    permissions.setSitePolicy(Policy::ask, Feature::microphone, "https://a.test");
    EXPECT_EQ(permissions.policy(Feature::microphone, "https://a.test"), Policy::ask);
}

TEST_F(BrowserPermissionsTest, WritesAndPostsOnlyOnChange) {
    // Ask is what an empty store already answers, so setting it changes nothing and is not
    // written.
    permissions.setDefaultPolicy(Policy::ask, Feature::camera);
    EXPECT_EQ(storage.writes, 0);
    permissions.setDefaultPolicy(Policy::allow, Feature::camera);
    permissions.setDefaultPolicy(Policy::allow, Feature::camera);
    EXPECT_EQ(storage.writes, 1);
    EXPECT_EQ(posts, 1);

    permissions.setSitePolicy(std::nullopt, Feature::camera, "https://a.test");
    EXPECT_EQ(posts, 1);  // removing what is not there

    permissions.recordRequestedFeatures({Feature::camera, Feature::microphone}, "https://new.test");
    EXPECT_EQ(posts, 2);
    permissions.recordRequestedFeatures({Feature::camera, Feature::microphone}, "https://new.test");
    EXPECT_EQ(posts, 2);
    auto site = permissions.loadState().value().sites.at("https://new.test");
    EXPECT_TRUE(site.policies.empty());
    EXPECT_EQ(site.requestedFeatures, (std::set<std::string>{"camera", "microphone"}));

    // Removing a site's last policy leaves its entry in place as long as requested features are
    // recorded there. Only removeSite() drops the whole entry.
    permissions.setSitePolicy(Policy::deny, Feature::camera, "https://new.test");
    permissions.setSitePolicy(std::nullopt, Feature::camera, "https://new.test");
    site = permissions.loadState().value().sites.at("https://new.test");  // kept with its requests
    EXPECT_TRUE(site.policies.empty());
    EXPECT_EQ(site.requestedFeatures.size(), 2u);

    permissions.removeSite("https://new.test");
    EXPECT_EQ(permissions.loadState().value().sites.count("https://new.test"), 0u);
    // With the site gone, the camera default set to allow above applies again.
    EXPECT_EQ(permissions.policy(Feature::camera, "https://new.test"), Policy::allow);
}

TEST_F(BrowserPermissionsTest, StoredDocumentHasAllKeysAndBadDocumentsFailToLoadButCountAsEmpty) {
    permissions.setSitePolicy(Policy::deny, Feature::location, "https://a.test");
    auto document = nlohmann::json::parse(*storage.string(kWebsitePermissionsKey));
    EXPECT_EQ(document, nlohmann::json::parse(
                            R"({"defaults":{},"sites":{"https://a.test":{"policies":{"location":"deny"},"requestedFeatures":[]}}})"));

    // One flaw rejects the whole document: a missing "sites", an unknown policy word, text that is
    // not JSON, or a site without "requestedFeatures". Writing to values directly goes round the
    // permissions object, which must still notice the new text.
    for (const char* bad : {R"({"defaults":{}})", R"({"defaults":{"camera":"maybe"},"sites":{}})", "not json",
                            R"({"defaults":{},"sites":{"https://a.test":{"policies":{}}}})"}) {
        storage.values[kWebsitePermissionsKey] = bad;
        EXPECT_FALSE(permissions.loadState().ok()) << bad;
        // The policies go by an empty state, as if nothing were stored.
        EXPECT_EQ(permissions.policy(Feature::location, "https://a.test"), Policy::ask) << bad;
    }
    // The next change builds on the empty state and overwrites the bad document, so the site it
    // listed is gone from the result.
    permissions.setDefaultPolicy(Policy::deny, Feature::camera);
    EXPECT_EQ(nlohmann::json::parse(*storage.string(kWebsitePermissionsKey)),
              nlohmann::json::parse(R"({"defaults":{"camera":"deny"},"sites":{}})"));
}

}  // namespace
}  // namespace quenmar
