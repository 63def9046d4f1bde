/*
 * Tests BrowserExtensionHost, which answers idle and notification calls, and the parts built on
 * it. Calls go straight to the host in most tests, through the bridge's permission check in one,
 * and through NotificationsApi and IdleApi in the last two. An in-memory notification centre and
 * two probe fields stand for the system, so a test sets the state, makes the call and looks at
 * what the centre recorded. The centre replies at once, and the direct calls rely on that.
 */
#include "extensions/engine/api/BrowserExtensionHost.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ApiTestSupport.h"
#include "extensions/ExtensionFailure.h"
#include "extensions/engine/api/IdleApi.h"
#include "extensions/engine/api/InternalBridgeHostCall.h"
#include "extensions/engine/api/NotificationsApi.h"

namespace quenmar {
namespace {

using nlohmann::json;

// A notification centre in memory that answers at once and records what it was asked.
class FakeNotificationCenter final : public BrowserExtensionNotificationCenter {
public:
    void authorizationStatus(std::function<void(NotificationAuthorization)> done) override { done(status); }
    void pendingRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done) override { done(pending); }
    void deliveredRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done) override { done(delivered); }
    // Stores the outcome in status as a real answer would last, so later status queries see it
    // without asking again.
    void requestAuthorization(std::function<void(Result<bool>)> done) override {
        ++authorizationRequests;
        status = grantOnRequest ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
        done(grantOnRequest);
    }
    // A request with a known identifier takes the place of the delivered one, which is how an
    // update shows. The added list keeps every version, so tests read the newest from its end.
    void add(const ExtensionNotificationRequest& request, std::function<void(Status)> done) override {
        added.push_back(request);
        std::erase_if(delivered, [&](const auto& shown) { return shown.identifier == request.identifier; });
        delivered.push_back(request);
        done(success());
    }
    void removeRequests(const std::vector<std::string>& identifiers) override {
        removed.insert(removed.end(), identifiers.begin(), identifiers.end());
        for (const auto& identifier : identifiers)
            std::erase_if(delivered, [&](const auto& shown) { return shown.identifier == identifier; });
    }
    // Kept so that a test can call respond and play the user clicking or closing a notification.
    void setResponseHandler(std::function<void(const ExtensionNotificationResponse&)> handler) override { respond = std::move(handler); }

    NotificationAuthorization status = NotificationAuthorization::authorized;
    bool grantOnRequest = true;
    int authorizationRequests = 0;
    std::vector<ExtensionNotificationRequest> pending, delivered, added;
    std::vector<std::string> removed;
    std::function<void(const ExtensionNotificationResponse&)> respond;
};

class BrowserExtensionHostTest : public ::testing::Test {
protected:
    BrowserExtensionHostTest() {
        auto fake = std::make_unique<FakeNotificationCenter>();
        // The pointer must be taken before the move hands the centre to the host. It stays valid
        // as long as the host keeps that centre.
        center = fake.get();
        // The probes read the fixture's fields at the time of each call, so a test can change them
        // after the host is built.
        host = std::make_unique<BrowserExtensionHost>(std::move(fake), [this] { return idleSeconds; }, [this] { return locked; });
    }
    // Expects the reply before the host's handle returns and does not turn the main loop. A
    // missing reply fails the test and still gives the caller a result to look at.
    Result<json> handle(const std::string& api, json arguments, const std::string& extension = "ext-one") {
        std::optional<Result<json>> answer;
        host->handle(api, arguments, extension, "Helper", [&](Result<json> reply) { answer.emplace(std::move(reply)); });
        EXPECT_TRUE(answer.has_value()) << api;
        return answer ? *answer : Result<json>(failure("no reply"));
    }
    // A call that succeeds gives a text no refusal uses, so a wrong success shows up plainly in
    // the comparison.
    std::string errorOf(const std::string& api, json arguments) {
        auto result = handle(api, std::move(arguments));
        return result.ok() ? "(no error)" : result.error().message;
    }

    FakeNotificationCenter* center = nullptr;
    std::unique_ptr<BrowserExtensionHost> host;
    double idleSeconds = 0;
    bool locked = false;
};

