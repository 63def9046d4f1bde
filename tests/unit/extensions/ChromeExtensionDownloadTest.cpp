// Designated initialisers leave the remaining fields at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "extensions/ChromeExtensionDownload.h"

#include <gtest/gtest.h>

#include "extensions/ExtensionFailure.h"
#include "foundation/Scheduler.h"
#include "support/ScriptedHttpClient.h"

namespace quenmar {
namespace {

const std::string kStart = "https://clients2.google.com/service/update2/crx?x=id";
const std::string kContent = "https://clients2.googleusercontent.com/crx/blobs/package.crx";

using test::ScriptedHttpClient;

class StoreDownload : public ::testing::Test {
protected:
    // A transfer a test leaves open ends, as a real one ends by its time-outs, and lets go of its download.
    void TearDown() override {
        for (auto& open : client_.tasks) open->cancel();
        scheduler_.runDue();
    }
    std::shared_ptr<ChromeExtensionDownload::Operation> start(const std::string& url = kStart, std::int64_t maximumBytes = 100) {
        return ChromeExtensionDownload::fetch(client_, url, ChromeWebStoreConfiguration::standard(), maximumBytes,
                                              [this](Result<std::string> result) {
                                                  ++completions_;
                                                  result_.emplace(std::move(result));
                                              },
                                              scheduler_);
    }
    ScriptedHttpClient::Task& task() { return *client_.tasks.back(); }
    std::string outcome() {
        scheduler_.runDue();
        EXPECT_EQ(completions_, 1);
        if (!result_) return "(none)";
        return result_->ok() ? "data:" + result_->value() : "error:" + result_->error().message;
    }

    ScriptedHttpClient client_;
    ManualScheduler scheduler_;
    std::optional<Result<std::string>> result_;
    int completions_ = 0;
    const std::string unavailable_ = "error:" + ChromeExtensionDownload::storeUnavailable().message;
    const std::string tooLarge_ = "error:This extension exceeds the 128 MB download limit.";
};

TEST_F(StoreDownload, RefusedStartAddressesMakeNoRequest) {
    for (const char* address : {"http://clients2.google.com/crx", "https://user@clients2.google.com/crx", "https://clients2.google.com:8443/crx",
                                "https://example.com/crx"}) {
        completions_ = 0;
        start(address);
        EXPECT_EQ(completions_, 0) << "never inside fetch";
        EXPECT_EQ(outcome(), unavailable_) << address;
    }
    EXPECT_TRUE(client_.tasks.empty());
    start("https://CLIENTS2.google.com:443/crx");
    EXPECT_EQ(client_.tasks.size(), 1u);
}

TEST_F(StoreDownload, RequestIsCookieLessWithShortTimeOuts) {
    start();
    EXPECT_EQ(task().url, kStart);
    EXPECT_FALSE(task().options.sendCookies);
    EXPECT_EQ(task().options.idleTimeoutSeconds, 30);
    EXPECT_EQ(task().options.totalTimeoutSeconds, 120);
}

TEST_F(StoreDownload, FollowsRedirectsOnlyAmongServiceHosts) {
    start();
    EXPECT_TRUE(task().redirect(kContent));
    EXPECT_TRUE(task().respond(200, 7, kContent));
    EXPECT_TRUE(task().send("Cr24"));
    EXPECT_TRUE(task().send("abc"));
    task().complete();
    EXPECT_EQ(outcome(), "data:Cr24abc");

    completions_ = 0;
    start();
    EXPECT_FALSE(task().redirect("https://evil.example/package.crx"));
    EXPECT_TRUE(task().completed);
    EXPECT_EQ(outcome(), unavailable_);
}

TEST_F(StoreDownload, ResponseRule) {
    const std::tuple<int, std::int64_t, std::string, bool> cases[] = {
        {204, 0, kContent, false}, {403, 10, kContent, false}, {404, -1, kContent, false}, {200, 10, "https://evil.example/x", false},
        {200, 10, "", false},      {200, 100, kContent, true},  {200, 101, kContent, false}, {200, -1, kContent, true},
    };
    for (const auto& [status, length, at, accepted] : cases) {
        completions_ = 0;
        start();
        EXPECT_EQ(task().respond(status, length, at), accepted) << status << " " << length << " " << at;
        task().complete();
        const std::string result = outcome();
        if (accepted) EXPECT_EQ(result, "data:");
        else EXPECT_EQ(result, length > 100 ? tooLarge_ : unavailable_) << status;
    }
}

TEST_F(StoreDownload, BodyPassingTheLimitIsRefusedWhenItArrives) {
    start();
    task().respond(200, -1, kContent);
    EXPECT_TRUE(task().send(std::string(60, 'a')));
    EXPECT_TRUE(task().send(std::string(40, 'b')));
    EXPECT_FALSE(task().send("c"));
    EXPECT_TRUE(task().cancelled || task().completed);
    EXPECT_EQ(outcome(), tooLarge_);
}

TEST_F(StoreDownload, SessionErrorsPassThroughAndEndWithoutResponseIsUnavailable) {
    start();
    task().complete(Error{"The request timed out.", http_error::timedOut});
    scheduler_.runDue();
    ASSERT_TRUE(result_ && !result_->ok());
    EXPECT_EQ(result_->error().code, http_error::timedOut);

    completions_ = 0;
    start();
    task().complete();
    EXPECT_EQ(outcome(), unavailable_);
}

TEST_F(StoreDownload, CancellingEndsWithCancellationAtEveryStage) {
    const std::function<void(ScriptedHttpClient::Task&)> stages[] = {
        [](auto&) {},                                          // waiting for a response
        [](auto& t) { t.respond(200, 10, kContent); },                   // response accepted
        [](auto& t) { t.respond(200, 10, kContent), t.send("12345"); },  // data arriving
    };
    for (const auto& stage : stages) {
        completions_ = 0;
        auto operation = start();
        stage(task());
        operation->cancel();
        EXPECT_TRUE(task().cancelled);
        scheduler_.runDue();
        ASSERT_EQ(completions_, 1);
        ASSERT_FALSE(result_->ok());
        EXPECT_TRUE(isExtensionFailure(result_->error(), ExtensionFailureCode::cancelled));
    }
    // A cancel that comes after the last byte but before the completion ran still wins.
    completions_ = 0;
    auto operation = start();
    task().respond(200, 2, kContent);
    task().send("ok");
    task().complete();
    operation->cancel();
    scheduler_.runDue();
    ASSERT_EQ(completions_, 1);
    EXPECT_TRUE(isExtensionFailure(result_->error(), ExtensionFailureCode::cancelled));
}

}  // namespace
}  // namespace quenmar
