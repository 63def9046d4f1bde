/*
 * Checks the geometry, the input parsing and the command routing behind a popup placed at a
 * password field. The first tests feed JSON and numbers to free functions and compare the results,
 * where input that cannot be used gives no value instead of an error. The last test sends messages
 * through the bridge to a recording delegate, and tells from its counters and replies which path
 * each message took.
 */
#include "extensions/engine/PasswordFieldAnchor.h"

#include <gtest/gtest.h>

#include <limits>

#include "extensions/engine/InternalBridge.h"

namespace quenmar {
namespace {

using nlohmann::json;

// The default viewport equals the 1000 by 500 view used in the test, so cases that leave it out
// are not scaled.
json answer(double x, double y, double width, double height, double viewportWidth = 1000, double viewportHeight = 500) {
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"viewportWidth", viewportWidth}, {"viewportHeight", viewportHeight}};
}

TEST(PasswordFieldAnchor, ScalesToTheViewAndClipsToIt) {
    struct Case {
        std::string name;
        json answer;
        std::optional<PasswordAnchorRect> expected;
    };
    // Page coordinates are multiplied by view size over viewport size, then cut to the view. A 500
    // by 250 viewport gives a factor of 2, so x 10 becomes 20 and width 300 becomes 600. A field
    // at x -50 with width 100 ends at 50, so 50 remain; one at y 480 with height 40 would end at
    // 520, so 20 remain. A number sent as text is not converted.
    const std::vector<Case> cases = {
        {"same size", answer(10, 20, 300, 30), PasswordAnchorRect{10, 20, 300, 30}},
        {"view twice the viewport", answer(10, 20, 300, 30, 500, 250), PasswordAnchorRect{20, 40, 600, 60}},
        {"partly left of the view", answer(-50, 20, 100, 30), PasswordAnchorRect{0, 20, 50, 30}},
        {"partly below the view", answer(10, 480, 100, 40), PasswordAnchorRect{10, 480, 100, 20}},
        {"wholly outside", answer(1200, 20, 100, 30), std::nullopt},
        {"no width", answer(10, 20, 0, 30), std::nullopt},
        {"no viewport", answer(10, 20, 100, 30, 0, 500), std::nullopt},
        {"not finite", answer(std::numeric_limits<double>::infinity(), 20, 100, 30), std::nullopt},
        {"a key missing", json{{"x", 1}, {"y", 1}, {"width", 1}, {"height", 1}, {"viewportWidth", 1}}, std::nullopt},
        {"a text", json{{"x", "1"}, {"y", 1}, {"width", 1}, {"height", 1}, {"viewportWidth", 1}, {"viewportHeight", 1}}, std::nullopt},
        {"nothing", json(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passwordFieldAnchor(c.answer, 1000, 500), c.expected);
    }
}

TEST(PasswordFieldAnchor, PairingSourceNeedsAFrameAndAUuid) {
    const std::string token = "8C4E1C1A-6B9B-4C8B-9C49-2F4A8E2B7D10";
    struct Case {
        json value;
        std::optional<PasswordPairingSource> expected;
    };
    // The frame must be a whole number of zero or more and the token must have the form of a UUID.
    // Further keys are ignored, but an array with the right values in order is refused.
    const std::vector<Case> cases = {
        {{{"frameId", 0}, {"token", token}}, PasswordPairingSource{0, token}},
        {{{"frameId", 7}, {"token", token}, {"other", 1}}, PasswordPairingSource{7, token}},
        {{{"frameId", -1}, {"token", token}}, std::nullopt},
        {{{"frameId", 1.5}, {"token", token}}, std::nullopt},
        {{{"frameId", 0}, {"token", "not a uuid"}}, std::nullopt},
        {{{"token", token}}, std::nullopt},
        {json::array({0, token}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(passwordPairingSource(c.value), c.expected);
    }
}

TEST(PasswordFieldAnchor, PanelSizeLimits) {
    // The result is held to 800 by 600 and also to the last two arguments, whichever is smaller,
    // as the next case shows with 700 by 400.
    EXPECT_EQ(passwordPanelSize(1000, 900, 0, 0, 2000, 2000), std::make_pair(800, 600));
    EXPECT_EQ(passwordPanelSize(1000, 900, 0, 0, 700, 400), std::make_pair(700, 400));
    // Zeros in the first pair let the second pair decide, and the width of 10 is then raised to
    // the minimum of 50.
    EXPECT_EQ(passwordPanelSize(0, 0, 10, 200, 2000, 2000), std::make_pair(50, 200));
    EXPECT_EQ(passwordPanelSize(20, 30, 0, 0, 2000, 2000), std::make_pair(50, 50));
    // Width and height are settled separately: the width is not a number and comes from the second
    // pair, while the height of 300 is kept.
    EXPECT_EQ(passwordPanelSize(std::numeric_limits<double>::quiet_NaN(), 300, 400, 0, 2000, 2000), std::make_pair(400, 300));
}

// The bridge's password commands, for the shipped password manager and for any other extension.
class PasswordBridgeDelegate final : public InternalBridge::Delegate {
public:
    bool isLoaded(const std::string&) const override { return true; }
    std::optional<json> manifest(const std::string&) const override { return json::object(); }
    bool isGranted(const std::string&, const std::string&) const override { return true; }
    bool recordNote(const std::string&, const std::string&) override { return true; }
    std::optional<json> managementInfo(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> storeIdentifier(const std::string&) const override { return std::nullopt; }
    bool isPopupVisible(const std::string&) const override { return false; }
    // Counts the ordinary toolbar route, so a test can tell it apart from the password popup
    // below.
    Status openPopup(const std::string&) override {
        ++toolbarPopups;
        return success();
    }
    bool isBundledPasswords(const std::string& id) const override { return id == "PASSWORDS"; }
    // Stores the pairing even when it is empty, so the list has one entry per request and shows a
    // dropped source as an empty one.
    void openPasswordPopup(const std::string&, std::optional<PasswordPairingSource> pairing, ExtensionApiReply reply) override {
        pairings.push_back(pairing);
        reply(json());
    }
    // The two focus commands share this method. The different replies, an object for preparing and
    // true for restoring, let the test see which flag the bridge passed.
    json passwordFocus(const std::string&, bool prepare) override { return prepare ? json{{"frameId", 0}} : json(true); }
    void callHostApi(const ExtensionCaller&, const std::string&, const json&, ExtensionApiReply reply) override { reply(json()); }
    void sendNativeMessage(const ExtensionCaller&, const json&, std::optional<std::string>, ExtensionApiReply reply) override { reply(json()); }
    // Runs the work at once and ignores the delay, so the test needs no event loop.
    void after(double, std::function<void()> work) override { work(); }

    int toolbarPopups = 0;
    std::vector<std::optional<PasswordPairingSource>> pairings;
};

TEST(PasswordFieldAnchor, BridgeRoutesPasswordCommandsOfTheShippedManagerOnly) {
    PasswordBridgeDelegate delegate;
    InternalBridge bridge(delegate);
    // Relies on the reply arriving before handleMessage returns, which holds because the delegate
    // answers at once. A failure is turned into a text starting with "error: ", so it can never
    // equal an expected value by accident.
    const auto send = [&](const std::string& id, const json& message) {
        std::optional<Result<json>> answer;
        ExtensionCaller caller;
        caller.recordId = id;
        bridge.handleMessage(caller, message, std::string("quenmar-internal"), [&](Result<json> reply) { answer.emplace(std::move(reply)); });
        EXPECT_TRUE(answer.has_value());
        return answer->ok() ? **answer : json("error: " + answer->error().message);
    };
    const std::string token = "8C4E1C1A-6B9B-4C8B-9C49-2F4A8E2B7D10";
    EXPECT_EQ(send("PASSWORDS", {{"api", "action.openPopup"}, {"args", json::array()}, {"passwordsSource", {{"frameId", 2}, {"token", token}}}}), json());
    EXPECT_EQ(send("PASSWORDS", {{"api", "action.openPopup"}, {"args", json::array()}, {"passwordsSource", {{"frameId", -1}, {"token", token}}}}), json());
    ASSERT_EQ(delegate.pairings.size(), 2u);
    EXPECT_EQ(delegate.pairings[0], (PasswordPairingSource{2, token}));
    EXPECT_EQ(delegate.pairings[1], std::nullopt) << "a malformed source is dropped, the request still made";
    // The password manager's requests must not also open the toolbar popup.
    EXPECT_EQ(delegate.toolbarPopups, 0);
    // The same command from another extension takes the toolbar route.
    EXPECT_EQ(send("OTHER", {{"api", "action.openPopup"}, {"args", json::array()}}), json());
    EXPECT_EQ(delegate.toolbarPopups, 1);

    EXPECT_EQ(send("PASSWORDS", {{"api", "passwords.restorePopupFocus"}, {"args", json::array()}}), true);
    EXPECT_EQ(send("PASSWORDS", {{"api", "passwords.prepareFieldFocus"}, {"args", json::array()}}), (json{{"frameId", 0}}));
    // This command takes no arguments; one given makes the answer false, though the sender is the
    // right one.
    EXPECT_EQ(send("PASSWORDS", {{"api", "passwords.prepareFieldFocus"}, {"args", json::array({1})}}), false);
    // Another extension gets false, not an error, and never reaches the delegate's true.
    EXPECT_EQ(send("OTHER", {{"api", "passwords.restorePopupFocus"}, {"args", json::array()}}), false);
}

}  // namespace
}  // namespace quenmar