TEST_F(BrowserExtensionHostTest, IdleIntervalMustBeAWholeNumberOfAtLeastFifteen) {
    const std::string refusal = "idle.queryState requires an integer interval of at least 15 seconds.";
    // Fractions are refused on both sides of the limit, and so are a number written as text, a
    // second argument and no argument at all.
    for (const json& arguments : {json::array({14.5}), json::array({14}), json::array({15.5}), json::array({"15"}), json::array({15, 15}),
                                  json::array()}) {
        SCOPED_TRACE(arguments.dump());
        EXPECT_EQ(errorOf("idle.queryState", arguments), refusal);
    }
    EXPECT_TRUE(handle("idle.queryState", json::array({15})).ok());
}

TEST_F(BrowserExtensionHostTest, IdleStateFollowsTheProbes) {
    struct Case {
        double idle;
        bool locked;
        std::string expected;
    };
    // The limit is inclusive: 14.9 seconds is active and 15 is idle. The lock is decided first, so
    // a locked screen gives "locked" even when the idle time is not a number.
    const std::vector<Case> cases = {
        {14.9, false, "active"}, {15, false, "idle"}, {600, false, "idle"}, {1, true, "locked"}, {NAN, true, "locked"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.expected + " " + std::to_string(item.idle));
        idleSeconds = item.idle;
        locked = item.locked;
        EXPECT_EQ(*handle("idle.queryState", json::array({15})), item.expected);
    }
    locked = false;
    // Without the lock the idle time is needed, and a value that is no finite number of zero or
    // more gives an error instead of a guessed state.
    for (double broken : {double(NAN), -1.0, double(INFINITY)}) {
        idleSeconds = broken;
        EXPECT_EQ(errorOf("idle.queryState", json::array({15})), BrowserExtensionHost::kIdleUnavailableText);
    }
}

TEST_F(BrowserExtensionHostTest, EveryCallNeedsAnIdentityAndAKnownApi) {
    std::optional<Result<json>> answer;
    // The method is a supported one, so the refusal can only come from the empty identity.
    host->handle("notifications.getAll", json::array(), "", "Helper", [&](Result<json> reply) { answer.emplace(reply); });
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_EQ(answer->error().message, "The extension identity is missing.");
    EXPECT_EQ(errorOf("storage.local.get", json::array()), "storage.local.get is not supported by Quenmar's internal extension bridge.");
}

TEST_F(BrowserExtensionHostTest, NotificationIdentifiersAreLimitedTo2048Bytes) {
    // The limit counts bytes and not characters: 682 times 3 is 2046, and the two letters make
    // 2048 bytes from only 684 characters. One more letter is refused.
    std::string longest;
    for (int index = 0; index < 682; ++index) longest += "\u20AC";  // three bytes each
    longest += "ab";
    ASSERT_EQ(longest.size(), 2048u);
    const json options = {{"title", "T"}, {"message", "M"}};
    EXPECT_EQ(*handle("notifications.create", json::array({longest, options})), longest);
    const std::string tooLong = longest + "c";
    const std::string refusal = "Notification ID must contain between 1 and 2048 UTF-8 bytes.";
    EXPECT_EQ(errorOf("notifications.create", json::array({tooLong, options})), refusal);
    EXPECT_EQ(errorOf("notifications.clear", json::array({""})), refusal);
    EXPECT_EQ(errorOf("notifications.update", json::array({"", options})), refusal);

    // An empty ID is an error for clear and update, but create takes it as a wish for a new one.
    auto made = handle("notifications.create", json::array({"", options}));
    ASSERT_TRUE(made.ok());
    const std::string generated = *made;
    // The generated ID has the length of a UUID in text form, 32 digits and 4 hyphens. The next
    // check needs capital letters; toupper leaves digits and hyphens as they are.
    EXPECT_EQ(generated.size(), 36u);
    EXPECT_EQ(generated, [&] { std::string upper = generated; for (auto& c : upper) c = static_cast<char>(std::toupper(c)); return upper; }());
}

