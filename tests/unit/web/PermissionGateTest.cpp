/*
 * Drives the permission gate with scripted dialogs and settings held in memory. A request is
 * settled by the stored site policies and defaults first, and a dialog is shown for the features
 * still undecided. The answer comes back through a callback, which the fixture collects. Grants
 * belong to the current page, so a commit or a change of the top-level origin while a dialog is
 * open turns the answer into a denial.
 */
#include "web/PermissionGate.h"

#include <gtest/gtest.h>

#include "support/MemorySettingsStorage.h"

namespace quenmar {
namespace {

using Feature = BrowserPermissionFeature;
using Policy = BrowserPermissionPolicy;

class PermissionGateTest : public ::testing::Test {
protected:
    void SetUp() override { Dialogs::setShared(&dialogs); }
    // The shared pointer refers to a member of the fixture, so it must be cleared before the
    // fixture is destroyed.
    void TearDown() override { Dialogs::setShared(nullptr); }

    PermissionGate::Request request(std::vector<Feature> features, bool persistent = true) {
        // The first origin is the key under which policies are stored and the second is the
        // top-level one. The last flag is false for a request without a window.
        return {std::move(features), origin, origin, persistent, true};
    }
    void ask(const PermissionGate::Request& r) {
        // Clearing first lets a test compare the whole vector, which also proves that the callback
        // ran exactly once. The presented counter is not reset.
        decisions.clear();
        // The top-level origin is passed as a function, so a change made after the request is
        // still seen when the answer arrives.
        gate.request(r, [this] { return topLevel; }, [this] { ++presented; }, [this](bool grant) { decisions.push_back(grant); });
    }

    // Declared before the two members built from it. Both work on this one storage, so a policy
    // set through permissions takes effect in the gate.
    test::MemorySettingsStorage storage;
    BrowserPermissions permissions{storage};
    PermissionGate gate{BrowserPermissions(storage)};
    ScriptedDialogs dialogs;
    std::string origin = "https://a.test";
    std::optional<std::string> topLevel = origin;
    std::vector<bool> decisions;
    int presented = 0;
};

TEST_F(PermissionGateTest, StoredPoliciesDecideAndOnlyAskedFeaturesArePrompted) {
    permissions.setSitePolicy(Policy::deny, Feature::location, origin);
    ask(request({Feature::location}));
    EXPECT_EQ(decisions, std::vector<bool>{false});
    EXPECT_TRUE(dialogs.alerts().empty());

    // The camera is already settled, so the dialog title must name the microphone alone.
    permissions.setSitePolicy(Policy::allow, Feature::camera, origin);
    dialogs.answerAlert(1);  // Don't Allow
    dialogs.answerCheckbox(false);
    ask(request({Feature::camera, Feature::microphone}));
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].title, "Allow access to Microphone?");
    EXPECT_EQ(dialogs.alerts()[0].detail,
              "https://a.test is requesting access. You can change website permissions in Settings → Privacy.");
    EXPECT_EQ(decisions, std::vector<bool>{false});
    EXPECT_FALSE(permissions.sitePolicy(Feature::microphone, origin).has_value());

    // The unticked checkbox of the previous answer does not carry over, and this grant is stored
    // for the site.
    dialogs.answerAlert(0);  // Allow, remembered
    ask(request({Feature::camera, Feature::microphone}));
    EXPECT_EQ(decisions, std::vector<bool>{true});
    EXPECT_EQ(permissions.sitePolicy(Feature::microphone, origin), Policy::allow);
    // The camera was never prompted for, yet its grant is recorded like the others so that it can
    // be withdrawn later.
    EXPECT_EQ(gate.granted().at(Feature::camera).at(origin), Policy::allow);
}

TEST_F(PermissionGateTest, DefaultAllowGrantsWithoutPromptAndOriginsWithoutKeyAreDenied) {
    permissions.setDefaultPolicy(Policy::allow, Feature::camera);
    ask(request({Feature::camera}));
    EXPECT_EQ(decisions, std::vector<bool>{true});
    EXPECT_EQ(presented, 0);
    // Without an origin to use as key the request is denied, even though the default policy set
    // above allows the camera.
    PermissionGate::Request noKey{{Feature::camera}, std::nullopt, origin, true, true};
    ask(noKey);
    EXPECT_EQ(decisions, std::vector<bool>{false});
}

TEST_F(PermissionGateTest, PrivateRequestsAreNeitherRecordedNorRemembered) {
    dialogs.answerAlert(0);
    ask(request({Feature::camera}, false));
    EXPECT_EQ(decisions, std::vector<bool>{true});
    // A request that may not persist offers no checkbox, since there is nothing to remember.
    EXPECT_TRUE(dialogs.alerts()[0].checkboxTitle.empty());
    EXPECT_TRUE(permissions.loadState().value().sites.empty());
}

TEST_F(PermissionGateTest, AnswersAfterANavigationAreDenials) {
    // Deferred dialogs hold their answer until released, which opens the gap in which the page can
    // change.
    dialogs.setDeferred(true);
    dialogs.answerAlert(0);
    ask(request({Feature::camera}));
    gate.didCommit(origin);  // same origin, but a new page
    dialogs.releasePending();
    EXPECT_EQ(decisions, std::vector<bool>{false});

    dialogs.answerAlert(0);
    ask(request({Feature::camera}));
    // No commit is reported this time; the gate has to compare the top-level origin again when the
    // answer arrives.
    topLevel = "https://b.test";
    dialogs.releasePending();
    EXPECT_EQ(decisions, std::vector<bool>{false});

    PermissionGate::Request windowless{{Feature::camera}, origin, origin, true, false};
    // Dialogs are still deferred and none is released, so the denial must arrive at once.
    ask(windowless);
    EXPECT_EQ(decisions, std::vector<bool>{false});
}

TEST_F(PermissionGateTest, WithdrawingAOneTimeGrantStopsTheCapture) {
    dialogs.answerAlert(0);
    dialogs.answerCheckbox(false);  // a one-time grant, recorded as "ask"
    ask(request({Feature::camera}));
    ASSERT_EQ(decisions, std::vector<bool>{true});
    EXPECT_EQ(gate.granted().at(Feature::camera).at(origin), Policy::ask);

    // A one-time grant leaves no site policy behind, so the default decides whether the capture
    // may go on. Under deny the feature is returned, for the caller to stop.
    permissions.setDefaultPolicy(Policy::allow, Feature::camera);
    EXPECT_TRUE(gate.permissionsDidChange().empty());  // allowed now: keeps running
    permissions.setDefaultPolicy(Policy::deny, Feature::camera);
    EXPECT_EQ(gate.permissionsDidChange(), std::vector<Feature>{Feature::camera});

    gate.didCommit(std::string("https://other.test"));
    EXPECT_TRUE(gate.granted().empty());
}

}  // namespace
}  // namespace quenmar
