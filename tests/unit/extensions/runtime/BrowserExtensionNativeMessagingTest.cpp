/*
 * Runs the native messaging layer against real host programs installed by a fixture, while the
 * owner, ports, dialogs and clock are fakes that a test scripts. A one-shot message or a port goes
 * in through send or connect, its context is looked up in the owner, the host's manifest is
 * checked, the dialogs are asked for consent, and then the host is started. Results come back
 * through the reply callback or the port's disconnect error. Host work is asynchronous, so tests
 * poll for it, while checks without a wait prove that something happens inside the call itself.
 */
#include "extensions/runtime/BrowserExtensionNativeMessaging.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <cstdio>

#include "NativeHostFixture.h"
#include "extensions/runtime/NativeMessagingError.h"
#include "foundation/Dialogs.h"
#include "support/Wait.h"

namespace quenmar {
namespace {
using test::kExtensionID;
using F = NativeMessagingFailure;
using E = BrowserNativeMessagingError;

// The name is read when displayName is called, so a test can rename a context after it was
// registered and before the question is built.
struct FakeContext : ExtensionContext {
    explicit FakeContext(std::string name) : name(std::move(name)) {}
    std::string displayName() const override { return name; }
    std::string name;
};

// The extension manager: which contexts may use native messaging, as which record.
struct FakeOwner : NativeMessagingOwner {
    // Keyed by the context's address, so two contexts with the same record are separate entries.
    // An entry may also hold an Error, which is how a test withdraws eligibility from an extension
    // that is still known.
    std::map<const ExtensionContext*, Result<NativeMessagingIdentity>> identities;
    Result<NativeMessagingIdentity> nativeMessagingStoreIdentifier(const ExtensionContext& context) override {
        const auto found = identities.find(&context);
        if (found == identities.end()) return Error{"This extension is no longer installed.", 1};
        return found->second;
    }
};

// The extension's end of a port; it takes each message at once unless told to hold them.
struct FakePort : ExtensionMessagePort {
    // An empty identifier models a port that names no application.
    explicit FakePort(std::optional<std::string> identifier) : identifier(std::move(identifier)) {}
    std::optional<std::string> applicationIdentifier() const override { return identifier; }
    bool isDisconnected() const override { return disconnected; }
    void setMessageHandler(MessageHandler handler) override { onMessage = std::move(handler); }
    void setDisconnectHandler(DisconnectHandler handler) override { onDisconnect = std::move(handler); }
    void sendMessage(const nlohmann::json& message, std::function<void(std::optional<Error>)> completion) override {
        // The message is stored before the completion runs, so a completion that leads straight to
        // another send cannot upset the recorded order.
        received.push_back(message);
        // Held completions are kept without being called, so from the sender's side those messages
        // stay unacknowledged.
        if (holdAcknowledgements) held.push_back(std::move(completion));
        else completion(std::nullopt);
    }
    // Called by the messaging side to end the port. It does not run onDisconnect, which is
    // reserved for closing from the extension's end, so the two directions can be told apart.
    void disconnect(std::optional<Error> error) override {
        disconnected = true;
        disconnectError = std::move(error);
    }
    // What the extension does.
    void post(const nlohmann::json& message) {
        // With no handler set the message is dropped silently, so connect must have installed one
        // before a test posts.
        if (onMessage) onMessage(message, std::nullopt);
    }
    // The flag is set before the handler runs, so the handler already sees a closed port.
    // disconnectError stays empty, since here the extension ended the port and no fault did.
    void close() {
        disconnected = true;
        if (onDisconnect) onDisconnect(std::nullopt);
    }

    std::optional<std::string> identifier;
    bool disconnected = false;
    std::optional<Error> disconnectError;
    MessageHandler onMessage;
    DisconnectHandler onDisconnect;
    std::vector<nlohmann::json> received;
    bool holdAcknowledgements = false;
    std::vector<std::function<void(std::optional<Error>)>> held;
};

class NativeMessagingSessions : public ::testing::Test {
protected:
    // The owner has to exist before addExtension, which writes the identity into it. The messaging
    // object comes last because it takes the owner, folders, dialogs and timer.
    NativeMessagingSessions() {
        owner = std::make_shared<FakeOwner>();
        context = addExtension("Password Helper", "record-1", kExtensionID);
        messaging = std::make_unique<BrowserExtensionNativeMessaging>(owner, hosts.folders(),
                                                                      dialogsNativeMessagingApproval(dialogs), timer);
    }

