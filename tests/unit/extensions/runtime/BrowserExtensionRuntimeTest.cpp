/*
 * Exercises the extension runtime with a fake runner in place of the web views and a real echo
 * program as native host. The runtime owns the runner, so both sides meet in a shared log: tests
 * put results and errors into it beforehand and read the recorded calls afterwards. Loading goes
 * through the runner's start and unloading through its stop, and native sessions hang on the
 * loaded context. The order of calls in the log is part of what is checked, including calls that
 * must not happen.
 */
#include "extensions/runtime/BrowserExtensionRuntime.h"

#include <gtest/gtest.h>

#include <map>

#include "NativeHostFixture.h"
#include "extensions/ExtensionFailure.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

// The web-view side, as the runtime drives it: what it was told, and what it answers.
struct FakeRunner : ExtensionContextRunner {
    // The log is shared and not a plain member because the runner is handed over to the runtime;
    // the test keeps its own pointer for scripting and reading it.
    struct Log {
        std::vector<std::string> calls;
        // A record without an entry succeeds, so tests set results only for the failures they
        // need. The same holds for stopResults.
        std::map<std::string, Status> startResults;
        std::map<std::string, Status> stopResults;
        std::map<std::string, std::vector<std::string>> errors;
        // Empty means there is no current tab, which is a different case from an ordinary tab.
        std::optional<bool> currentTabIsPrivate;
        Status optionsResult = success();
        std::map<std::string, ExtensionContextState> grants;  // what the runner says a context holds
    };
    explicit FakeRunner(std::shared_ptr<Log> log) : log(std::move(log)) {}
    void record(const std::string& call) { log->calls.push_back(call); }

    Status start(const ExtensionContextConfiguration& configuration) override {
        // Recorded before the result is looked up, so a refused start shows in the log as well.
        // Tests rely on this to tell a refusal by the runner from one made earlier by the runtime.
        record("start " + configuration.recordId);
        auto it = log->startResults.find(configuration.recordId);
        return it == log->startResults.end() ? success() : it->second;
    }
    Status stop(const std::string& recordId) override {
        record("stop " + recordId);
        auto it = log->stopResults.find(recordId);
        return it == log->stopResults.end() ? success() : it->second;
    }
    std::vector<std::string> errors(const std::string& recordId) const override {
        auto it = log->errors.find(recordId);
        return it == log->errors.end() ? std::vector<std::string>() : it->second;
    }
    void setAccessToPrivateData(const std::string& recordId, bool allowed) override {
        record("private " + recordId + (allowed ? " on" : " off"));
    }
    void closeExtensionPages(const std::string& recordId) override { record("close pages " + recordId); }
    void removeData(const std::string& uniqueIdentifier) override { record("remove data " + uniqueIdentifier); }
    Status openOptionsWindow(const std::string& recordId, const std::string& url) override {
        record("options " + recordId + " " + url);
        return log->optionsResult;
    }
    std::optional<bool> currentTabIsPrivate() const override { return log->currentTabIsPrivate; }
    void performAction(const std::string& recordId) override { record("action " + recordId); }
    bool describeGrants(const std::string& recordId, ExtensionContextState& state) const override {
        // Returning false leaves the state untouched, so the grants from the configuration stand.
        // Returning true replaces both sets of grants together.
        auto it = log->grants.find(recordId);
        if (it == log->grants.end()) return false;
        state.grantedPermissions = it->second.grantedPermissions;
        state.grantedMatchPatterns = it->second.grantedMatchPatterns;
        return true;
    }
    const void* controller() const override { return this; }

    std::shared_ptr<Log> log;
};

// Every loaded extension may use native messaging, as the test extension; the test extensions are
// named after their records.
struct AllowingOwner : NativeMessagingOwner {
    Result<NativeMessagingIdentity> nativeMessagingStoreIdentifier(const ExtensionContext& context) override {
        // The record is taken from the display name, so a test that opens native ports must use a
        // manifest whose name is the record id, as configurationFor supplies by default. Otherwise
        // unloading by record would not find the sessions.
        return NativeMessagingIdentity{context.displayName(), test::kExtensionID};
    }
};

