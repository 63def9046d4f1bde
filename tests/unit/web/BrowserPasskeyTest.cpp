/*
 * Checks who may be asked for passkey access and when the login prompt offers it. A fake client
 * stands in for the system: it stores the completion, and a test calls it later to give the
 * answer. A fake window does the same for the sheet's answer. The prompt looks at the window and
 * the authorization's status, shows a sheet, and on acceptance either starts the system request or
 * opens the settings. The shared authorization is used where passkeys are expected to be
 * unavailable.
 */
#include <gtest/gtest.h>

#include "web/BrowserPasskeyAuthorization.h"
#include "web/BrowserPasskeyLoginPrompt.h"

namespace quenmar {
namespace {
using PasskeyStatus = BrowserPasskeyAuthorization::Status;
using PasskeyState = BrowserPasskeyAuthorizationClient::State;

// Holds only pointers into the fixture, because the authorization owns the client it gets from the
// factory. The test can thus change the state, count requests and answer through the fixture,
// whichever client instance was asked.
class FakeClient : public BrowserPasskeyAuthorizationClient {
public:
    PasskeyState* state_;
    int* requests_;
    std::function<void(Result)>* pending_;
    FakeClient(PasskeyState* state, int* requests, std::function<void(Result)>* pending) : state_(state), requests_(requests), pending_(pending) {}
    PasskeyState state() const override { return *state_; }
    void requestAuthorization(std::function<void(Result)> completion) override {
        ++*requests_;
        *pending_ = std::move(completion);
    }
};

// The factory captures this and hands out addresses of the members, so a fixture must stay where
// it was built. The members the client points to come before the authorization and so outlive it.
struct Fixture {
    PasskeyState state = PasskeyState::notDetermined;
    int requests = 0;
    std::function<void(PasskeyStatus)> pending;
    BrowserPasskeyAuthorization authorization{[] { return true; }, [] { return true; },
                                              [this] { return std::make_unique<FakeClient>(&state, &requests, &pending); }};
};

TEST(BrowserPasskeyAuthorization, UnavailableWithoutSupportOrInApps) {
    EXPECT_EQ(BrowserPasskeyAuthorization::shared().status(false), PasskeyStatus::unavailable);
    // Starts with a value that cannot be the right answer, so the check also proves that the
    // callback ran before requestAuthorization returned.
    PasskeyStatus answered = PasskeyStatus::authorized;
    BrowserPasskeyAuthorization::shared().requestAuthorization(false, [&](PasskeyStatus status) { answered = status; });
    EXPECT_EQ(answered, PasskeyStatus::unavailable);
    Fixture fixture;
    // Support is reported as present here, so the true argument alone makes the status
    // unavailable.
    EXPECT_EQ(fixture.authorization.status(true), PasskeyStatus::unavailable);
}

// The second call comes while the first is unanswered and must join it. Each waiter pushes its own
// number, negative if refused, so {1, 2} proves both the answer and the order of the calls.
TEST(BrowserPasskeyAuthorization, OneSystemRequestServesEveryWaiter) {
    Fixture fixture;
    std::vector<int> order;
    fixture.authorization.requestAuthorization(false, [&](PasskeyStatus status) { order.push_back(status == PasskeyStatus::authorized ? 1 : -1); });
    fixture.authorization.requestAuthorization(false, [&](PasskeyStatus status) { order.push_back(status == PasskeyStatus::authorized ? 2 : -2); });
    EXPECT_EQ(fixture.requests, 1);
    EXPECT_TRUE(fixture.authorization.isRequesting());
    fixture.pending(PasskeyStatus::authorized);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(fixture.authorization.isRequesting());
    // The system still says "not determined": the answer of this run is kept.
    EXPECT_EQ(fixture.authorization.status(false), PasskeyStatus::authorized);
}

class FakeWindow : public PasskeyPromptWindow {
public:
    bool visible = true, key = true, sheet = false;
    int sheetsShown = 0, sheetsEnded = 0;
    std::string shownTitle;
    std::function<void(bool)> answer;
    bool isVisible() const override { return visible; }
    bool isKey() const override { return key; }
    bool hasAttachedSheet() const override { return sheet; }
    std::function<void()> showSheet(const std::string& title, const std::string&, const std::string&, const std::string&,
                                    std::function<void(bool)> done) override {
        ++sheetsShown;
        shownTitle = title;
        answer = done;
        // Ending the sheet reports false through the same callback as a click on the refusing
        // button. The prompt must therefore tell its own withdrawal from a real refusal, or
        // dismiss() would use up the offer. The closure keeps a bare pointer, so the window must
        // outlive it.
        return [this] {
            ++sheetsEnded;
            if (answer) answer(false);
        };
    }
};

TEST(BrowserPasskeyLoginPrompt, OffersOnceAndOnlyWhereItFits) {
    Fixture fixture;
    int settingsOpened = 0;
    BrowserPasskeyLoginPrompt prompt(fixture.authorization, [&] { ++settingsOpened; });
    auto window = std::make_shared<FakeWindow>();
    bool current = true;
    auto isCurrent = [&] { return current; };

    // Three obstacles, one at a time: a window that is not key, a sheet already attached, and true
    // as the second argument. None of them may use up the offer, which is why
    // shouldWatchForLogins() still holds afterwards.
    window->key = false;
    prompt.offerIfNeeded(window, false, isCurrent);
    window->key = true;
    window->sheet = true;
    prompt.offerIfNeeded(window, false, isCurrent);
    window->sheet = false;
    prompt.offerIfNeeded(window, true, isCurrent);
    EXPECT_EQ(window->sheetsShown, 0);

    EXPECT_TRUE(prompt.shouldWatchForLogins());
    prompt.offerIfNeeded(window, false, isCurrent);
    ASSERT_EQ(window->sheetsShown, 1);
    EXPECT_EQ(window->shownTitle, "Enable Passkeys for Website Sign-In?");
    EXPECT_FALSE(prompt.shouldWatchForLogins());

    // Switching tabs withdraws the offer; a later form may offer again.
    prompt.dismiss(window.get());
    EXPECT_EQ(window->sheetsEnded, 1);
    EXPECT_FALSE(prompt.hasOffered());
    prompt.offerIfNeeded(window, false, isCurrent);
    EXPECT_EQ(window->sheetsShown, 2);

    // Accepting after the tab changed does not start the request.
    current = false;
    window->answer(true);
    EXPECT_EQ(fixture.requests, 0);
    // After an answer no offer comes again in this run.
    current = true;
    prompt.offerIfNeeded(window, false, isCurrent);
    EXPECT_EQ(window->sheetsShown, 2);
}

TEST(BrowserPasskeyLoginPrompt, AcceptingAsksTheSystemOrOpensSettings) {
    Fixture fixture;
    int settingsOpened = 0;
    {
        // This prompt is gone before the system answers. The request belongs to the authorization
        // in the fixture, which lives on and takes the answer.
        BrowserPasskeyLoginPrompt prompt(fixture.authorization, [&] { ++settingsOpened; });
        auto window = std::make_shared<FakeWindow>();
        prompt.offerIfNeeded(window, false, [] { return true; });
        window->answer(true);
        EXPECT_EQ(fixture.requests, 1);
    }
    fixture.pending(PasskeyStatus::denied);
    fixture.state = PasskeyState::denied;
    // Whether an offer was made is kept per prompt, so a new one can offer again. With access
    // denied, another system request is no use: the sheet has a different title and accepting it
    // opens the settings.
    BrowserPasskeyLoginPrompt prompt(fixture.authorization, [&] { ++settingsOpened; });
    auto window = std::make_shared<FakeWindow>();
    prompt.offerIfNeeded(window, false, [] { return true; });
    EXPECT_EQ(window->shownTitle, "Allow Passkeys in System Settings");
    window->answer(true);
    EXPECT_EQ(settingsOpened, 1);
}

// An unavailable status rules out both watching for logins and offering, even in a window that
// would otherwise fit.
TEST(BrowserPasskeyLoginPrompt, NoOfferOnThisSystem) {
    auto window = std::make_shared<FakeWindow>();
    BrowserPasskeyLoginPrompt prompt(BrowserPasskeyAuthorization::shared(), [] {});
    EXPECT_FALSE(prompt.shouldWatchForLogins());
    prompt.offerIfNeeded(window, false, [] { return true; });
    EXPECT_EQ(window->sheetsShown, 0);
}

}  // namespace
}  // namespace quenmar