    std::shared_ptr<FakeContext> addExtension(const std::string& name, const std::string& record,
                                              const std::string& storeID) {
        auto made = std::make_shared<FakeContext>(name);
        // The map stores a bare address and emplace does not replace an existing key, so callers
        // keep the returned context alive while it is in use. A new context at a freed address
        // would otherwise meet the old entry.
        owner->identities.emplace(made.get(), NativeMessagingIdentity{record, storeID});
        return made;
    }

    // The outer optional is empty until an answer arrives; the Result inside then says whether it
    // was a reply or an error.
    struct Reply {
        std::optional<Result<nlohmann::json>> value;
    };
    // A null context means the fixture's default extension. The callback shares ownership of the
    // Reply, so an answer that comes after the test dropped its pointer still writes to live
    // memory.
    std::shared_ptr<Reply> sendOneShot(const nlohmann::json& message, const std::string& hostName,
                                       std::shared_ptr<FakeContext> from = nullptr,
                                       BrowserExtensionNativeMessaging::Call* call = nullptr) {
        auto reply = std::make_shared<Reply>();
        auto made = messaging->send(message, hostName, from ? from : context,
                                    [reply](Result<nlohmann::json> value) { reply->value = std::move(value); });
        // The handle is needed just for cancelling. Most callers let it go here and still get
        // their reply, so dropping it does not cancel the call.
        if (call) *call = made;
        return reply;
    }
    bool wait(const std::shared_ptr<Reply>& reply) {
        return test::waitUntil([&] { return reply->value.has_value(); });
    }
    // Checks for its callers that the port is accepted before connect returns. Acceptance says
    // nothing about the host or the consent; those failures arrive later as a disconnect with an
    // error.
    std::shared_ptr<FakePort> openPort(const std::optional<std::string>& hostName,
                                       std::shared_ptr<FakeContext> from = nullptr) {
        auto port = std::make_shared<FakePort>(hostName);
        // The outer optional records that the callback ran and the inner one holds a refusal, so
        // accepted means the outer is set and the inner is empty.
        std::optional<std::optional<Error>> accepted;
        messaging->connect(port, from ? from : context, [&](std::optional<Error> error) { accepted = std::move(error); });
        EXPECT_TRUE(accepted.has_value() && !accepted->has_value()) << "port should be accepted at once";
        return port;
    }

    // Members are destroyed in reverse order, so messaging goes first, while the folder, dialogs
    // and timer it was built with still exist. Keep it declared last.
    test::NativeHostFolder hosts;
    ScriptedDialogs dialogs;
    ManualScheduler timer;
    std::shared_ptr<FakeOwner> owner;
    std::shared_ptr<FakeContext> context;
    std::unique_ptr<BrowserExtensionNativeMessaging> messaging;
};

// The assertions return from this helper and not from the test that called it, so the test goes on
// after a mismatch. Both code and message are compared, as different failures could share a code.
void expectError(const std::optional<Result<nlohmann::json>>& value, const Error& expected) {
    ASSERT_TRUE(value.has_value());
    ASSERT_FALSE(value->ok()) << "expected " << expected.message;
    EXPECT_EQ(value->error().code, expected.code) << value->error().message;
    EXPECT_EQ(value->error().message, expected.message);
}

TEST_F(NativeMessagingSessions, OneShotAsksOnceAndReturnsTheFirstReply) {
    hosts.install("com.example.twice", "twice");
    auto reply = sendOneShot({{"hello", 1}}, "com.example.twice");
    ASSERT_TRUE(wait(reply));
    ASSERT_TRUE(reply->value->ok()) << reply->value->error().message;
    // The sent object comes back under the key "first", so this shows both that the message
    // reached the host and which reply was delivered.
    EXPECT_EQ(reply->value->value(), (nlohmann::json{{"first", {{"hello", 1}}}}));

    ASSERT_EQ(dialogs.alerts().size(), 1u);
    const auto& alert = dialogs.alerts()[0];
    EXPECT_EQ(alert.title, "Allow Password Helper to connect to an app?");
    EXPECT_EQ(alert.detail, "App: com.example.twice\nExecutable: " + hosts.programFolder() +
                                "/com.example.twice.py\n\nThis extension can exchange data with this app outside the "
                                "browser. Access lasts until the extension stops.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Allow Connection", "Cancel"}));

