#include "source/CodeEditorAnalyzer.h"

#include <chrono>

#include "foundation/Scheduler.h"

namespace quenmar {
namespace {

// The analysis counts UTF-16 units: a decoded copy is made only of a text it reads, at most twice the
// analysis limit in bytes, and only for as long as it runs.
CodeEditorAnalysis analyzeText(const CodeEditorText& text, CodeEditorLanguage language, const std::atomic<bool>& cancelled) {
    if (!CodeEditorAnalysis::reads(language, text.utf16Length())) {
        CodeEditorAnalysis unread;
        unread.language = language;
        unread.length = text.utf16Length();
        return unread;
    }
    return CodeEditorAnalysis::analyze(text.utf16(), language, &cancelled);
}

}  // namespace

CodeEditorAnalyzer::CodeEditorAnalyzer(Post post, Analyze analyze) : post_(std::move(post)), analyze_(std::move(analyze)) {
    if (!post_) {
        post_ = [](std::function<void()> task) { MainLoopScheduler::shared().post(std::move(task)); };
    }
    if (!analyze_) analyze_ = analyzeText;
}

CodeEditorAnalyzer::~CodeEditorAnalyzer() { cancel(); }

void CodeEditorAnalyzer::schedule(std::shared_ptr<const CodeEditorText> text, CodeEditorLanguage language,
                                  double delaySeconds, std::uint64_t generation, Done done) {
    const auto notBefore = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                  std::chrono::duration<double>(delaySeconds > 0 ? delaySeconds : 0));
    cancel();
    auto cancellation = Cancellation::make();
    current_ = cancellation;
    worker_.post(
        [post = post_, analyze = analyze_, cancellation, text = std::move(text), language, notBefore, generation,
         done = std::move(done)]() mutable {
            // A newer analysis cancels this one, which ends the wait at once.
            if (!cancellation->sleepUntil(notBefore)) return;
            CodeEditorAnalysis analysis = analyze(*text, language, cancellation->flag());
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
