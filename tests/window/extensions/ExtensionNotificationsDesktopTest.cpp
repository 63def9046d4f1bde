// Extension notifications against a notification service on the session bus, and the idle state from the
// X server and the screen saver.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "extensions/engine/api/BrowserExtensionHost.h"
#include "extensions/engine/api/IdleApi.h"
#include "extensions/engine/api/NotificationsApi.h"
#include "extensions/engine/api/ScreenLockMonitor.h"
#include "extensions/engine/api/SystemExtensionNotificationCenter.h"
#include "extensions/engine/api/gtk/SystemExtensionHost.h"
#include "support/Wait.h"
#include "window/support/FakeBusService.h"
#include "window/support/GtkTestSupport.h"
#include "window/workspace/chrome/ChromeInput.h"

namespace quenmar {
namespace {

using nlohmann::json;

// Runs the notification and idle APIs inside the test process and checks what reaches the desktop
// and what comes back. Calls go in through callAndWait, which waits for the reply; the fake
// service decodes the resulting bus call, records it and answers. Signals it emits return as
// events, which RecordingSink keeps in order. A fake has to own its bus name before the API needs
// it, so tests with one assert start() or waitForName() first. The signatures in this XML must
// match the GVariant formats in answer() and in the emitted signals.
constexpr const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

// One decoded Notify call. A replaces of 0 asks for a new notification, another value names the
// one to redraw. The id is what the service answered, kept so that a test can emit signals for it.
struct ShownNotification {
    std::string application;
    std::uint32_t replaces = 0;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    bool suppressSound = false;
    std::uint32_t id = 0;
};

// The desktop's notification service as a test sees it: what it was asked to show and to close.
class FakeNotificationService {
public:
    FakeNotificationService()
        : service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
                   [this](const std::string& method, GVariant* parameters) { return answer(method, parameters); }) {}

    bool start() { return service_.waitForName(); }
    void emit(const std::string& signal, GVariant* parameters) { service_.emit("org.freedesktop.Notifications", signal, parameters); }

    std::vector<ShownNotification> shown;
    std::vector<std::uint32_t> closed;

private:
    // Answers a bus call with a tuple matching the method's out arguments, or nullptr where it has
    // none. What falls through the name tests is taken to be Notify, the one method left in the
    // XML, so a method added there needs its own branch before that point.
    GVariant* answer(const std::string& method, GVariant* parameters) {
        if (method == "GetCapabilities") {
            const gchar* capabilities[] = {"actions", "body", "body-markup", nullptr};
            return g_variant_new("(^as)", capabilities);
        }
        if (method == "GetServerInformation") return g_variant_new("(ssss)", "fake", "quenmar", "1", "1.2");
        if (method == "CloseNotification") {
            std::uint32_t id = 0;
            g_variant_get(parameters, "(u)", &id);
            closed.push_back(id);
            // Reason 3 is the specification's code for a close requested through
            // CloseNotification, as opposed to 2, a dismissal by the user.
            emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
            return nullptr;
        }
        ShownNotification notification;
        // These pointers borrow from parameters through the & formats, so the texts are copied
        // into strings below. The iterator and the hints belong to this function and are released
        // once read.
        const gchar *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &application, &notification.replaces, &icon, &summary, &body, &actions, &hints, &timeout);
        notification.application = application;
        notification.summary = summary;
        notification.body = body;
        const gchar* action = nullptr;
        while (g_variant_iter_loop(actions, "&s", &action)) notification.actions.push_back(action);
        g_variant_iter_free(actions);
        // g_variant_lookup leaves this untouched when the hint is missing or has another type, so
        // FALSE stands.
        gboolean suppress = FALSE;
        g_variant_lookup(hints, "suppress-sound", "b", &suppress);
        notification.suppressSound = suppress;
        g_variant_unref(hints);
        // A replacement keeps its id and uses up no new one: a first call with replaces 0 gets 7
        // and moves the counter to 8, and an update with replaces 7 gets 7 again while the counter
        // stays at 8.
        notification.id = notification.replaces ? notification.replaces : nextId_++;
        shown.push_back(notification);
        return g_variant_new("(u)", notification.id);
    }