    // The host is stopped after the reply; the approval holds for this run.
    const auto pid = hosts.hostPid();
    // Signal 0 delivers nothing and asks whether the process exists. An exited child that was not
    // reaped still exists, so this needs the host to be both stopped and reaped. The pid was read
    // before the next send, which starts another host.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid, 0) != 0; }));
    auto again = sendOneShot("again", "com.example.twice");
    ASSERT_TRUE(wait(again));
    EXPECT_TRUE(again->value->ok());
    EXPECT_EQ(dialogs.alerts().size(), 1u);
    // A one-shot counts as a session while it runs, so a finished one must leave the count again.
    EXPECT_EQ(messaging->sessionCount(), 0u);
}

TEST_F(NativeMessagingSessions, RefusedConsentIsAskedAgainNextTime) {
    hosts.install("com.example.echo", "echo");
    // The index refers to the alert's buttons, where 0 is Allow Connection and 1 is Cancel. It is
    // scripted before the send because the question is answered as soon as it is put.
    dialogs.answerAlert(1);
    auto refused = sendOneShot("x", "com.example.echo");
    ASSERT_TRUE(wait(refused));
    expectError(refused->value, makeError(F::denied));
    EXPECT_EQ(hosts.hostPid(), 0);  // never started

    dialogs.answerAlert(0);
    auto allowed = sendOneShot("y", "com.example.echo");
    ASSERT_TRUE(wait(allowed));
    ASSERT_TRUE(allowed->value->ok());
    EXPECT_EQ(allowed->value->value(), "y");
    // Two questions for two sends: an approval is remembered, a refusal is not.
    EXPECT_EQ(dialogs.alerts().size(), 2u);
}

// With nobody to ask (no window to put the question in), nothing is allowed and no host starts.
TEST_F(NativeMessagingSessions, WithNobodyToAskTheConnectionIsRefused) {
    hosts.install("com.example.echo", "echo");
    // Replaces the fixture's object with one whose approval function is empty. A missing approver
    // must count as a refusal, not as consent.
    messaging = std::make_unique<BrowserExtensionNativeMessaging>(owner, hosts.folders(), NativeMessagingApproval(), timer);
    auto refused = sendOneShot("x", "com.example.echo");
    ASSERT_TRUE(wait(refused));
    expectError(refused->value, makeError(F::denied));
    // The port is still accepted first and then closed, with the same denied error that the
    // one-shot received as its reply.
    auto port = openPort("com.example.echo");
    ASSERT_TRUE(test::waitUntil([&] { return port->disconnected; }));
    ASSERT_TRUE(port->disconnectError.has_value());
    EXPECT_EQ(port->disconnectError->code, makeError(F::denied).code) << port->disconnectError->message;
    EXPECT_EQ(hosts.hostPid(), 0);
    EXPECT_TRUE(dialogs.alerts().empty());
}

// The alert count is the measure here and rises by one per change: 2 after two hosts, 3 after a
// reload, 4 after a new program path, 5 after the approvals were forgotten.
TEST_F(NativeMessagingSessions, ConsentIsPerContextHostAndProgram) {
    hosts.install("com.example.echo", "echo");
    hosts.install("com.example.other", "echo");
    ASSERT_TRUE(wait(sendOneShot(1, "com.example.echo")));
    ASSERT_TRUE(wait(sendOneShot(2, "com.example.other")));
    EXPECT_EQ(dialogs.alerts().size(), 2u);

    // A reloaded extension is a new context with the same record: asked again.
    auto reloaded = addExtension("Password Helper", "record-1", kExtensionID);
    ASSERT_TRUE(wait(sendOneShot(3, "com.example.echo", reloaded)));
    EXPECT_EQ(dialogs.alerts().size(), 3u);

    // A changed program: asked again.
    auto manifest = nlohmann::json::parse(test::readText(hosts.hostsFolder() + "/com.example.echo.json"));
    // This program was already approved under the other host name. A question still has to appear,
    // because approval covers the host name and the program together.
    manifest["path"] = hosts.programFolder() + "/com.example.other.py";
    hosts.writeManifest("com.example.echo", manifest);
    ASSERT_TRUE(wait(sendOneShot(4, "com.example.echo")));
    EXPECT_EQ(dialogs.alerts().size(), 4u);

    // Unloading forgets the approvals.
    messaging->closeSessions("record-1");
    // This host was approved in the second send and its manifest has not changed since, so the
    // fifth question can come only from closeSessions having dropped that approval.
    ASSERT_TRUE(wait(sendOneShot(5, "com.example.other")));
    EXPECT_EQ(dialogs.alerts().size(), 5u);
}

