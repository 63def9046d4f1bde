#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "source/CodeEditorAnalyzer.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

// Collects what the workers post, for the test thread to run as its "main loop".
class PostedTasks {
public:
    CodeEditorAnalyzer::Post poster() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        };
    }
    // Runs posted tasks until `done` holds or the time is up.
    bool waitUntil(const std::function<bool()>& done, double seconds = test::kWaitSeconds) {
        return test::waitUntil(
            [&] {
                runPosted();
                return done();
            },
            seconds, 0.001);
    }
    // Runs posted tasks for exactly this long (for checks that nothing arrives).
    void runFor(double seconds) { waitUntil([] { return false; }, seconds / test::timeFactor()); }

private:
    void runPosted() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(tasks_);
        }
        for (auto& task : batch) task();
    }
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

std::shared_ptr<const CodeEditorText> shared(std::string text) {
    return std::make_shared<const CodeEditorText>(CodeEditorText::fromUtf8(std::move(text)));
}

std::shared_ptr<const CodeEditorText> bigJSON(int items) {
    std::string text = "[\n";
    for (int k = 0; k < items; ++k) text.append("{\"k\": [1,\n2,\n3]},\n");
    text.append("0]");
    return shared(std::move(text));
}

TEST(CodeEditorAnalyzerTest, OnlyTheNewestResultArrives) {
    PostedTasks posted;
    CodeEditorAnalyzer analyzer(posted.poster());
    std::vector<std::uint64_t> delivered;
    std::int64_t deliveredLength = -1;
    auto done = [&](CodeEditorAnalysis analysis, std::uint64_t generation) {
        delivered.push_back(generation);
        deliveredLength = analysis.length;
    };
    analyzer.schedule(bigJSON(400000), CodeEditorLanguage::json, 0, 1, done);
    auto small = shared("[\n1\n]");
    analyzer.schedule(small, CodeEditorLanguage::json, 0, 2, done);
    ASSERT_TRUE(posted.waitUntil([&] { return !delivered.empty(); }));
    posted.runFor(0.2);
    EXPECT_EQ(delivered, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(deliveredLength, 5);
}

TEST(CodeEditorAnalyzerTest, CancelDropsTheResultAndDelayWaits) {
    PostedTasks posted;
    CodeEditorAnalyzer analyzer(posted.poster());
    int deliveries = 0;
    auto done = [&](CodeEditorAnalysis, std::uint64_t) { ++deliveries; };
    analyzer.schedule(shared("[1]"), CodeEditorLanguage::json, 0.3, 1, done);
    posted.runFor(0.1);
    EXPECT_EQ(deliveries, 0);
    analyzer.cancel();
    posted.runFor(0.4);
    EXPECT_EQ(deliveries, 0);
}

// One page's long analysis does not hold back another page's.
TEST(CodeEditorAnalyzerTest, EditorsDoNotWaitForEachOther) {
    PostedTasks posted;
    CodeEditorAnalyzer slow(posted.poster());
    CodeEditorAnalyzer quick(posted.poster());
    bool slowDone = false;
    bool quickDone = false;
    slow.schedule(bigJSON(350000), CodeEditorLanguage::json, 0, 1, [&](CodeEditorAnalysis, std::uint64_t) { slowDone = true; });
    quick.schedule(shared("[1]"), CodeEditorLanguage::json, 0, 1,
                   [&](CodeEditorAnalysis, std::uint64_t) { quickDone = true; });
    ASSERT_TRUE(posted.waitUntil([&] { return quickDone; }));
    EXPECT_FALSE(slowDone);
}

TEST(CodeEditorAnalyzerTest, DestroyingCancelsPromptly) {
    // Compared with the same analysis run to its end in this process, so a busy machine slows both sides.
    const auto text = bigJSON(400000);  // just under the analysis limit
    const auto timed = [](const std::function<void()>& body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double whole = timed([&] { (void)CodeEditorAnalysis::analyze(text->utf16(), CodeEditorLanguage::json, nullptr); });

    PostedTasks posted;
    const double destroying = timed([&] {
        CodeEditorAnalyzer analyzer(posted.poster());
        analyzer.schedule(text, CodeEditorLanguage::json, 0, 1, [](CodeEditorAnalysis, std::uint64_t) {
            ADD_FAILURE() << "delivered after destruction";
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    EXPECT_LT(destroying, 20e-3 + whole / 2) << "the analysis ran on after its analyzer was destroyed";
    posted.runFor(0.1);
}

}  // namespace
}  // namespace quenmar