// Acknowledges each message at once and drops the disconnect error, since these tests ask whether
// a session ended and not why.
struct EchoPort : ExtensionMessagePort {
    std::optional<std::string> applicationIdentifier() const override { return "com.example.echo"; }
    bool isDisconnected() const override { return disconnected; }
    void setMessageHandler(MessageHandler handler) override { onMessage = std::move(handler); }
    void setDisconnectHandler(DisconnectHandler handler) override { onDisconnect = std::move(handler); }
    void sendMessage(const nlohmann::json& message, std::function<void(std::optional<Error>)> completion) override {
        received.push_back(message);
        completion(std::nullopt);
    }
    void disconnect(std::optional<Error>) override { disconnected = true; }

    bool disconnected = false;
    MessageHandler onMessage;
    DisconnectHandler onDisconnect;
    std::vector<nlohmann::json> received;
};

const std::string kFirst = "11111111-1111-1111-1111-111111111111";
const std::string kSecond = "22222222-2222-2222-2222-222222222222";

// A null manifest gets a default one named after the record. The base URL ends in a slash, so an
// options page path can be appended to it directly.
ExtensionContextConfiguration configurationFor(const std::string& recordId, nlohmann::json manifest = nullptr) {
    if (manifest.is_null()) manifest = {{"name", recordId}, {"version", "1.2"}};
    ExtensionContextConfiguration configuration;
    configuration.recordId = recordId;
    configuration.uniqueIdentifier = "unique-" + recordId;
    configuration.baseURL = "webkit-extension://" + recordId + "/";
    configuration.manifest = std::move(manifest);
    configuration.grantedPermissions = {"storage", "nativeMessaging"};
    configuration.grantedMatchPatterns = {"https://example.com/*"};
    return configuration;
}

class ExtensionRuntime : public ::testing::Test {
protected:
    ExtensionRuntime() {
        hosts.install("com.example.echo", "echo");
        BrowserExtensionRuntime::Options options;
        options.nativeMessagingSearchDirectories = hosts.folders();
        // The option is a factory that yields the approval function. The answer is given before
        // the call returns, so the function handed back has nothing left to do.
        options.approveNativeMessaging = [] {
            return NativeMessagingApproval([](const NativeMessagingApprovalRequest&, std::function<void(bool)> answer) {
                answer(true);
                return std::function<void()>([] {});
            });
        };
        options.nativeMessagingOwner = std::make_shared<AllowingOwner>();
        // The session count is read when the hook runs, not when it is set up, so the logged text
        // shows whether sessions were still open at that moment. The runtime is created after this
        // lambda, which is fine as it is called later.
        options.terminateHostProcesses = [this] {
            log->calls.push_back("terminate hosts with " + std::to_string(runtime->nativeSessionCount()) + " sessions");
        };
        runtime = std::make_unique<BrowserExtensionRuntime>(std::make_unique<FakeRunner>(log), std::move(options));
    }

    // A native port of the extension that has exchanged a message with its host.
    std::shared_ptr<EchoPort> connectedPort(const std::string& recordId) {
        // Waiting for the echo matters: when this returns, consent, host start and the first
        // exchange are over, so a later disconnect cannot be a failed connection.
        auto port = std::make_shared<EchoPort>();
        std::optional<std::optional<Error>> accepted;
        runtime->connectNative(recordId, port, [&](std::optional<Error> error) { accepted = std::move(error); });
        EXPECT_TRUE(accepted.has_value() && !accepted->has_value());
        // The ping is posted right after acceptance, when the host may not be running yet; the
        // session holds it until then.
        if (port->onMessage) port->onMessage({{"ping", recordId}}, std::nullopt);
        EXPECT_TRUE(test::waitUntil([&] { return !port->received.empty(); }));
        return port;
    }

    test::NativeHostFolder hosts;
    std::shared_ptr<FakeRunner::Log> log = std::make_shared<FakeRunner::Log>();
    // Declared last, so it is destroyed before the log and the host folder that its runner and
    // sessions use.
    std::unique_ptr<BrowserExtensionRuntime> runtime;
};