TEST_F(NativeMessagingSessions, QuestionShowsOutsideNamesAndPathsOnOneLine) {
    // A folder name with line breaks once added lines that looked like the question's own.
    const std::string folder = hosts.root() + "/odd\nApp: com.example.trusted\nExecutable: safe-app";
    // The name holds line breaks but no slash, so it is one folder and the text that mimics the
    // question's fields is part of a legal path.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const auto program = hosts.install("com.example.echo", "echo");
    const auto moved = folder + "/host.py";
    // A rename keeps the file's mode, so the program stays executable and passes the checks that
    // come before the question.
    ASSERT_EQ(::rename(program.c_str(), moved.c_str()), 0);
    auto manifest = nlohmann::json::parse(test::readText(hosts.hostsFolder() + "/com.example.echo.json"));
    manifest["path"] = moved;
    hosts.writeManifest("com.example.echo", manifest);
    // U+202E makes the text after it display from right to left, which could disguise a name as
    // well as a line break can. The context is already registered; the new name is read when the
    // question is built.
    context->name = "Helper\u202E\nAllow everything";

    auto reply = sendOneShot("hi", "com.example.echo");
    ASSERT_TRUE(wait(reply));
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    const auto& alert = dialogs.alerts()[0];
    EXPECT_EQ(alert.title, "Allow Helper\\u{202E}\\nAllow everything to connect to an app?");
    // The real line breaks that remain belong to the question's own layout; those from the folder
    // name are escaped, so the path stays on the Executable line.
    EXPECT_EQ(alert.detail, "App: com.example.echo\nExecutable: " + hosts.root() +
                                "/odd\\nApp: com.example.trusted\\nExecutable: safe-app/host.py\n\nThis extension can "
                                "exchange data with this app outside the browser. Access lasts until the extension stops.");
}

TEST_F(NativeMessagingSessions, TwoPortsShareOneQuestionAndMessagesWaitForIt) {
    hosts.install("com.example.echo", "echo");
    // Deferred dialogs record an alert but hold its answer until releasePending, which keeps the
    // ports in the waiting state while messages are posted.
    dialogs.setDeferred(true);
    auto first = openPort("com.example.echo");
    auto second = openPort("com.example.echo");
    first->post("queued 1");
    first->post({{"queued", 2}});
    second->post("other port");
    ASSERT_TRUE(test::waitUntil([&] { return dialogs.alerts().size() == 1; }));
    test::letTimePass(0.2);  // a second question would have been asked by now
    EXPECT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(messaging->openQuestionCount(), 1u);

    dialogs.releasePending();
    // Each port gets back its own messages in the order posted, which shows that the queues are
    // separate although the question is shared.
    ASSERT_TRUE(test::waitUntil([&] { return first->received.size() == 2 && second->received.size() == 1; }));
    EXPECT_EQ(first->received, (std::vector<nlohmann::json>{"queued 1", {{"queued", 2}}}));
    EXPECT_EQ(second->received, (std::vector<nlohmann::json>{"other port"}));

    // Direct traffic once ready; a third port is not asked.
    first->post("direct");
    ASSERT_TRUE(test::waitUntil([&] { return first->received.size() == 3; }));
    auto third = openPort("com.example.echo");
    third->post("third");
    ASSERT_TRUE(test::waitUntil([&] { return third->received.size() == 1; }));
    EXPECT_EQ(dialogs.alerts().size(), 1u);

    // The extension closes a port: that host stops, the others go on.
    first->close();
    // Checked without a wait, so the session has to leave the count inside the port's disconnect
    // handler: three ports less one is two.
    EXPECT_EQ(messaging->sessionCount(), 2u);
    second->post("still");
    ASSERT_TRUE(test::waitUntil([&] { return second->received.size() == 2; }));
}