TEST_F(BrowserExtensionHostTest, ExtensionsKeepTheirNotificationsApart) {
    const json options = {{"title", "T"}, {"message", "M"}};
    ASSERT_TRUE(handle("notifications.create", json::array({"same", options}), "ext-one").ok());
    ASSERT_TRUE(handle("notifications.create", json::array({"same", options}), "ext-two").ok());
    ASSERT_EQ(center->added.size(), 2u);
    EXPECT_NE(center->added[0].identifier, center->added[1].identifier);
    // Both the extension's identifier and the notification's ID are written as Base64 and joined
    // by a dot. A dot never occurs in Base64, so the two parts can be told apart again whatever
    // characters the IDs contain.
    EXPECT_EQ(center->added[0].identifier, "quenmar.extension.ZXh0LW9uZQ==.c2FtZQ==");
    // Something else of the application's, and text that is no Base64, are skipped.
    center->delivered.push_back({"quenmar.extension.ZXh0LW9uZQ==.!!!!", {}});
    center->delivered.push_back({"quenmar.download.1", {}});
    EXPECT_EQ(*handle("notifications.getAll", json::array(), "ext-one"), json({{"same", true}}));
    // Clears only the second extension's "same"; the first one's has to remain in the list that
    // follows.
    EXPECT_EQ(*handle("notifications.clear", json::array({"same"}), "ext-two"), true);
    EXPECT_EQ(*handle("notifications.getAll", json::array(), "ext-one"), json({{"same", true}}));
    EXPECT_EQ(*handle("notifications.getAll", json::array(), "ext-two"), json::object());
    // Nothing is left under that ID, so the answer changes to false.
    EXPECT_EQ(*handle("notifications.clear", json::array({"same"}), "ext-two"), false);
}

TEST_F(BrowserExtensionHostTest, ContentIsCheckedBeforePermissionIsAsked) {
    // In this state a create with valid content would ask the user, so the request count shows
    // whether the checks ran first.
    center->status = NotificationAuthorization::notDetermined;
    struct Case {
        json options;
        std::string error;
    };
    // The long texts are one byte over their limits: 4097 for a title, where 4096 are allowed, and
    // 16385 for a message, where 16384 are allowed.
    const std::vector<Case> cases = {
        {{{"title", std::string(4097, 't')}, {"message", "M"}}, "Notification title must be text no longer than 4096 bytes."},
        {{{"title", "T"}, {"message", std::string(16385, 'm')}}, "Notification message must be text no longer than 16384 bytes."},
        {{{"title", "T"}, {"message", "M"}, {"contextMessage", 5}}, "Notification contextMessage must be text no longer than 4096 bytes."},
        {{{"message", "M"}}, "Notification title is required."},
        {{{"title", "T"}}, "Notification message is required."},
        {{{"type", "image"}, {"title", "T"}, {"message", "M"}}, "Quenmar supports basic text notifications; image notifications are unavailable."},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.error);
        EXPECT_EQ(errorOf("notifications.create", json::array({item.options})), item.error);
    }
    EXPECT_EQ(center->authorizationRequests, 0);
    // A single text argument is an ID without options, and the options are the part that may not
    // be left out.
    EXPECT_EQ(errorOf("notifications.create", json::array({"id"})), "notifications.create requires notification options and an optional ID.");
    // A message of exactly 16384 bytes passes, and only now is the user asked, once.
    EXPECT_TRUE(handle("notifications.create", json::array({{{"type", "basic"}, {"title", "T"}, {"message", std::string(16384, 'm')}}})).ok());
    EXPECT_EQ(center->authorizationRequests, 1);
}

TEST_F(BrowserExtensionHostTest, PermissionLevelNeverAsksAndDenialFailsCreation) {
    center->status = NotificationAuthorization::notDetermined;
    // An undecided permission is reported as denied, and reading the level must not bring up the
    // question.
    EXPECT_EQ(*handle("notifications.getPermissionLevel", json::array()), "denied");
    EXPECT_EQ(center->authorizationRequests, 0);
    // Status is still undecided, so the create below asks, gets a refusal and has to fail with the
    // denial text.
    center->grantOnRequest = false;
    EXPECT_EQ(errorOf("notifications.create", json::array({{{"title", "T"}, {"message", "M"}}})), BrowserExtensionHost::kPermissionDeniedText);
    // Provisional permission counts as granted.
    center->status = NotificationAuthorization::provisional;
    EXPECT_EQ(*handle("notifications.getPermissionLevel", json::array()), "granted");
    EXPECT_EQ(errorOf("notifications.getPermissionLevel", json::array({1})), "notifications.getPermissionLevel takes no arguments.");
}

