#pragma once
// Runs one editor's analyses off the main thread. Each editor has its own worker, so a new page's
// analysis never waits behind another page's; scheduling a new analysis cancels the running one.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "source/CodeEditorAnalysis.h"

namespace quenmar {

class CodeEditorAnalyzer {
public:
    // Hands a finished result to the thread that owns the editor (the GLib main loop by default).
    using Post = std::function<void(std::function<void()>)>;
    using Done = std::function<void(CodeEditorAnalysis analysis, std::uint64_t generation)>;

    explicit CodeEditorAnalyzer(Post post = {});
    ~CodeEditorAnalyzer();
    CodeEditorAnalyzer(const CodeEditorAnalyzer&) = delete;
    CodeEditorAnalyzer& operator=(const CodeEditorAnalyzer&) = delete;

    // `done` runs through `post` unless a newer schedule() or cancel() came first.
    void schedule(std::shared_ptr<const std::u16string> text, CodeEditorLanguage language, double delaySeconds,
                  std::uint64_t generation, Done done);
    void cancel();

private:
    struct Job {
        std::shared_ptr<const std::u16string> text;
        CodeEditorLanguage language;
        std::chrono::steady_clock::time_point notBefore;
        std::uint64_t generation;
        Done done;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    void run();

    Post post_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<Job> pending_;
    // The flag of the newest job, whether pending, running or posted: raising it drops that job's result.
    std::shared_ptr<std::atomic<bool>> current_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quenmar