TEST_F(ExtensionRuntime, KeepsOnlyTheContextsItsRunnerStarted) {
    // Scripted before the load because the fake reads the result during start.
    log->startResults.insert_or_assign(kSecond, failure("The package could not be opened."));
    ASSERT_TRUE(runtime->load(configurationFor(kFirst)));
    const auto refused = runtime->load(configurationFor(kSecond));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The package could not be opened.");
    // A second load of a loaded context is refused before anything starts again.
    EXPECT_FALSE(runtime->load(configurationFor(kFirst)));

    EXPECT_TRUE(runtime->hasContext(kFirst));
    EXPECT_FALSE(runtime->hasContext(kSecond));
    EXPECT_FALSE(runtime->context(kSecond).has_value());
    // Three loads but two starts: the repeated load of the first record was turned down without
    // asking the runner. The failed one was asked and left no context behind.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"start " + kFirst, "start " + kSecond}));
}

TEST_F(ExtensionRuntime, ContextStateComesFromTheConfigurationAndTheRunnersErrors) {
    struct Case {
        const char* name;
        nlohmann::json manifest;
        std::optional<std::string> optionsPage;
        std::string version;
    };
    // Values of the wrong type count as absent: a numeric version gives an empty string, and an
    // options_ui that is not an object or an options_page that is not a string gives no page.
    // Loading still succeeds with such a manifest.
    const std::vector<Case> cases = {
        {"options_ui", {{"version", "2.0"}, {"options_ui", {{"page", "ui.html"}}}}, "ui.html", "2.0"},
        {"options_page", {{"version", "2.0"}, {"options_page", "page.html"}}, "page.html", "2.0"},
        {"both: options_ui wins", {{"options_ui", {{"page", "ui.html"}}}, {"options_page", "page.html"}}, "ui.html", ""},
        {"none", {{"version", "3"}}, std::nullopt, "3"},
        {"malformed fields", {{"version", 3}, {"options_ui", "ui.html"}, {"options_page", 7}}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runtime->load(configurationFor(kFirst, c.manifest)));
        // Set after the load, so the state has to fetch the runner's errors when it is asked for
        // and not keep those from the start.
        log->errors[kFirst] = {"Background page failed: boom"};
        const auto state = runtime->context(kFirst);
        ASSERT_TRUE(state.has_value());
        EXPECT_TRUE(state->isLoaded);
        EXPECT_EQ(state->version, c.version);
        EXPECT_EQ(state->manifest, c.manifest);
        EXPECT_EQ(state->errors, (std::vector<std::string>{"Background page failed: boom"}));
        const auto expectedURL = c.optionsPage ? std::optional("webkit-extension://" + kFirst + "/" + *c.optionsPage) : std::nullopt;
        EXPECT_EQ(state->optionsPageURL, expectedURL);
        EXPECT_EQ(state->grantedPermissions.count("nativeMessaging"), 1u);
        EXPECT_EQ(state->grantedMatchPatterns.count("https://example.com/*"), 1u);
        EXPECT_TRUE(runtime->isPermissionGranted(kFirst, "storage"));
        EXPECT_FALSE(runtime->isPermissionGranted(kFirst, "tabs"));
        // Each case reuses the same record, so it has to be unloaded before the next load, which
        // would be refused otherwise.
        ASSERT_TRUE(runtime->unload(kFirst));
        EXPECT_FALSE(runtime->isPermissionGranted(kFirst, "storage"));
    }
}

// What the user granted or took back while the extension ran, with each grant's expiry, is the state's.
TEST_F(ExtensionRuntime, ContextStateGrantsComeFromTheRunnerWhenItKeepsThem) {
    ASSERT_TRUE(runtime->load(configurationFor(kFirst)));
    const auto inOneHour = std::chrono::system_clock::now() + std::chrono::hours(1);
    // Creating this entry is what makes the fake report grants of its own, so the state stops
    // using the configuration's.
    auto& held = log->grants[kFirst];
    held.grantedPermissions = {{"storage", Date::max()}};
    held.grantedMatchPatterns = {{"http://127.0.0.1/*", inOneHour}};
    const auto state = runtime->context(kFirst);
    ASSERT_TRUE(state.has_value());
    // The configuration also granted nativeMessaging, which the runner's set lacks. Equality
    // therefore shows that the runner's grants replace the configured ones and are not merged with
    // them.
    EXPECT_EQ(state->grantedPermissions, held.grantedPermissions);
    EXPECT_EQ(state->grantedMatchPatterns, held.grantedMatchPatterns);
}