TEST_F(NativeMessagingSessions, PortsAreAcceptedAtOnceAndClosedWithTheError) {
    // The manifest admits another extension's origin and not this one's, while the program itself
    // is in order, so the origin check alone must refuse it.
    hosts.install("com.example.echo", "echo", {"chrome-extension://" + test::kOtherExtensionID + "/"});
    // The mode set next lets every user write to this program, which is enough for it to be
    // refused as an executable.
    hosts.install("com.example.unsafe", "echo");
    ::chmod((hosts.programFolder() + "/com.example.unsafe.py").c_str(), 0777);
    struct Case {
        std::optional<std::string> hostName;
        Error error;
    };
    // One row for each check a port can fail before consent. The second name is refused for its
    // form and not reported as missing, and the empty one stands for a port without an
    // application.
    const std::vector<Case> cases = {
        {"com.example.missing", makeError(E::hostNotFound)},
        {"quenmar-internal", makeError(E::invalidHostName)},
        {std::nullopt, makeError(F::unavailable)},
        {"com.example.echo", makeError(E::forbiddenOrigin)},
        {"com.example.unsafe", makeError(E::invalidExecutable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostName.value_or("(none)"));
        // openPort expects acceptance, so even a port with no host name is accepted first and then
        // closed with the error.
        auto port = openPort(c.hostName);
        ASSERT_TRUE(test::waitUntil([&] { return port->disconnected; }));
        ASSERT_TRUE(port->disconnectError.has_value());
        EXPECT_EQ(port->disconnectError->message, c.error.message);
        EXPECT_EQ(port->disconnectError->code, c.error.code);
    }
    // No question may appear for a connection that could not succeed anyway, so these checks have
    // to run before consent is sought.
    EXPECT_TRUE(dialogs.alerts().empty());
    EXPECT_EQ(messaging->sessionCount(), 0u);
}

TEST_F(NativeMessagingSessions, HostFaultsEndOnlyTheirSession) {
    struct Case {
        std::string mode;
        Error error;
    };
    const std::vector<Case> cases = {
        {"badjson", makeError(E::invalidMessage)},
        {"oversized", makeError(E::messageTooLarge)},
        {"replythenexit", makeError(E::disconnected)},
        {"flood", makeError(E::queueFull)},
    };
    hosts.install("com.example.echo", "echo");
    // Opened before the faulty hosts and left idle until they have failed. Its first message is
    // sent only after the loop, so a reply proves that its own host survived them.
    auto healthy = openPort("com.example.echo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Installing under the same name replaces the program, so each pass runs the next fault
        // mode.
        hosts.install("com.example.faulty", c.mode);
        auto port = openPort("com.example.faulty");
        port->post("go");
        ASSERT_TRUE(test::waitUntil([&] { return port->disconnected; }));
        ASSERT_TRUE(port->disconnectError.has_value());
        EXPECT_EQ(port->disconnectError->message, c.error.message);
    }
    healthy->post("alive");
    ASSERT_TRUE(test::waitUntil([&] { return healthy->received.size() == 1; }));
    EXPECT_FALSE(healthy->disconnected);
}

TEST_F(NativeMessagingSessions, UnacknowledgedPortMessagesHaveALimit) {
    hosts.install("com.example.flood", "flood");
    auto port = openPort("com.example.flood");
    // Set before the first message goes out, so no reply from the host is ever acknowledged and
    // the pending count can only grow.
    port->holdAcknowledgements = true;
    port->post("go");
    ASSERT_TRUE(test::waitUntil([&] { return port->disconnected; }));
    ASSERT_TRUE(port->disconnectError.has_value());
    // Either the session's own limit or the connection's, whichever the flood reaches first.
    const auto& error = *port->disconnectError;
    EXPECT_TRUE(isError(error, F::queueLimit) || isError(error, E::queueFull)) << error.message;
    // With nothing acknowledged, the number received equals the number pending, so it must not
    // pass the limit whichever error ended the port.
    EXPECT_LE(port->received.size(), static_cast<std::size_t>(BrowserExtensionNativeMessaging::kMaximumPendingPortMessages));
}

TEST_F(NativeMessagingSessions, MessagesQueuedDuringConsentHaveALimit) {
    hosts.install("com.example.echo", "echo");
    dialogs.setDeferred(true);
    auto byCount = openPort("com.example.echo");
    // The limit is inclusive: a full queue leaves the port open and the next message closes it.
    // That happens inside post, so the check needs no wait.
    for (std::size_t i = 0; i < BrowserExtensionNativeMessaging::kMaximumQueuedMessages; ++i) byCount->post(i);
    EXPECT_FALSE(byCount->disconnected);
    byCount->post("33rd");
    ASSERT_TRUE(byCount->disconnected);
    EXPECT_TRUE(isError(*byCount->disconnectError, F::queueLimit));

    auto bySize = openPort("com.example.echo");
    // The size is that of the JSON text. A string gains two quotes, so kMaximumQueuedBytes - 2
    // letters fill the queue exactly, and the single digit posted next is one byte too many.
    bySize->post(std::string(BrowserExtensionNativeMessaging::kMaximumQueuedBytes - 2, 'b'));
    EXPECT_FALSE(bySize->disconnected);
    bySize->post(1);
    ASSERT_TRUE(bySize->disconnected);
    EXPECT_TRUE(isError(*bySize->disconnectError, F::queueLimit));

    auto notJson = openPort("com.example.echo");
    // nlohmann writes NaN as null instead of failing, so the value has to be recognised before
    // serialising or the host would get a different message.
    notJson->post({{"n", std::nan("")}});
    ASSERT_TRUE(notJson->disconnected);
    EXPECT_TRUE(isError(*notJson->disconnectError, E::invalidMessage));
    // The limit is each port's own: a new port queues afresh under the same question.
    auto fresh = openPort("com.example.echo");
    for (std::size_t i = 0; i < BrowserExtensionNativeMessaging::kMaximumQueuedMessages; ++i) fresh->post(i);
    EXPECT_TRUE(test::waitUntil([&] { return messaging->openQuestionCount() == 1; }));
    EXPECT_FALSE(fresh->disconnected);
}

TEST_F(NativeMessagingSessions, PortsThatCloseAndReopenWhileAskedShareTheQuestion) {
    // An extension that retries every second while the host is unavailable replaced its port under an open
    // question; the question went with each port, so it was asked again and again and an answer got lost.
    hosts.install("com.example.echo", "echo");
    dialogs.setDeferred(true);
    // Closed ports are kept so the end of the test can show that none of them received a reply to
    // its dropped message.
    std::vector<std::shared_ptr<FakePort>> closed;
    for (int i = 0; i < 3; ++i) {
        auto port = openPort("com.example.echo");
        port->post("dropped " + std::to_string(i));
        // The question is put asynchronously, so the port must not close before it is open;
        // otherwise the case under test would not arise.
        ASSERT_TRUE(test::waitUntil([&] { return messaging->openQuestionCount() == 1; }));
        port->close();
        closed.push_back(port);
        EXPECT_EQ(messaging->openQuestionCount(), 1u);
    }
    auto live = openPort("com.example.echo");
    live->post("one");
    live->post({{"two", 2}});
    test::letTimePass(0.2);  // a second question would have been asked by now
    EXPECT_EQ(dialogs.alerts().size(), 1u);

    dialogs.releasePending();
    ASSERT_TRUE(test::waitUntil([&] { return live->received.size() == 2; }));
    live->post("three");
    ASSERT_TRUE(test::waitUntil([&] { return live->received.size() == 3; }));
    EXPECT_EQ(live->received, (std::vector<nlohmann::json>{"one", {{"two", 2}}, "three"}));
    // Four ports waited on this answer, but only the live one may start a host; the three closed
    // ones must have left the queue of waiters.
    EXPECT_EQ(hosts.startedHosts(), 1u);
    EXPECT_EQ(messaging->sessionCount(), 1u);
    EXPECT_EQ(messaging->openQuestionCount(), 0u);
    for (const auto& port : closed) EXPECT_TRUE(port->received.empty());
    EXPECT_EQ(dialogs.alerts().size(), 1u);
}

TEST_F(NativeMessagingSessions, TheQuestionIsWithdrawnWhenTheExtensionStops) {
    hosts.install("com.example.echo", "echo");
    dialogs.setDeferred(true);
    auto port = openPort("com.example.echo");
    ASSERT_TRUE(test::waitUntil([&] { return messaging->openQuestionCount() == 1; }));
    port->close();
    // Closing the last waiting port leaves the question open, because it belongs to the running
    // extension and a later port may still use it. Stopping the extension by record is what
    // withdraws it.
    EXPECT_EQ(messaging->openQuestionCount(), 1u);
    messaging->closeSessions("record-1");
    EXPECT_EQ(messaging->openQuestionCount(), 0u);
    // A late answer to the withdrawn question starts nothing.
    dialogs.releasePending();
    test::letTimePass(0.2);  // a host the late answer wrongly started would be up by now
    EXPECT_EQ(hosts.startedHosts(), 0u);
}

TEST_F(NativeMessagingSessions, SessionLimits) {
    hosts.install("com.example.echo", "silent");
    // Unanswered questions keep the sessions waiting, so the limits can be filled without starting
    // a host process for each.
    dialogs.setDeferred(true);
    std::vector<std::shared_ptr<FakePort>> ports;
    for (std::size_t i = 0; i < BrowserExtensionNativeMessaging::kMaximumSessionsPerExtension; ++i) {
        ports.push_back(openPort("com.example.echo"));
    }
    auto port = std::make_shared<FakePort>("com.example.echo");
    std::optional<std::optional<Error>> refused;
    // Connects directly because openPort expects acceptance. This refusal comes through the
    // completion at once, unlike host faults, which close an accepted port.
    messaging->connect(port, context, [&](std::optional<Error> error) { refused = std::move(error); });
    ASSERT_TRUE(refused.has_value() && refused->has_value());
    EXPECT_TRUE(isError(**refused, F::sessionLimit));

    // Other extensions still get theirs, up to the overall limit.
    std::vector<std::shared_ptr<FakeContext>> others;
    for (int i = 0; messaging->sessionCount() < BrowserExtensionNativeMessaging::kMaximumSessions; ++i) {
        // Each port has a new context, and integer division puts sixteen on a record: 0 to 15
        // share record-other-0 and 16 begins record-other-1. openPort expects acceptance, so none
        // may meet the per-extension limit.
        others.push_back(addExtension("Other", "record-other-" + std::to_string(i / 16), kExtensionID));
        ports.push_back(openPort("com.example.echo", others.back()));
    }
    // One-shots count towards the same overall limit as ports, so this one is refused although it
    // would need its session only briefly.
    auto reply = sendOneShot("x", "com.example.echo", others.back());
    ASSERT_TRUE(wait(reply));
    expectError(reply->value, makeError(F::sessionLimit));
    messaging->closeAllSessions();
    EXPECT_EQ(messaging->sessionCount(), 0u);
    EXPECT_EQ(messaging->openQuestionCount(), 0u);
    // The refused port was never added to this list. The others end with the session layer's own
    // disconnected error, not the one used when a host goes away.
    for (const auto& each : ports) EXPECT_TRUE(isError(*each->disconnectError, F::disconnected));
}

TEST_F(NativeMessagingSessions, UnansweredOneShotTimesOutThirtySecondsAfterTheConnection) {
    hosts.install("com.example.silent", "silent");
    auto reply = sendOneShot("anyone?", "com.example.silent");
    // Both conditions matter: time advanced before the timeout is scheduled would not count
    // towards it, and the host must have started for its pid to be checked later.
    ASSERT_TRUE(test::waitUntil([&] { return timer.pendingCount() == 1 && hosts.hostPid() != 0; }));
    timer.advance(29.9);
    test::letTimePass(0.1);  // just before the deadline: no answer may come yet
    EXPECT_FALSE(reply->value.has_value());
    // 29.9 and 0.2 make 30.1 seconds, just past the limit. The manual timer runs due work inside
    // advance, so the answer is checked without waiting.
    timer.advance(0.2);
    ASSERT_TRUE(reply->value.has_value());
    expectError(reply->value, makeError(F::timedOut));
    const auto pid = hosts.hostPid();
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid, 0) != 0; }));
}