    std::uint32_t nextId_ = 7;
    // Declared last so that it is built after the counter and lists its handler touches, and
    // destroyed before them.
    test::FakeBusService service_;
};

// Nothing is cleared between steps, so the event counts a test expects are running totals.
class RecordingSink final : public ExtensionEventSink {
public:
    void dispatchEvent(const std::string& recordId, const std::string& eventName, const json& arguments) override {
        events.push_back({recordId, eventName, arguments});
    }
    struct Event {
        std::string recordId, name;
        json arguments;
    };
    std::vector<Event> events;
};

// Makes an API call look synchronous. The reply may come during call() or later; the optional
// tells "no answer yet" from an answer that is an error. If the wait runs out, the expectation
// fails with the method's name and the caller gets a failed Result.
Result<json> callAndWait(ExtensionApi& api, const std::string& recordId, const std::string& uniqueIdentifier, const std::string& method,
                         const json& arguments) {
    ExtensionCaller caller;
    caller.recordId = recordId;
    caller.uniqueIdentifier = uniqueIdentifier;
    std::optional<Result<json>> answer;
    api.call(caller, method, arguments, [&](Result<json> reply) { answer.emplace(std::move(reply)); });
    EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); })) << method;
    return answer ? *answer : Result<json>(failure("no reply"));
}

ExtensionApiContext extension(const std::string& recordId, const std::string& uniqueIdentifier, const std::string& name) {
    ExtensionApiContext context;
    context.recordId = recordId;
    context.uniqueIdentifier = uniqueIdentifier;
    context.manifest = {{"name", name}, {"permissions", {"notifications", "idle"}}};
    return context;
}