TEST_F(ExtensionRuntime, FailedUnloadKeepsTheContextAndItsNativeSessions) {
    ASSERT_TRUE(runtime->load(configurationFor(kFirst)));
    ASSERT_TRUE(runtime->load(configurationFor(kSecond)));
    auto first = connectedPort(kFirst);
    auto second = connectedPort(kSecond);
    ASSERT_EQ(runtime->nativeSessionCount(), 2u);

    // The runner's stop has to come before any session is closed. If the sessions went first, a
    // failed stop would leave a running extension cut off from its hosts.
    log->stopResults.insert_or_assign(kFirst, failure("The background page would not stop."));
    const auto failed = runtime->unload(kFirst);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "The background page would not stop.");
    EXPECT_TRUE(runtime->hasContext(kFirst));
    EXPECT_EQ(runtime->nativeSessionCount(), 2u);
    EXPECT_FALSE(first->disconnected);

    // Once it stops, only that extension's sessions end, and it can no longer reach native hosts.
    log->stopResults.erase(kFirst);
    ASSERT_TRUE(runtime->unload(kFirst));
    EXPECT_FALSE(runtime->hasContext(kFirst));
    EXPECT_TRUE(test::waitUntil([&] { return first->disconnected; }));
    EXPECT_EQ(runtime->nativeSessionCount(), 1u);
    EXPECT_FALSE(second->disconnected);

    std::optional<Result<nlohmann::json>> reply;
    // The callback has run by the time the call returns, so the refusal comes from the missing
    // context and no host or consent is involved.
    runtime->sendNativeMessage(kFirst, {{"hello", 1}}, "com.example.echo", [&](Result<nlohmann::json> value) { reply = std::move(value); });
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->ok());
    EXPECT_TRUE(isExtensionFailure(reply->error(), ExtensionFailureCode::unavailablePage));
    // Unloading what is not loaded asks the runner nothing.
    log->calls.clear();
    EXPECT_TRUE(runtime->unload(kFirst));
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(ExtensionRuntime, TheToolbarActionIsRefusedOnlyOnPrivateTabsWithoutAccess) {
    struct Case {
        const char* name;
        std::optional<bool> currentTabIsPrivate;
        bool privateAccess;
        std::optional<ExtensionFailureCode> failure;
    };
    // Private access matters only when the current tab is known to be private; with no current
    // tab, the action goes ahead.
    const std::vector<Case> cases = {
        {"no current tab", std::nullopt, false, std::nullopt},
        {"ordinary tab", false, false, std::nullopt},
        {"private tab without access", true, false, ExtensionFailureCode::privateAccessDenied},
        {"private tab with access", true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = configurationFor(kFirst);
        configuration.hasAccessToPrivateData = c.privateAccess;
        ASSERT_TRUE(runtime->load(configuration));
        log->currentTabIsPrivate = c.currentTabIsPrivate;
        // Drops the start entry of this case, so the log then shows just what the action caused.
        log->calls.clear();
        const auto done = runtime->performAction(kFirst);
        if (c.failure) {
            ASSERT_FALSE(done);
            EXPECT_TRUE(isExtensionFailure(done.error(), *c.failure)) << done.error().message;
            EXPECT_EQ(done.error().message, "Allow this extension in Private Tabs before opening it on a private tab.");
            // A refused action must not reach the runner, so the check comes before the call and
            // not after it.
            EXPECT_TRUE(log->calls.empty());
        } else {
            EXPECT_TRUE(done) << done.error().message;
            EXPECT_EQ(log->calls, (std::vector<std::string>{"action " + kFirst}));
        }
        ASSERT_TRUE(runtime->unload(kFirst));
    }
}

TEST_F(ExtensionRuntime, PrivateAccessGrantedLaterOpensTheActionOnPrivateTabs) {
    ASSERT_TRUE(runtime->load(configurationFor(kFirst)));
    log->currentTabIsPrivate = true;
    // Refused first, because the default configuration has no private access. The same call
    // succeeds below with nothing changed but that setting.
    EXPECT_FALSE(runtime->performAction(kFirst));
    runtime->setAccessToPrivateData(kFirst, true);
    // Setting what is already set tells the runner nothing.
    runtime->setAccessToPrivateData(kFirst, true);
    EXPECT_TRUE(runtime->performAction(kFirst));
    // Five runtime calls after the load setup would be misleading to count here: what matters is
    // that the refused action and the repeated setting left no entry between these three.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"start " + kFirst, "private " + kFirst + " on", "action " + kFirst}));
}

TEST_F(ExtensionRuntime, OptionsPageAndActionNeedALoadedExtensionWithThatPage) {
    ASSERT_TRUE(runtime->load(configurationFor(kFirst)));
    ASSERT_TRUE(runtime->load(configurationFor(kSecond, {{"options_page", "options.html"}})));
    log->calls.clear();
    // The three calls run in order before the loop starts. The first extension is loaded but its
    // manifest names no options page, and it gets the same failure as one that is not loaded.
    for (const auto& refused : {runtime->openOptionsPage(kFirst), runtime->openOptionsPage("not-loaded"), runtime->performAction("not-loaded")}) {
        ASSERT_FALSE(refused);
        EXPECT_TRUE(isExtensionFailure(refused.error(), ExtensionFailureCode::unavailablePage));
        EXPECT_EQ(refused.error().message, "Enable this extension before opening its controls.");
    }
    EXPECT_TRUE(log->calls.empty());

    EXPECT_TRUE(runtime->openOptionsPage(kSecond));
    // From here the runner itself fails, and its result has to be handed back to the caller
    // although the runtime's own checks passed.
    log->optionsResult = extensionFailure(ExtensionFailureCode::unavailablePage, "Enable this extension before opening its controls.");
    EXPECT_FALSE(runtime->openOptionsPage(kSecond));
    const auto url = "webkit-extension://" + kSecond + "/options.html";
    // Both attempts appear, as the fake logs the call before it returns the scripted result.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"options " + kSecond + " " + url, "options " + kSecond + " " + url}));
}

TEST_F(ExtensionRuntime, CompatibilityNotesAreKeptPerExtensionUntilForgotten) {
    // The result says whether the note is new, so a caller can act on it once per extension. No
    // extension is loaded in this test, so notes do not depend on a context.
    EXPECT_TRUE(runtime->recordCompatibilityNote(kFirst, "tabPresentation"));
    EXPECT_FALSE(runtime->recordCompatibilityNote(kFirst, "tabPresentation"));
    EXPECT_TRUE(runtime->recordCompatibilityNote(kFirst, "privateExtensionTabs"));
    EXPECT_TRUE(runtime->recordCompatibilityNote(kSecond, "tabPresentation"));
    EXPECT_EQ(runtime->compatibilityNotes(kFirst), (std::set<std::string>{"privateExtensionTabs", "tabPresentation"}));
    runtime->forgetCompatibilityNotes(kFirst);
    EXPECT_TRUE(runtime->compatibilityNotes(kFirst).empty());
    // The same note was recorded for both extensions, so forgetting it for one must leave the
    // other's copy in place.
    EXPECT_EQ(runtime->compatibilityNotes(kSecond), (std::set<std::string>{"tabPresentation"}));
}

TEST_F(ExtensionRuntime, QuittingEndsHostProcessesBeforeClosingTheSessions) {
    ASSERT_TRUE(runtime->load(configurationFor(kFirst)));
    auto port = connectedPort(kFirst);
    ASSERT_EQ(runtime->nativeSessionCount(), 1u);
    log->calls.clear();

    runtime->applicationWillTerminate();
    // The logged count of 1 proves the order: the hook ran while the session was still open, and
    // the count reaches 0 only afterwards. No stop entry appears, so the runner was not asked to
    // stop anything.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"terminate hosts with 1 sessions"}));
    EXPECT_EQ(runtime->nativeSessionCount(), 0u);
    EXPECT_TRUE(test::waitUntil([&] { return port->disconnected; }));
    // The extensions themselves keep running until the process ends.
    EXPECT_TRUE(runtime->hasContext(kFirst));
}

TEST_F(ExtensionRuntime, DestroyingTheRuntimeClosesItsNativeSessions) {
    ASSERT_TRUE(runtime->load(configurationFor(kFirst)));
    auto port = connectedPort(kFirst);
    // The port is held by the test and outlives the runtime, so it can still be checked for the
    // disconnect that the runtime's destruction has to cause.
    runtime.reset();
    EXPECT_TRUE(test::waitUntil([&] { return port->disconnected; }));
}

}  // namespace
}  // namespace quenmar
