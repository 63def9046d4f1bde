// Answers that arrive after the object that asked has gone (a closed tab's permission prompt, a system
// reply, a worker's result) reach nothing and break nothing.
#include <gtest/gtest.h>

#include "extensions/ExtensionFileWorker.h"
#include "support/MemorySettingsStorage.h"
#include "web/BrowserNetworkMonitor.h"
#include "web/BrowserPasskeyAuthorization.h"
#include "web/PermissionGate.h"

namespace quenmar {
namespace {

TEST(LateAnswers, APromptAnsweredAfterItsGateHasGoneDenies) {
    ScriptedDialogs dialogs;
    dialogs.setDeferred(true);
    dialogs.answerAlert(0);
    dialogs.answerCheckbox(true);
    Dialogs::setShared(&dialogs);
    test::MemorySettingsStorage storage;
    std::vector<bool> decisions;
    auto gate = std::make_unique<PermissionGate>(BrowserPermissions(storage));
    const std::string origin = "https://a.test";
    gate->request({{BrowserPermissionFeature::camera}, origin, origin, true, true}, [&] { return std::optional(origin); }, nullptr,
                  [&](bool grant) { decisions.push_back(grant); });
    gate.reset();
    dialogs.releasePending();
    EXPECT_EQ(decisions, std::vector<bool>{false});
    EXPECT_FALSE(BrowserPermissions(storage).sitePolicy(BrowserPermissionFeature::camera, origin).has_value()) << "nothing remembered";
    Dialogs::setShared(nullptr);
}

TEST(LateAnswers, TheSystemsPasskeyAnswerAfterTheAuthorizationHasGone) {
    using Status = BrowserPasskeyAuthorization::Status;
    class Client : public BrowserPasskeyAuthorizationClient {
    public:
        explicit Client(std::function<void(Result)>& pending) : pending_(pending) {}
        State state() const override { return State::notDetermined; }
        void requestAuthorization(std::function<void(Result)> completion) override { pending_ = std::move(completion); }

    private:
        std::function<void(Result)>& pending_;
    };
    std::function<void(Status)> pending;
    int answered = 0;
    auto authorization = std::make_unique<BrowserPasskeyAuthorization>([] { return true; }, [] { return true; },
                                                                       [&] { return std::make_unique<Client>(pending); });
    authorization->requestAuthorization(false, [&](Status) { ++answered; });
    ASSERT_TRUE(pending);
    authorization.reset();
    pending(Status::authorized);
    EXPECT_EQ(answered, 0);
}

// Asserts nothing itself: the sanitizer build (tools/test.sh) fails it on any use of the freed monitor.
TEST(LateAnswers, AnObservationOutlivingItsNetworkMonitor) {
    auto monitor = std::make_unique<BrowserNetworkMonitor>(false);
    auto token = monitor->addObserver([](bool) {});
    monitor.reset();
    token.reset();  // nothing left to remove it from
    SUCCEED();
}

TEST(LateAnswers, AFileWorkersResultAfterTheWorkerHasGone) {
    ManualScheduler scheduler;
    int delivered = 0;
    auto worker = std::make_unique<ExtensionFileWorker>(scheduler);
    worker->run<int>(nullptr, [](const std::atomic<bool>&) -> Result<int> { return 1; }, [&](Result<int>) { ++delivered; });
    worker.reset();  // the job has run; its result waits on the loop
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.runDue();
    EXPECT_EQ(delivered, 0);

    // While the worker lives, the result arrives.
    ExtensionFileWorker living(scheduler);
    living.run<int>(nullptr, [](const std::atomic<bool>&) -> Result<int> { return 1; }, [&](Result<int>) { ++delivered; });
    living.waitUntilIdle();
    scheduler.runDue();
    EXPECT_EQ(delivered, 1);
}

}  // namespace
}  // namespace quenmar