// No fake is created here. The permission level then reads denied, and create fails with the
// host's fixed text.
TEST(ExtensionNotificationsDesktop, NotificationsAreRefusedWithoutAService) {
    BrowserExtensionHost host(SystemExtensionNotificationCenter::forSessionBus(), [] { return 0.0; }, [] { return false; });
    RecordingSink events;
    NotificationsApi api(host, events);
    api.extensionLoaded(extension("REC-A", "ext-a", "Mailer"));
    EXPECT_EQ(*callAndWait(api, "REC-A", "ext-a", "getPermissionLevel", json::array()), "denied");
    auto refused = callAndWait(api, "REC-A", "ext-a", "create", json::array({{{"title", "T"}, {"message", "M"}}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, BrowserExtensionHost::kPermissionDeniedText);
}

TEST(ExtensionNotificationsDesktop, ShownClickedAndClosedThroughTheNotificationService) {
    FakeNotificationService service;
    ASSERT_TRUE(service.start());
    BrowserExtensionHost host(SystemExtensionNotificationCenter::forSessionBus(), [] { return 0.0; }, [] { return false; });
    RecordingSink events;
    NotificationsApi api(host, events);
    api.extensionLoaded(extension("REC-A", "ext-a", "Mailer"));
    api.extensionLoaded(extension("REC-B", "ext-b", "Other"));

    EXPECT_EQ(*callAndWait(api, "REC-A", "ext-a", "getPermissionLevel", json::array()), "granted");
    const json options = {{"title", "New mail"}, {"message", "From <b>Ann</b> & co"}, {"silent", true},
                          {"buttons", {{{"title", "Reply"}}, {{"title", "Archive"}}}}};
    ASSERT_EQ(*callAndWait(api, "REC-A", "ext-a", "create", json::array({"mail-1", options})), "mail-1");
    ASSERT_EQ(service.shown.size(), 1u);
    // A copy, because later calls append to shown and may move its elements. Its id remains the
    // target of the signals below, since an update keeps the id.
    const auto first = service.shown[0];
    EXPECT_EQ(first.application, "Quenmar");
    EXPECT_EQ(first.summary, "New mail");
    EXPECT_EQ(first.body, "Mailer\nFrom &lt;b&gt;Ann&lt;/b&gt; &amp; co");  // the service reads markup: page text is escaped
    // The list alternates key and label. The key default stands for a click on the notification
    // itself, and button-N carries the zero-based index that onButtonClicked reports.
    EXPECT_EQ(first.actions, (std::vector<std::string>{"default", "Open", "button-0", "Reply", "button-1", "Archive"}));
    EXPECT_TRUE(first.suppressSound);

    // Just the message is given, so the unchanged summary below shows that an update is merged
    // into the options from create.
    ASSERT_EQ(*callAndWait(api, "REC-A", "ext-a", "update", json::array({"mail-1", {{"message", "Two new"}}})), true);
    ASSERT_EQ(service.shown.size(), 2u);
    EXPECT_EQ(service.shown[1].replaces, first.id);
    EXPECT_EQ(service.shown[1].summary, "New mail");
    EXPECT_EQ(*callAndWait(api, "REC-A", "ext-a", "getAll", json::array()), json({{"mail-1", true}}));
    EXPECT_EQ(*callAndWait(api, "REC-B", "ext-b", "getAll", json::array()), json::object());

    // A program that does not own the service's name cannot click in its place.
    test::FakeBusService impostor("", "/org/freedesktop/Notifications", kNotificationsXml, [](const std::string&, GVariant*) { return nullptr; });
    // Sent before the genuine click and with another key, so that accepting it would show up as an
    // extra onClicked event.
    impostor.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", first.id, "default"));
    service.emit("ActionInvoked", g_variant_new("(us)", first.id, "button-1"));
    ASSERT_TRUE(test::waitUntil([&] { return !events.events.empty(); }));
    // The two signals have different senders, so a stray one is given time to arrive before the
    // count is checked.
    test::settleMainLoop();
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].recordId, "REC-A");
    EXPECT_EQ(events.events[0].name, "notifications.onButtonClicked");
    EXPECT_EQ(events.events[0].arguments, json::array({"mail-1", 1}));

    service.emit("ActionInvoked", g_variant_new("(us)", first.id, "default"));
    ASSERT_TRUE(test::waitUntil([&] { return events.events.size() == 2; }));
    EXPECT_EQ(events.events[1].name, "notifications.onClicked");
    EXPECT_EQ(events.events[1].arguments, json::array({"mail-1"}));

    // Reason 2, a dismissal by the user, becomes the true in onClosed's arguments. It also ends
    // the entry, as the empty getAll shows.
    service.emit("NotificationClosed", g_variant_new("(uu)", first.id, 2u));
    ASSERT_TRUE(test::waitUntil([&] { return events.events.size() == 3; }));
    EXPECT_EQ(events.events[2].name, "notifications.onClosed");
    EXPECT_EQ(events.events[2].arguments, json::array({"mail-1", true}));
    EXPECT_EQ(*callAndWait(api, "REC-A", "ext-a", "getAll", json::array()), json::object());

    ASSERT_TRUE(callAndWait(api, "REC-A", "ext-a", "create", json::array({"mail-2", {{"title", "T"}, {"message", "M"}}})).ok());
    // This is 8 when traced through the fake: mail-1 took 7 and its update reused it.
    const auto secondId = service.shown.back().id;
    EXPECT_EQ(*callAndWait(api, "REC-B", "ext-b", "clear", json::array({"mail-2"})), false);
    EXPECT_EQ(*callAndWait(api, "REC-A", "ext-a", "clear", json::array({"mail-2"})), true);
    // clear may reply before the service has handled the close, hence the wait. The single id in
    // closed also shows that the other extension's attempt led to no close.
    ASSERT_TRUE(test::waitUntil([&] { return !service.closed.empty(); }));
    EXPECT_EQ(service.closed, std::vector<std::uint32_t>{secondId});
    // The fake has answered the close with NotificationClosed and reason 3; this gives the signal
    // time to arrive before the count is compared.
    test::settleMainLoop();
    EXPECT_EQ(events.events.size(), 3u);  // closing it ourselves is no close by the user
}

constexpr const char* kScreenSaverXml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
</interface></node>)";