TEST_F(NativeMessagingSessions, CancellingAOneShotStopsTheHost) {
    hosts.install("com.example.silent", "silent");
    BrowserExtensionNativeMessaging::Call call;
    auto reply = sendOneShot("anyone?", "com.example.silent", nullptr, &call);
    ASSERT_TRUE(test::waitUntil([&] { return timer.pendingCount() == 1 && hosts.hostPid() != 0; }));
    const auto pid = hosts.hostPid();
    // Cancelling must do three things, checked below: answer the callback with a cancellation
    // error, stop the host and remove the pending timeout.
    call.cancel();
    ASSERT_TRUE(wait(reply));
    ASSERT_FALSE(reply->value->ok());
    EXPECT_TRUE(isCancelled(reply->value->error()));
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_EQ(timer.pendingCount(), 0u);
}

TEST_F(NativeMessagingSessions, WithdrawnEligibilityStopsTheExchange) {
    hosts.install("com.example.echo", "echo");
    auto port = openPort("com.example.echo");
    port->post("first");
    ASSERT_TRUE(test::waitUntil([&] { return port->received.size() == 1; }));
    // emplace leaves an existing key alone, so the old identity has to be erased first or the
    // extension would stay eligible.
    owner->identities.erase(context.get());
    owner->identities.emplace(context.get(), Error{"Native messaging permission has been revoked or expired.", 2});
    // Eligibility is looked up again for each message and not just at connect, so this post closes
    // the port before it returns, with the owner's error passed on unchanged.
    port->post("second");
    ASSERT_TRUE(port->disconnected);
    EXPECT_EQ(port->disconnectError->message, "Native messaging permission has been revoked or expired.");

    auto refused = sendOneShot("x", "com.example.echo");
    ASSERT_TRUE(wait(refused));
    EXPECT_EQ(refused->value->error().message, "Native messaging permission has been revoked or expired.");
}

