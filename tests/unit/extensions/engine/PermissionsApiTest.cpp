/*
 * Checks how an extension asks about, gains and gives up permissions at run time. The fixture
 * loads an extension that holds its required grants while its optional ones are declared but not
 * held. Calls then go through the API, a scripted prompt stands in for the user, and results are
 * read from three places: the reply, the events sent to the extension and the handler told of
 * changed grants. A final table tests pattern coverage by itself.
 */
#include "extensions/engine/api/PermissionsApi.h"

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "extensions/engine/MatchPatternCoverage.h"

namespace quenmar {
namespace {

using nlohmann::json;

constexpr const char* kPermissionsRecord = "5B3A4C1E-0000-4000-8000-0000000000D1";
constexpr const char* kPermissionsIdentifier = "permissionsextension";

class ScriptedPrompt final : public ExtensionPermissionPrompt {
public:
    // Answers before returning, so a request is settled within the call. What was asked is stored
    // first, which lets tests count the times the user would have been bothered.
    void ask(const ExtensionCaller&, const ExtensionPermissionSet& wanted, std::function<void(bool)> answer) override {
        asked.push_back(wanted);
        answer(grant);
    }
    bool grant = true;
    std::vector<ExtensionPermissionSet> asked;
};

class PermissionsApiTest : public ::testing::Test {
protected:
    PermissionsApiTest() {
        auto extension = test::context(kPermissionsRecord, kPermissionsIdentifier,
                                       {{"manifest_version", 3},
                                        {"permissions", {"storage"}},
                                        {"host_permissions", {"https://required.example/*"}},
                                        {"optional_permissions", {"tabs", "bookmarks"}},
                                        {"optional_host_permissions", {"https://*.optional.example/*"}}});
        // Grants are set apart from the manifest: tabs and bookmarks are declared above but
        // missing here, which is what makes them requestable.
        extension.grantedPermissions = {"storage"};
        extension.grantedOrigins = {"https://required.example/*"};
        api.extensionLoaded(extension);
        // The handler hears of a change in grants separately from the extension's own events, so
        // tests can compare the two.
        api.setGrantsChangedHandler([this](const std::string& record, const ExtensionPermissionSet& added, const ExtensionPermissionSet& removed) {
            changes.push_back({record, added, removed});
        });
    }
    Result<json> call(const std::string& method, json arguments) {
        return test::callAndWait(api, test::caller(kPermissionsRecord, kPermissionsIdentifier), method, std::move(arguments));
    }

    struct Change {
        std::string record;
        ExtensionPermissionSet added, removed;
    };
    // Must stay above the API, which is built with a reference to it; members are initialised in
    // the order they are declared.
    test::RecordingEventSink events;
    PermissionsApi api{events};
    std::vector<Change> changes;
};

TEST_F(PermissionsApiTest, ContainsAndGetAllReflectTheGrants) {
    struct Case {
        json query;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{{"permissions", {"storage"}}}, true},
        {{{"permissions", {"tabs"}}}, false},
        {{{"origins", {"https://required.example/page/*"}}}, true},
        {{{"origins", {"https://other.example/*"}}}, false},
        {{{"permissions", {"storage"}}, {"origins", {"https://required.example/*"}}}, true},
        {json::object(), true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.query.dump());
        EXPECT_EQ(*call("contains", json::array({item.query})), item.expected);
    }
    EXPECT_EQ(*call("getAll", json::array()), json({{"permissions", {"storage"}}, {"origins", {"https://required.example/*"}}}));
    // A malformed pattern fails the call instead of answering false.
    auto bad = call("contains", json::array({{{"origins", {"not a pattern"}}}}));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "Invalid value for origin pattern not a pattern.");
}

