#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <csignal>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "NativeHostFixture.h"
#include "extensions/runtime/BrowserNativeMessagingSession.h"
#include "support/Wait.h"

namespace quenmar {
namespace {
using test::kExtensionID;
using E = BrowserNativeMessagingError;

// A zombie counts as ended: a host's orphaned child is reaped by whoever adopts it, not by us.
bool processAlive(int pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    const auto stat = test::readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// Waits for the condition without turning the main loop, so that no timer of the program (the grace period
// before SIGKILL) can be what made it hold.
bool holdsWithoutTheMainLoop(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::scaledSeconds(test::kWaitSeconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A connection to one test host, with what it delivered.
struct Connection {
    std::shared_ptr<BrowserNativeMessagingSession> session;
    std::optional<std::optional<Error>> started;
    std::vector<nlohmann::json> messages;
    std::optional<std::optional<Error>> ended;
    int disconnects = 0;

    Connection(test::NativeHostFolder& hosts, const std::string& hostName,
               std::optional<BrowserNativeMessagingHost> expected = std::nullopt) {
        session = BrowserNativeMessagingSession::connect(
            hostName, kExtensionID, hosts.folders(), std::move(expected),
            [this](const nlohmann::json& message) { messages.push_back(message); },
            [this](std::optional<Error> error) {
                ended = std::move(error);
                ++disconnects;
            },
            [this](std::optional<Error> error) { started = std::move(error); });
    }
    bool waitStarted() {
        return test::waitUntil([&] { return started.has_value(); }) && !started->has_value();
    }
    bool waitEnded() {
        return test::waitUntil([&] { return ended.has_value(); });
    }
    bool waitMessages(std::size_t count) {
        return test::waitUntil([&] { return messages.size() >= count; });
    }
    std::optional<Error> sendAndWait(const nlohmann::json& message) {
        // Shared with the completion, which may still come after the wait gave up.
        auto result = std::make_shared<std::optional<std::optional<Error>>>();
        auto refused = session->send(message, [result](std::optional<Error> error) { *result = std::move(error); });
        if (!refused.ok()) return refused.error();
        test::waitUntil([&] { return result->has_value(); });
        return result->value_or(Error{"no completion"});
    }
};

// Lets hosts launch again after a test played the browser quitting, also when an assertion ended it early.
struct ApplicationExitReset {
    ~ApplicationExitReset() { NativeMessagingWorker::resetApplicationExitForTesting(); }
};

void expectEndedWith(const Connection& connection, E expected) {
    ASSERT_TRUE(connection.ended.has_value());
    ASSERT_TRUE(connection.ended->has_value()) << "ended without an error";
    EXPECT_TRUE(isError(**connection.ended, expected)) << (*connection.ended)->message;
    EXPECT_FALSE(connection.session->isConnected());
}

TEST(NativeMessagingProcess, RealHostEchoesMessagesInOrderUpToTheSizeLimit) {
    test::NativeHostFolder hosts;
    hosts.install("com.example.echo", "echo");
    Connection connection(hosts, "com.example.echo");
    ASSERT_TRUE(connection.waitStarted());

    // The largest body the host may send back: a string whose JSON text is exactly 1 MiB.
    const std::string nearLimit(kMaximumIncomingBodyBytes - 2, 'n');
    const std::vector<nlohmann::json> sent = {
        {{"text", "hello"}, {"n", 1}}, "just a string", 42, nullptr, {1, 2, 3}, nearLimit, {{"after", true}}};
    std::vector<std::optional<Error>> completions(sent.size());
    int completed = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_TRUE(connection.session
                        ->send(sent[i],
                               [&, i](std::optional<Error> error) {
                                   completions[i] = std::move(error);
                                   ++completed;
                               })
                        .ok());
    }
    ASSERT_TRUE(connection.waitMessages(sent.size()))
        << connection.messages.size() << " messages, " << completed << " written, ended "
        << (connection.ended ? (*connection.ended ? (*connection.ended)->message : "cleanly") : "no");
    EXPECT_EQ(completed, static_cast<int>(sent.size()));
    for (const auto& completion : completions) EXPECT_FALSE(completion.has_value());
    EXPECT_EQ(connection.messages, sent);
    EXPECT_FALSE(connection.ended.has_value());
}

TEST(NativeMessagingProcess, AMessageLargerThanTheHostsInputPipeGrowsThePipe) {
    // Each time the pipe fills, the writer waits for the host to be scheduled and read: a 64 MiB message
    // through the usual 64 KiB pipe took a thousand such waits, enough to pass a minute on a crowded machine.
    test::NativeHostFolder hosts;
    hosts.install("com.example.pipe", "pipesize");
    Connection connection(hosts, "com.example.pipe");
    ASSERT_TRUE(connection.waitStarted());
    EXPECT_FALSE(connection.sendAndWait("small").has_value());
    ASSERT_TRUE(connection.waitMessages(1));
    const auto usual = connection.messages[0]["pipe"].get<std::size_t>();
    EXPECT_LT(usual, NativeMessagingWorker::kLargeMessagePipeBytes) << "a small message left the pipe as it was";

    EXPECT_FALSE(connection.sendAndWait(std::string(usual * 2, 'p')).has_value());
    ASSERT_TRUE(connection.waitMessages(2));
    EXPECT_EQ(connection.messages[1]["pipe"].get<std::size_t>(), NativeMessagingWorker::kLargeMessagePipeBytes);
}

TEST(NativeMessagingProcess, HostGetsTheOriginAsOnlyArgumentAndRunsInItsFolder) {
    test::NativeHostFolder hosts;
    hosts.install("com.example.info", "info");
    Connection connection(hosts, "com.example.info");
    ASSERT_TRUE(connection.waitStarted());
    EXPECT_FALSE(connection.sendAndWait("hi").has_value());
    ASSERT_TRUE(connection.waitMessages(1));
    EXPECT_EQ(connection.messages[0]["args"], nlohmann::json::array({test::kExtensionOrigin}));
    EXPECT_EQ(connection.messages[0]["cwd"], hosts.programFolder());
}

TEST(NativeMessagingProcess, RefusesMessagesBeyondTheLimitsWithoutStopping) {
    test::NativeHostFolder hosts;
    hosts.install("com.example.echo", "echo");
    Connection connection(hosts, "com.example.echo");
    ASSERT_TRUE(connection.waitStarted());

    auto tooLarge = connection.sendAndWait(std::string(kMaximumOutgoingBodyBytes, 'x'));
    ASSERT_TRUE(tooLarge.has_value());
    EXPECT_TRUE(isError(*tooLarge, E::messageTooLarge));
    auto notJson = connection.sendAndWait({{"value", std::nan("")}});
    ASSERT_TRUE(notJson.has_value());
    EXPECT_TRUE(isError(*notJson, E::invalidMessage));

    // Still connected: the next message goes through.
    EXPECT_FALSE(connection.sendAndWait("still here").has_value());
    ASSERT_TRUE(connection.waitMessages(1));
    EXPECT_EQ(connection.messages.back(), "still here");
}

TEST(NativeMessagingProcess, TooManyOutstandingSendsAreRefusedAtOnce) {
    test::NativeHostFolder hosts;
    hosts.install("com.example.echo", "echo");
    Connection connection(hosts, "com.example.echo");
    ASSERT_TRUE(connection.waitStarted());
    for (int i = 0; i < BrowserNativeMessagingSession::kMaximumPendingSends; ++i) {
        ASSERT_TRUE(connection.session->send(i, nullptr).ok());
    }
    auto refused = connection.session->send("one too many", nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(isError(refused.error(), E::queueFull));
    ASSERT_TRUE(connection.waitMessages(BrowserNativeMessagingSession::kMaximumPendingSends));
    EXPECT_EQ(connection.session->pendingSends(), 0);
}

TEST(NativeMessagingProcess, ProtocolViolationsOfTheHostEndTheConnection) {
    struct Case {
        std::string mode;
        E error;
        std::vector<nlohmann::json> deliveredFirst;
    };
    const std::vector<Case> cases = {
        {"zero", E::invalidMessage, {"before"}},
        {"oversized", E::messageTooLarge, {}},
        {"badjson", E::invalidMessage, {}},
        {"badjsonthenexit", E::invalidMessage, {}},
        {"exitmidframe", E::invalidMessage, {}},
        {"replythenexit", E::disconnected, {"bye"}},
        {"flood", E::queueFull, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        test::NativeHostFolder hosts;
        hosts.install("com.example.host", c.mode);
        Connection connection(hosts, "com.example.host");
        ASSERT_TRUE(connection.waitStarted());
        ASSERT_TRUE(connection.session->send("go", nullptr).ok());
        ASSERT_TRUE(connection.waitEnded());
        expectEndedWith(connection, c.error);
        if (c.mode != "flood") {
            EXPECT_EQ(connection.messages, c.deliveredFirst);
        }
        // The host is gone or going, and nothing more is reported.
        const auto pid = hosts.hostPid();
        EXPECT_TRUE(test::waitUntil([&] { return !processAlive(pid); }));
        EXPECT_EQ(connection.disconnects, 1);
    }
}

TEST(NativeMessagingProcess, WritingToAHostThatExitedFailsWithoutASignal) {
    // Default SIGPIPE disposition on purpose: a write to the dead host must not end this process.
    struct DefaultBrokenPipeSignal {
        void (*previous)(int) = std::signal(SIGPIPE, SIG_DFL);
        ~DefaultBrokenPipeSignal() { std::signal(SIGPIPE, previous); }
    } defaultBrokenPipeSignal;
    test::NativeHostFolder hosts;
    hosts.install("com.example.gone", "exitnow");
    Connection connection(hosts, "com.example.gone");
    ASSERT_TRUE(connection.waitStarted());
    // Large enough not to fit into the pipe before the host is seen to be gone.
    std::optional<std::optional<Error>> completion;
    ASSERT_TRUE(connection.session
                    ->send(std::string(4 * 1024 * 1024, 'p'),
                           [&](std::optional<Error> error) { completion = std::move(error); })
                    .ok());
    ASSERT_TRUE(connection.waitEnded());
    ASSERT_TRUE(test::waitUntil([&] { return completion.has_value(); }));
    ASSERT_TRUE(completion->has_value());
    EXPECT_TRUE(isError(**completion, E::communicationFailed) || isError(**completion, E::disconnected))
        << (*completion)->message;
    EXPECT_TRUE(connection.ended->has_value());

    // After the end every send is refused.
    auto after = connection.session->send("late", nullptr);
    ASSERT_FALSE(after.ok());
    EXPECT_TRUE(isError(after.error(), E::disconnected));
}

TEST(NativeMessagingProcess, HostIgnoringTerminationIsKilledAfterTheGracePeriod) {
    test::NativeHostFolder hosts;
    hosts.install("com.example.stubborn", "ignoreterm");
    Connection connection(hosts, "com.example.stubborn");
    ASSERT_TRUE(connection.waitStarted());
    ASSERT_TRUE(test::waitUntil([&] { return hosts.hostPid() != 0; }));
    const auto pid = hosts.hostPid();  // written once its handler is in place

    connection.session->close();
    ASSERT_TRUE(connection.waitEnded());
    EXPECT_FALSE(connection.ended->has_value());  // closing is not an error
    test::letTimePass(0.5, 0.8);  // within the one-second grace period
    EXPECT_TRUE(processAlive(pid)) << "SIGTERM alone should not have stopped it";
    EXPECT_TRUE(test::waitUntil([&] { return !processAlive(pid); }));
}

TEST(NativeMessagingProcess, AnExitedHostKeepsItsGroupNumberUntilTheGroupIsKilled) {
    // Reaped at once, the leader of a group that has emptied frees the group's number; the SIGKILL at the
    // end of the grace period could then reach an unrelated group that took it.
    test::NativeHostFolder hosts;
    hosts.install("com.example.gone", "exitnow");
    Connection connection(hosts, "com.example.gone");
    ASSERT_TRUE(connection.waitStarted());
    ASSERT_TRUE(connection.waitEnded());
    const auto pid = hosts.hostPid();
    ASSERT_NE(pid, 0);
    test::letTimePass(0.5, 0.8);  // within the one-second grace period
    EXPECT_EQ(::kill(-pid, 0), 0) << "the group's number was given up while its SIGKILL is still due";
    // Reaped once the group was killed: no zombie is left behind.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid, 0) != 0; }));
}

TEST(NativeMessagingProcess, ReleasingTheSessionStopsTheHost) {
    test::NativeHostFolder hosts;
    hosts.install("com.example.echo", "silent");
    int pid = 0;
    {
        Connection connection(hosts, "com.example.echo");
        ASSERT_TRUE(connection.waitStarted());
        ASSERT_TRUE(test::waitUntil([&] { return hosts.hostPid() != 0; }));
        pid = hosts.hostPid();
    }
    EXPECT_TRUE(test::waitUntil([&] { return !processAlive(pid); }));
}

TEST(NativeMessagingProcess, StartFailures) {
    test::NativeHostFolder hosts;
    const auto program = hosts.install("com.example.echo", "echo");
    auto approved = BrowserNativeMessagingHost::resolve("com.example.echo", kExtensionID, hosts.folders());
    ASSERT_TRUE(approved.ok());

    // The program named by the manifest changed after it was approved: never started.
    const auto other = hosts.programFolder() + "/other.py";
    ASSERT_EQ(::link(program.c_str(), other.c_str()), 0);
    auto manifest = nlohmann::json::parse(test::readText(approved->manifestPath));
    manifest["path"] = other;
    hosts.writeManifest("com.example.echo", manifest);
    ::unlink((hosts.programFolder() + "/pid").c_str());
    Connection changed(hosts, "com.example.echo", approved.value());
    ASSERT_TRUE(test::waitUntil([&] { return changed.started.has_value(); }));
    ASSERT_TRUE(changed.started->has_value());
    EXPECT_TRUE(isError(**changed.started, E::hostChanged));
    test::letTimePass(0.2);  // a host wrongly started after the refusal would be up by now
    EXPECT_EQ(hosts.hostPid(), 0);
    EXPECT_FALSE(changed.ended.has_value());  // a failed start is reported once, to the start

    Connection missing(hosts, "com.example.missing");
    ASSERT_TRUE(test::waitUntil([&] { return missing.started.has_value(); }));
    EXPECT_TRUE(isError(**missing.started, E::hostNotFound));

    // Closed before the start: a cancellation.
    Connection cancelled(hosts, "com.example.echo");
    cancelled.session->close();
    ASSERT_TRUE(test::waitUntil([&] { return cancelled.started.has_value(); }));
    ASSERT_TRUE(cancelled.started->has_value());
    EXPECT_TRUE(isCancelled(**cancelled.started));
}

TEST(NativeMessagingProcess, QuitKillsEveryHostAndLaunchesNoMore) {
    test::NativeHostFolder hosts;
    hosts.install("com.example.stubborn", "ignoreterm");
    Connection running(hosts, "com.example.stubborn");
    ASSERT_TRUE(running.waitStarted());
    ASSERT_TRUE(test::waitUntil([&] { return hosts.hostPid() != 0; }));
    const auto pid = hosts.hostPid();

    ApplicationExitReset reset;
    NativeMessagingWorker::terminateAllForApplicationExit();
    // Killed at once: the grace period a closed session gives would need the main loop's timer.
    EXPECT_TRUE(holdsWithoutTheMainLoop([&] { return !processAlive(pid); }));
    ASSERT_TRUE(running.waitEnded());

    Connection late(hosts, "com.example.stubborn");
    ASSERT_TRUE(test::waitUntil([&] { return late.started.has_value(); }));
    ASSERT_TRUE(late.started->has_value());
    EXPECT_TRUE(isCancelled(**late.started));
}

TEST(NativeMessagingProcess, ProcessesAHostStartedEndWithItsSession) {
    struct Case {
        const char* label;
        const char* mode;
        std::function<void(Connection&)> end;
        // Killed before the call returns, without waiting for the grace period's timer.
        bool atOnce;
    };
    const Case cases[] = {
        {"the session is closed", "forkchild", [](Connection& connection) { connection.session->close(); }, false},
        {"the browser quits", "forkchild", [](Connection&) { NativeMessagingWorker::terminateAllForApplicationExit(); }, true},
        {"the browser quits while the host is asked to end", "forkchild",
         [](Connection& connection) {
             connection.session->close();
             NativeMessagingWorker::terminateAllForApplicationExit();
         },
         true},
        {"the host exits on its own", "forkchildthenexit", [](Connection&) {}, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.label);
        ApplicationExitReset reset;
        test::NativeHostFolder hosts;
        hosts.install("com.example.parent", item.mode);
        Connection connection(hosts, "com.example.parent");
        ASSERT_TRUE(connection.waitStarted());
        ASSERT_FALSE(connection.sendAndWait("start").has_value());
        ASSERT_TRUE(connection.waitMessages(1));
        const int host = hosts.hostPid();
        const int child = hosts.childPid();
        ASSERT_NE(host, 0);
        ASSERT_NE(child, 0);

        item.end(connection);
        // The child ignores SIGTERM: only the group's SIGKILL, at once or after the grace period, stops it.
        const auto groupEnded = [&] { return !processAlive(host) && !processAlive(child); };
        EXPECT_TRUE(item.atOnce ? holdsWithoutTheMainLoop(groupEnded) : test::waitUntil(groupEnded))
            << "host " << processAlive(host) << ", child " << processAlive(child);
        EXPECT_TRUE(connection.waitEnded());
        EXPECT_TRUE(test::waitUntil([&] { return ::kill(host, 0) != 0; })) << "the host was left a zombie";
        if (processAlive(child)) ::kill(child, SIGKILL);
    }
}

}  // namespace
}  // namespace quenmar
