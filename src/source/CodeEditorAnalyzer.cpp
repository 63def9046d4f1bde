#include "source/CodeEditorAnalyzer.h"

#include <chrono>

#include "foundation/Scheduler.h"

namespace quenmar {

CodeEditorAnalyzer::CodeEditorAnalyzer(Post post) : post_(std::move(post)) {
    if (!post_) {
        post_ = [](std::function<void()> task) { MainLoopScheduler::shared().post(std::move(task)); };
    }
}

CodeEditorAnalyzer::~CodeEditorAnalyzer() { cancel(); }

void CodeEditorAnalyzer::schedule(std::shared_ptr<const std::u16string> text, CodeEditorLanguage language,
                                  double delaySeconds, std::uint64_t generation, Done done) {
    const auto notBefore = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                  std::chrono::duration<double>(delaySeconds > 0 ? delaySeconds : 0));
    cancel();
    auto cancellation = Cancellation::make();
    current_ = cancellation;
    worker_.post(
        [post = post_, cancellation, text = std::move(text), language, notBefore, generation, done = std::move(done)]() mutable {
            // A newer analysis cancels this one, which ends the wait at once.
            if (!cancellation->sleepUntil(notBefore)) return;
            CodeEditorAnalysis analysis = CodeEditorAnalysis::analyze(*text, language, &cancellation->flag());
            if (cancellation->isCancelled()) return;
            post([analysis = std::move(analysis), generation, done = std::move(done), cancellation]() mutable {
                QM_ASSERT_MAIN_THREAD();
                if (!cancellation->isCancelled()) done(std::move(analysis), generation);
            });
        },
        AtQuit::drop, cancellation);
}

void CodeEditorAnalyzer::cancel() {
    if (current_) current_->cancel();
    current_.reset();
}

}  // namespace quenmar