// Idle time here is real, but the scheduler is driven by hand, so the API polls when the test
// advances it. The test takes at least 15 seconds, because the server's idle time has to grow that
// far.
TEST(ExtensionIdleDesktop, IdleTimeComesFromTheServerAndInputResetsIt) {
    ASSERT_TRUE(test::ensureGtk());
    ASSERT_TRUE(test::xdotool("mousemove 10 10"));
    ASSERT_TRUE(std::isfinite(x11IdleSeconds()));
    EXPECT_LT(x11IdleSeconds(), 5);

    auto host = makeSystemExtensionHost();
    ManualScheduler scheduler;
    RecordingSink events;
    IdleApi api(*host, scheduler, events);
    api.extensionLoaded(extension("REC-A", "ext-a", "Watcher"));
    ASSERT_TRUE(callAndWait(api, "REC-A", "ext-a", "setDetectionInterval", json::array({15})).ok());
    EXPECT_EQ(*callAndWait(api, "REC-A", "ext-a", "queryState", json::array({15})), "active");

    // Left alone for the shortest interval, the user counts as idle; a pointer move makes them active again.
    ASSERT_TRUE(test::waitUntil([] { return x11IdleSeconds() >= 15; }, 60, 0.25));
    EXPECT_EQ(*callAndWait(api, "REC-A", "ext-a", "queryState", json::array({15})), "idle");
    // queryState answers when asked, while the event comes from a poll. Advancing one poll period
    // must report the change once.
    scheduler.advance(IdleApi::kPollSeconds);
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].arguments, json::array({"idle"}));

    ASSERT_TRUE(test::xdotool("mousemove 200 200"));
    EXPECT_LT(x11IdleSeconds(), 5);
    EXPECT_EQ(*callAndWait(api, "REC-A", "ext-a", "queryState", json::array({15})), "active");
    scheduler.advance(IdleApi::kPollSeconds);
    ASSERT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[1].arguments, json::array({"active"}));
}

TEST(ExtensionIdleDesktop, TheScreenSaverLocksTheState) {
    // Captured by reference, so GetActive answers with its value at that moment. It turns TRUE
    // before the monitor exists, and no signal has been sent by then, so the monitor can learn of
    // the lock just from its query.
    gboolean activeAtStart = FALSE;
    test::FakeBusService screenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kScreenSaverXml,
                                     [&](const std::string&, GVariant*) { return g_variant_new("(b)", activeAtStart); });
    ASSERT_TRUE(screenSaver.waitForName());

    activeAtStart = TRUE;
    auto monitor = ScreenLockMonitor::forSystem();
    EXPECT_TRUE(test::waitUntil([&] { return monitor->isLocked(); })) << "the state at start is read";
    BrowserExtensionHost host(SystemExtensionNotificationCenter::forSessionBus(), [] { return 0.0; },
                              [&] { return monitor->isLocked(); });
    screenSaver.emit("org.freedesktop.ScreenSaver", "ActiveChanged", g_variant_new("(b)", FALSE));
    ASSERT_TRUE(test::waitUntil([&] { return !monitor->isLocked(); }));
    screenSaver.emit("org.freedesktop.ScreenSaver", "ActiveChanged", g_variant_new("(b)", TRUE));
    ASSERT_TRUE(test::waitUntil([&] { return monitor->isLocked(); }));
    std::optional<Result<json>> state;
    // No wait follows, so the reply has to come before handle returns. The lock outranks activity:
    // the other callback gives 0.0 throughout and the answer is still locked.
    host.handle("idle.queryState", json::array({15}), "ext-a", "Watcher", [&](Result<json> reply) { state.emplace(reply); });
    ASSERT_TRUE(state && state->ok());
    EXPECT_EQ(**state, "locked");
    screenSaver.emit("org.freedesktop.ScreenSaver", "ActiveChanged", g_variant_new("(b)", FALSE));
    EXPECT_TRUE(test::waitUntil([&] { return !monitor->isLocked(); }));
}

}  // namespace
}  // namespace quenmar
