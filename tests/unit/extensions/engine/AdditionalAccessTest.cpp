// Run-time requests for more access: the question the user sees, and grants that last one hour.
#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "extensions/engine/api/AdditionalAccessPrompt.h"
#include "extensions/engine/ExtensionAccess.h"
#include "extensions/engine/ExtensionBrowserMirror.h"
#include "extensions/engine/api/PermissionsApi.h"

namespace quenmar {
namespace {

using nlohmann::json;

// Permissions come before websites, and each group is sorted. The permissions are ordered by their
// manifest names, not by the text shown: nativeMessaging stands between bookmarks and tabs
// although its line starts with "Connect". An empty request still gets a sentence in place of the
// list, and an empty name becomes "extension".
TEST(AdditionalAccessPrompt, NamesTheExtensionAndListsTheRequestInOrder) {
    struct Case {
        const char* name;
        ExtensionPermissionSet wanted;
        const char* title;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"Pass", {}, "Allow Pass additional access?",
         "No website access or additional permissions requested.\n\nAdditional access lasts for one hour."},
        {"Pass", {{}, {"<all_urls>"}}, "Allow Pass additional access?",
         "\u2022 Read and change data on all websites\n\nAdditional access lasts for one hour."},
        {"", {{"tabs", "nativeMessaging", "bookmarks"}, {"https://b.example/*", "https://a.example/*"}}, "Allow extension additional access?",
         "\u2022 bookmarks\n\u2022 Connect to installed apps, with your permission\n\u2022 tabs\n"
         "\u2022 Read and change data on https://a.example/*\n\u2022 Read and change data on https://b.example/*\n\n"
         "Additional access lasts for one hour."},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.title);
        const auto alert = additionalAccessAlert(item.name, item.wanted);
        EXPECT_EQ(alert.title, item.title);
        EXPECT_EQ(alert.detail, item.detail);
        EXPECT_TRUE(alert.accessoryText.empty());
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Allow for One Hour", "Cancel"}));
    }
}

TEST(AdditionalAccessPrompt, ALongListMovesIntoTheScrollingBox) {
    // Twelve lines and the sentence still fit the alert; thirteen do not.
    for (const auto& [lines, inline_] : {std::pair{12, true}, std::pair{13, false}}) {
        ExtensionPermissionSet wanted;
        // Adding 10 gives two-digit numbers, permission10 to permission21 for twelve lines. The
        // names are all different, so the set drops none and each gives one line.
        for (int i = 0; i < lines; ++i) wanted.permissions.insert("permission" + std::to_string(i + 10));
        const auto alert = additionalAccessAlert("Pass", wanted);
        EXPECT_EQ(alert.accessoryText.empty(), inline_) << lines;
    }
}

// Answers inside ask itself, so a request made through it is settled without a user or a further
// turn of the main loop.
class AlwaysAllow final : public ExtensionPermissionPrompt {
public:
    void ask(const ExtensionCaller&, const ExtensionPermissionSet&, std::function<void(bool)> answer) override { answer(true); }
};

// The permissions namespace with a user who always allows, on a clock the test moves.
class AdditionalAccessGrant : public ::testing::Test {
protected:
    // The lifetime is tied to the manual scheduler, so a grant ends only when a test moves the
    // clock.
    AdditionalAccessGrant() {
        api.setGrantLifetime(timers, kAdditionalAccessSeconds);
        api.setPrompt(&prompt);
    }
    test::RecordingEventSink events;
    ManualScheduler timers;
    // Declared after events and timers, so it is built after them and destroyed before them.
    PermissionsApi api{events};
    AlwaysAllow prompt;
};