TEST_F(PermissionsApiTest, RequestsGoThroughThePromptOnlyWhenSomethingIsMissing) {
    // A permission outside the manifest is an error in itself; no prompt is set yet, and the
    // message is not the one about a missing prompt.
    auto undeclared = call("request", json::array({{{"permissions", {"history"}}}}));
    ASSERT_FALSE(undeclared.ok());
    EXPECT_EQ(undeclared.error().message, "Only permissions specified in the manifest may be requested.");

    EXPECT_EQ(*call("request", json::array({{{"permissions", {"storage"}}}})), true);  // held already: nobody asked
    // Declared but not held, so somebody has to be asked. Without a prompt the call fails, which
    // differs from the false of a user who declines.
    auto unasked = call("request", json::array({{{"permissions", {"tabs"}}}}));
    ASSERT_FALSE(unasked.ok());
    EXPECT_EQ(unasked.error().message, PermissionsApi::kNoPromptText);

    ScriptedPrompt prompt;
    // Passed as a plain pointer, so the prompt must outlive the calls that may ask it.
    api.setPrompt(&prompt);
    prompt.grant = false;
    EXPECT_EQ(*call("request", json::array({{{"permissions", {"tabs"}}}})), false);
    EXPECT_TRUE(changes.empty());

    prompt.grant = true;
    EXPECT_EQ(*call("request", json::array({{{"permissions", {"tabs"}}, {"origins", {"https://www.optional.example/*"}}}})), true);
    // One declined request and one accepted request make two questions, but only the accepted one
    // is a change.
    ASSERT_EQ(prompt.asked.size(), 2u);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].added.permissions, std::set<std::string>{"tabs"});
    EXPECT_EQ(changes[0].added.origins, std::set<std::string>{"https://www.optional.example/*"});
    auto added = events.named("permissions.onAdded");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].arguments[0], json({{"permissions", {"tabs"}}, {"origins", {"https://www.optional.example/*"}}}));
    EXPECT_EQ(*call("contains", json::array({{{"permissions", {"tabs"}}}})), true);
}

TEST_F(PermissionsApiTest, OnlyOptionalGrantsCanBeRemoved) {
    ScriptedPrompt prompt;
    api.setPrompt(&prompt);
    // An optional permission has to be held before it can be removed. This grant is also the first
    // entry in the list of changes, which is why the removal is looked up at index 1 below.
    ASSERT_TRUE(call("request", json::array({{{"permissions", {"bookmarks"}}}})).ok());

    // Required permissions and required origins are refused alike, with an error and not with
    // false.
    for (const json& required : {json{{"permissions", {"storage"}}}, json{{"origins", {"https://required.example/*"}}}}) {
        auto refused = call("remove", json::array({required}));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, "You cannot remove required permissions.");
    }
    EXPECT_EQ(*call("remove", json::array({{{"permissions", {"bookmarks"}}}})), true);
    // Removing what is no longer held answers false and sends no second event.
    EXPECT_EQ(*call("remove", json::array({{{"permissions", {"bookmarks"}}}})), false);
    auto removed = events.named("permissions.onRemoved");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].arguments[0]["permissions"], json({"bookmarks"}));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].removed.permissions, std::set<std::string>{"bookmarks"});
}

TEST(MatchPatternCoverage, GrantedPatternsCoverNarrowerOnes) {
    struct Case {
        const char* granted;
        const char* requested;
        bool covers;
    };
    // Coverage runs one way: the granted pattern must include everything the requested one can
    // match. A * scheme covers https but not ftp, and <all_urls> covers file but not chrome. A
    // *.example host includes example itself and deeper names, but notexample fails because the
    // match must fall on a dot. A grant for sub.example alone cannot cover *.sub.example, which
    // matches more hosts.
    const std::vector<Case> cases = {
        {"<all_urls>", "https://a.example/*", true},
        {"<all_urls>", "file:///*", true},
        {"<all_urls>", "chrome://settings/*", false},
        {"https://a.example/*", "<all_urls>", false},
        {"*://a.example/*", "https://a.example/x", true},
        {"*://a.example/*", "ftp://a.example/x", false},
        {"https://a.example/*", "*://a.example/*", false},
        {"https://*.example/*", "https://example/*", true},
        {"https://*.example/*", "https://deep.sub.example/*", true},
        {"https://*.example/*", "https://notexample/*", false},
        {"https://*.example/*", "https://*.sub.example/*", true},
        {"https://sub.example/*", "https://*.sub.example/*", false},
        {"https://a.example/docs/*", "https://a.example/docs/page", true},
        {"https://a.example/docs/*", "https://a.example/*", false},
        {"http://a.example/*", "https://a.example/*", false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.granted) + " / " + item.requested);
        EXPECT_EQ(matchPatternCovers(item.granted, item.requested), item.covers);
    }
}

}  // namespace
}  // namespace quenmar
