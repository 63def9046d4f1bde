#include "source/CodeEditorAnalyzer.h"

#include "foundation/Scheduler.h"

namespace quenmar {

CodeEditorAnalyzer::CodeEditorAnalyzer(Post post) : post_(std::move(post)) {
    if (!post_) {
        post_ = [](std::function<void()> task) { MainLoopScheduler::shared().post(std::move(task)); };
    }
}

CodeEditorAnalyzer::~CodeEditorAnalyzer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (current_) current_->store(true);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void CodeEditorAnalyzer::schedule(std::shared_ptr<const std::u16string> text, CodeEditorLanguage language,
                                  double delaySeconds, std::uint64_t generation, Done done) {
    auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(delaySeconds > 0 ? delaySeconds : 0));
    {
        std::lock_guard lock(mutex_);
        if (current_) current_->store(true);
        current_ = std::make_shared<std::atomic<bool>>(false);
        pending_ = std::make_unique<Job>(Job{std::move(text), language, std::chrono::steady_clock::now() + delay,
                                             generation, std::move(done), current_});
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void CodeEditorAnalyzer::cancel() {
    std::lock_guard lock(mutex_);
    if (current_) current_->store(true);
    pending_.reset();
}

void CodeEditorAnalyzer::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || pending_; });
        if (stopping_) return;
        // Wait out the delay; a newer job replaces this one and restarts the wait. The deadline is copied:
        // cancel() may free the job while the wait has the lock released.
        if (const auto notBefore = pending_->notBefore; std::chrono::steady_clock::now() < notBefore) {
            wake_.wait_until(lock, notBefore);
            continue;
        }
        std::unique_ptr<Job> job = std::move(pending_);
        lock.unlock();
        CodeEditorAnalysis analysis = CodeEditorAnalysis::analyze(*job->text, job->language, job->cancelled.get());
        if (!job->cancelled->load()) {
            post_([analysis = std::move(analysis), generation = job->generation, done = std::move(job->done),
                   cancelled = job->cancelled]() mutable {
                if (!cancelled->load()) done(std::move(analysis), generation);
            });
        }
        lock.lock();
    }
}

}  // namespace quenmar