// Times in seconds: tabs is granted at 0 and bookmarks at 1800. At 3599 tabs is still held, at
// 3600 it is gone while bookmarks stays, and at 5400 bookmarks ends too.
TEST_F(AdditionalAccessGrant, LastsOneHourFromTheAnswer) {
    constexpr const char* kRecord = "5B3A4C1E-0000-4000-8000-0000000000E1";
    api.extensionLoaded(test::context(kRecord, "grants", {{"manifest_version", 3}, {"optional_permissions", {"tabs", "bookmarks"}}}));
    auto call = [&](const std::string& method, const json& query) {
        return test::callAndWait(api, test::caller(kRecord, "grants"), method, json::array({query}));
    };

    EXPECT_EQ(*call("request", {{"permissions", {"tabs"}}}), true);
    timers.advance(1800);
    EXPECT_EQ(*call("request", {{"permissions", {"bookmarks"}}}), true);
    timers.advance(1799);
    EXPECT_EQ(*call("contains", {{"permissions", {"tabs"}}}), true);
    timers.advance(1);
    // Each grant ends one hour after its own answer.
    EXPECT_EQ(*call("contains", {{"permissions", {"tabs"}}}), false);
    EXPECT_EQ(*call("contains", {{"permissions", {"bookmarks"}}}), true);
    timers.advance(1800);
    EXPECT_EQ(*call("contains", {{"permissions", {"bookmarks"}}}), false);
    // A grant that runs out is announced like a removal, with one event for each grant in the
    // order they ended.
    ASSERT_EQ(events.named("permissions.onRemoved").size(), 2u);
    EXPECT_EQ(events.named("permissions.onRemoved")[0].arguments[0]["permissions"], json({"tabs"}));

    // A reload meanwhile starts from its own grants: the old hour ends nothing of them.
    EXPECT_EQ(*call("request", {{"permissions", {"tabs"}}}), true);
    api.extensionUnloaded(kRecord);
    auto reloaded = test::context(kRecord, "grants", {{"manifest_version", 3}, {"optional_permissions", {"tabs"}}});
    // The reloaded context brings tabs as a grant of its own. If the timer of the request made
    // before the unload still acted, it would take this tabs away within the 3600 seconds below
    // and send a third onRemoved event.
    reloaded.grantedPermissions = {"tabs"};
    api.extensionLoaded(reloaded);
    timers.advance(3600);
    EXPECT_EQ(*call("contains", {{"permissions", {"tabs"}}}), true);
    EXPECT_EQ(events.named("permissions.onRemoved").size(), 2u);
}

// The namespaces each keep a copy of the context: a run-time grant reaches their host check through the
// shared access, and its end or removal leaves it at once.
TEST_F(AdditionalAccessGrant, ReachesEveryCopyOfTheContextUntilRemovedOrOver) {
    constexpr const char* kRecord = "5B3A4C1E-0000-4000-8000-0000000000F1";
    std::vector<ExtensionPermissionSet> removedSeen;
    api.setGrantsChangedHandler(
        [&](const std::string&, const ExtensionPermissionSet&, const ExtensionPermissionSet& removed) {
            // Calls with an empty removed set are passed over, so the size checked at the end
            // counts ends of grants only.
            if (!removed.empty()) removedSeen.push_back(removed);
        });
    auto context = test::context(kRecord, "grants", {{"manifest_version", 3}, {"optional_host_permissions", {"http://127.0.0.1/*"}}});
    // The access object has to be in place before the copy on the next line. Both contexts then
    // refer to the same one, which is how a grant made through the API shows up in scriptingCopy.
    context.access = loadedAccess(timers.clock(), {}, {});
    const auto scriptingCopy = context;
    api.extensionLoaded(context);
    auto call = [&](const std::string& method) {
        return test::callAndWait(api, test::caller(kRecord, "grants"), method, json::array({{{"origins", {"http://127.0.0.1/*"}}}}));
    };
    // The granted pattern names no port, and this page on port 4000 must still match it.
    const std::string page = "http://127.0.0.1:4000/page";

    // An optional host in the manifest gives no access by itself; it has to be requested first.
    ASSERT_FALSE(ExtensionBrowserMirror::hasHostAccessTo(scriptingCopy, page));
    EXPECT_EQ(*call("request"), true);
    EXPECT_TRUE(ExtensionBrowserMirror::hasHostAccessTo(scriptingCopy, page));
    // Removing the grant by hand takes effect before the call returns its answer to the test, with
    // no movement of the clock.
    EXPECT_EQ(*call("remove"), true);
    EXPECT_FALSE(ExtensionBrowserMirror::hasHostAccessTo(scriptingCopy, page));
    ASSERT_EQ(events.named("permissions.onRemoved").size(), 1u);

    // The clock still stands where the first grant was made, so the hours of both grants run out
    // at the same second. Only the second grant has anything left to remove then, which makes two
    // onRemoved events in all and not three.
    EXPECT_EQ(*call("request"), true);
    timers.advance(kAdditionalAccessSeconds - 1);
    EXPECT_TRUE(ExtensionBrowserMirror::hasHostAccessTo(scriptingCopy, page));
    timers.advance(1);
    EXPECT_FALSE(ExtensionBrowserMirror::hasHostAccessTo(scriptingCopy, page));
    EXPECT_EQ(*call("contains"), false);
    ASSERT_EQ(events.named("permissions.onRemoved").size(), 2u);
    EXPECT_EQ(events.named("permissions.onRemoved")[1].arguments[0]["origins"], json({"http://127.0.0.1/*"}));
    // The engine heard of both ends; the first grant's timer, finding nothing left, told nobody.
    ASSERT_EQ(removedSeen.size(), 2u);
}

}  // namespace
}  // namespace quenmar
