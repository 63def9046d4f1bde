#include <gtest/gtest.h>

#include <atomic>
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

// An analysis that tells when it has started and then holds the worker until it is let go or cancelled.
struct HeldAnalysis {
    std::atomic<bool> started = false;
    std::atomic<bool> released = false;
    std::atomic<bool> sawCancellation = false;
    // Tokens of the real analysis made once held no more; partial when it was cancelled.
    std::atomic<std::size_t> tokens = 0;

    CodeEditorAnalyzer::Analyze analyze() {
        return [this](const CodeEditorText& text, CodeEditorLanguage language, const std::atomic<bool>& cancelled) {
            started = true;
            // A guard against a hang, not a measure: the test fails on the flags below when it runs out.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::scaledSeconds(test::kWaitSeconds));
            while (!released && !cancelled && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
            sawCancellation = cancelled.load();
            auto analysis = CodeEditorAnalysis::analyze(text.utf16(), language, &cancelled);
            tokens = analysis.tokens.size();
            return analysis;
        };
    }
};

TEST(CodeEditorAnalyzerTest, OnlyTheNewestResultArrives) {
    PostedTasks posted;
    auto analyzer = std::make_unique<CodeEditorAnalyzer>(posted.poster());
    std::vector<std::uint64_t> delivered;
    std::int64_t deliveredLength = -1;
    auto done = [&](CodeEditorAnalysis analysis, std::uint64_t generation) {
        delivered.push_back(generation);
        deliveredLength = analysis.length;
    };
    analyzer->schedule(bigJSON(400000), CodeEditorLanguage::json, 0, 1, done);
    auto small = shared("[\n1\n]");
    analyzer->schedule(small, CodeEditorLanguage::json, 0, 2, done);
    ASSERT_TRUE(posted.waitUntil([&] { return !delivered.empty(); }));
    // Once the analyzer has gone its worker has nothing left: whatever it posted is on the list now.
    analyzer.reset();
    posted.waitUntil([] { return true; });
    EXPECT_EQ(delivered, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(deliveredLength, 5);
}

TEST(CodeEditorAnalyzerTest, CancelDropsTheResultAndEndsTheDelay) {
    PostedTasks posted;
    auto analyzer = std::make_unique<CodeEditorAnalyzer>(posted.poster());
    int deliveries = 0;
    auto done = [&](CodeEditorAnalysis, std::uint64_t) { ++deliveries; };
    // Far longer than the test: only the cancel can end the wait, and the analyzer's end waits for it.
    analyzer->schedule(shared("[1]"), CodeEditorLanguage::json, 3600, 1, done);
    posted.waitUntil([] { return true; });
    EXPECT_EQ(deliveries, 0);
    analyzer->cancel();
    analyzer.reset();
    posted.waitUntil([] { return true; });
    EXPECT_EQ(deliveries, 0);
}

// One page's long analysis does not hold back another page's.
TEST(CodeEditorAnalyzerTest, EditorsDoNotWaitForEachOther) {
    PostedTasks posted;
    HeldAnalysis held;
    CodeEditorAnalyzer slow(posted.poster(), held.analyze());
    CodeEditorAnalyzer quick(posted.poster());
    bool slowDone = false;
    bool quickDone = false;
    slow.schedule(shared("[1]"), CodeEditorLanguage::json, 0, 1, [&](CodeEditorAnalysis, std::uint64_t) { slowDone = true; });
    ASSERT_TRUE(posted.waitUntil([&] { return held.started.load(); }));
    quick.schedule(shared("[1]"), CodeEditorLanguage::json, 0, 1, [&](CodeEditorAnalysis, std::uint64_t) { quickDone = true; });
    ASSERT_TRUE(posted.waitUntil([&] { return quickDone; }));
    EXPECT_FALSE(slowDone);
    held.released = true;
    ASSERT_TRUE(posted.waitUntil([&] { return slowDone; }));
    EXPECT_FALSE(held.sawCancellation);
}

// Destroying the analyzer raises the running analysis's flag before it waits for the worker: the analysis
// sees the flag partway through, stops short of its whole work, and its result is never delivered.
TEST(CodeEditorAnalyzerTest, DestroyingCancelsTheRunningAnalysis) {
    const auto text = bigJSON(400000);  // just under the analysis limit
    const auto whole = CodeEditorAnalysis::analyze(text->utf16(), CodeEditorLanguage::json, nullptr).tokens.size();

    PostedTasks posted;
    HeldAnalysis held;
    {
        CodeEditorAnalyzer analyzer(posted.poster(), held.analyze());
        analyzer.schedule(text, CodeEditorLanguage::json, 0, 1, [](CodeEditorAnalysis, std::uint64_t) {
            ADD_FAILURE() << "delivered after destruction";
        });
        ASSERT_TRUE(posted.waitUntil([&] { return held.started.load(); }));
    }
    EXPECT_TRUE(held.sawCancellation) << "the analysis ran on without seeing its analyzer go";
    EXPECT_LT(held.tokens.load(), whole);
    posted.waitUntil([] { return true; });
}

}  // namespace
}  // namespace quenmar