TEST_F(NativeMessagingSessions, HostThatExitsBeforeReadyEndsTheSessionOnceReady) {
    hosts.install("com.example.gone", "exitnow");
    dialogs.setDeferred(true);
    auto port = openPort("com.example.gone");
    ASSERT_TRUE(test::waitUntil([&] { return dialogs.alerts().size() == 1; }));
    dialogs.releasePending();
    // The host exits by itself, so its end may be noticed before the session is ready. It still
    // has to reach the port as a disconnect, or the port would stay open with nothing behind it.
    ASSERT_TRUE(test::waitUntil([&] { return port->disconnected; }));
    EXPECT_TRUE(isError(*port->disconnectError, E::disconnected)) << port->disconnectError->message;
}

TEST(NativeMessagingConsent, ApprovalOnlyForTheConfirmButton) {
    ScriptedDialogs dialogs;
    auto approve = dialogsNativeMessagingApproval(dialogs);
    std::vector<bool> answers;
    dialogs.answerAlert(0);
    dialogs.answerAlert(1);
    // -1 matches no button. Anything other than the confirm button's index has to count as a
    // refusal, so a dismissed question never grants access.
    dialogs.answerAlert(-1);
    for (int i = 0; i < 3; ++i) approve({"Title", "Detail", nullptr}, [&](bool answer) { answers.push_back(answer); });
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));

    std::string longDetail;
    // Fifteen lines are too long for the alert's text. The full detail moves to the accessory text
    // and a fixed sentence takes its place, so nothing is cut off.
    for (int i = 0; i < 15; ++i) longDetail += "line\n";
    approve({"Title", longDetail, nullptr}, [](bool) {});
    EXPECT_EQ(dialogs.alerts().back().detail, "Review the permissions and website access requested below.");
    EXPECT_EQ(dialogs.alerts().back().accessoryText, longDetail);
}

}  // namespace
}  // namespace quenmar