TEST_F(BrowserExtensionHostTest, ContentTakesTheExtensionNameAndKeepsWhatAnUpdateLeavesOut) {
    // With no contextMessage the subtitle is the extension's name, "Helper" from handle. The
    // silent option turns the sound off, and of the three buttons only the first two are kept.
    ASSERT_TRUE(handle("notifications.create", json::array({"n", {{"title", "T"}, {"message", "M"}, {"silent", true},
                                                                   {"buttons", {{{"title", "Yes"}}, {{"title", "No"}}, {{"title", "Third"}}}}}})).ok());
    const auto first = center->added.back().content;
    EXPECT_EQ(first.subtitle, "Helper");
    EXPECT_FALSE(first.sound);
    EXPECT_EQ(first.buttons, (std::vector<std::string>{"Yes", "No"}));

    // Empty options change nothing: the new request must equal the old content in full, including
    // sound and buttons.
    EXPECT_EQ(*handle("notifications.update", json::array({"n", json::object()})), true);
    EXPECT_EQ(center->added.back().content, first);

    // The context message is added after the extension's name and does not replace it. The title,
    // which the update leaves out, stays "T".
    EXPECT_EQ(*handle("notifications.update", json::array({"n", {{"contextMessage", "from the inbox"}, {"message", "New"}}})), true);
    EXPECT_EQ(center->added.back().content.subtitle, "Helper \u2014 from the inbox");
    EXPECT_EQ(center->added.back().content.body, "New");
    EXPECT_EQ(center->added.back().content.title, "T");

    // An update of nothing answers false without looking at its options or asking for permission.
    center->status = NotificationAuthorization::notDetermined;
    EXPECT_EQ(*handle("notifications.update", json::array({"absent", {{"title", 5}}})), false);
    EXPECT_EQ(center->authorizationRequests, 0);
}

TEST_F(BrowserExtensionHostTest, TheBridgeGateChecksManifestAndGrants) {
    struct Case {
        json permissions;
        bool granted;
        std::string api;
        std::string error;
    };
    // A call needs its namespace both in the manifest and among the grants, and the first two
    // cases each lack one of them. Storage has both and is then refused as unsupported. A leading
    // dot gets the unsupported error too, not the permission one. An empty call name has an empty
    // namespace, which leaves only the full stop at the end of the message.
    const std::vector<Case> cases = {
        {json::array({"idle"}), true, "notifications.getAll", "This extension does not have permission to use notifications."},
        {json::array({"notifications"}), false, "notifications.getAll", "This extension does not have permission to use notifications."},
        {json::array({"storage"}), true, "storage.get", "storage.get is not supported by Quenmar's internal extension bridge."},
        {json::array({"notifications"}), true, ".notifications.getAll", ".notifications.getAll is not supported by Quenmar's internal extension bridge."},
        {json::array({"idle"}), true, "", "This extension does not have permission to use ."},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.api);
        InternalBridgeCaller caller{{{"permissions", item.permissions}}, "ext-one", "", [&](const std::string&) { return item.granted; }};
        std::optional<Result<json>> answer;
        answerInternalBridgeHostCall(*host, item.api, json::array(), caller, [&](Result<json> reply) { answer.emplace(reply); });
        ASSERT_TRUE(answer && !answer->ok());
        EXPECT_EQ(answer->error().message, item.error);
    }
    // Without a function to ask about grants, the manifest alone decides.
    InternalBridgeCaller allowed{{{"permissions", {"notifications"}}}, "ext-one", "", nullptr};
    std::optional<Result<json>> answer;
    answerInternalBridgeHostCall(*host, "notifications.getAll", json::array(), allowed, [&](Result<json> reply) { answer.emplace(reply); });
    ASSERT_TRUE(answer && answer->ok());
}

TEST_F(BrowserExtensionHostTest, ResponsesReachTheExtensionThatMadeTheNotification) {
    test::RecordingEventSink events;
    NotificationsApi api(*host, events);
    api.extensionLoaded(test::context("REC-ONE", "ext-one", {{"name", "One"}, {"permissions", {"notifications"}}}));
    api.extensionLoaded(test::context("REC-TWO", "ext-two", {{"name", "Two"}, {"permissions", {"notifications"}}}));
    // A null ID is accepted like a missing one, and the reply carries the ID that was generated.
    auto made = test::callAndWait(api, test::caller("REC-ONE", "ext-one"), "create", json::array({nullptr, {{"title", "T"}, {"message", "M"}}}));
    ASSERT_TRUE(made.ok()) << made.error().message;
    // The centre knows the notification by this longer identifier, while the events below must
    // carry the extension's own ID from the reply.
    const std::string system = center->added.back().identifier;
    EXPECT_EQ(center->added.back().content.subtitle, "One");

    center->respond({system, ExtensionNotificationResponse::Kind::clicked});
    center->respond({system, ExtensionNotificationResponse::Kind::buttonClicked, 1});
    center->respond({system, ExtensionNotificationResponse::Kind::closed, 0, true});
    center->respond({"quenmar.extension.bm9wZQ==.eA==", ExtensionNotificationResponse::Kind::clicked});  // nobody loaded
    // Three of the four responses belong to the first extension. The last names an identifier that
    // no loaded extension has and is dropped, and the second extension hears nothing.
    ASSERT_EQ(events.events.size(), 3u);
    for (const auto& event : events.events) EXPECT_EQ(event.recordId, "REC-ONE");
    EXPECT_EQ(events.events[0].name, "notifications.onClicked");
    EXPECT_EQ(events.events[0].arguments, json::array({*made}));
    EXPECT_EQ(events.events[1].arguments, json::array({*made, 1}));
    EXPECT_EQ(events.events[2].arguments, json::array({*made, true}));
}

TEST_F(BrowserExtensionHostTest, IdleEventsFollowEachExtensionsInterval) {
    ManualScheduler scheduler;
    test::RecordingEventSink events;
    IdleApi api(*host, scheduler, events);
    api.extensionLoaded(test::context("REC-ONE", "ext-one", {{"permissions", {"idle"}}}));
    api.extensionLoaded(test::context("REC-TWO", "ext-two", {{"permissions", {"idle"}}}));
    // Has no idle permission, so it must receive none of the events counted below.
    api.extensionLoaded(test::context("REC-NONE", "ext-none", {{"permissions", json::array()}}));
    // An interval of 5 is below the minimum and is refused; the valid one that follows applies to
    // the second extension only.
    const auto refused = test::callAndWait(api, test::caller("REC-TWO", "ext-two"), "setDetectionInterval", json::array({5}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "idle.setDetectionInterval requires an integer interval of at least 15 seconds.");
    ASSERT_TRUE(test::callAndWait(api, test::caller("REC-TWO", "ext-two"), "setDetectionInterval", json::array({15})).ok());

    // 20 seconds is past the second extension's interval of 15 but not past the interval the first
    // one has by default.
    idleSeconds = 20;
    scheduler.advance(1);
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].recordId, "REC-TWO");
    EXPECT_EQ(events.events[0].arguments, json::array({"idle"}));
    // At 60 seconds the first extension turns idle as well. The second is idle already and gets no
    // further event, since only changes are sent.
    idleSeconds = 60;
    scheduler.advance(1);
    EXPECT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[1].recordId, "REC-ONE");
    locked = true;
    scheduler.advance(1);
    // The lock changes the state of both extensions, so two events join the earlier two.
    EXPECT_EQ(events.named("idle.onStateChanged").size(), 4u);
    locked = false;
    idleSeconds = 0;
    scheduler.advance(1);
    // Both return to active in the same step, which brings the total to six.
    EXPECT_EQ(events.events.size(), 6u);
    EXPECT_EQ(events.events.back().arguments, json::array({"active"}));
    EXPECT_EQ(*test::callAndWait(api, test::caller("REC-ONE", "ext-one"), "queryState", json::array({15})), "active");

    api.extensionUnloaded("REC-ONE");
    api.extensionUnloaded("REC-TWO");
    // With the last extension gone the repeated check has to stop, or the scheduler would still
    // hold a timer for it.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace quenmar
