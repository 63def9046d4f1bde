#pragma once
// Runs one editor's analyses off the main thread. Each editor has its own worker, so a new page's
// analysis never waits behind another page's; scheduling a new analysis cancels the running one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/SequencedWorker.h"
#include "source/CodeEditorAnalysis.h"
#include "source/CodeEditorText.h"

namespace quenmar {

class CodeEditorAnalyzer {
public:
    // Hands a finished result to the thread that owns the editor (the GLib main loop by default).
    using Post = std::function<void(std::function<void()>)>;
    using Done = std::function<void(CodeEditorAnalysis analysis, std::uint64_t generation)>;
    // Makes one analysis on the worker; it stops early once `cancelled` is raised. The real one by default.
    using Analyze = std::function<CodeEditorAnalysis(const CodeEditorText& text, CodeEditorLanguage language,
                                                     const std::atomic<bool>& cancelled)>;

    explicit CodeEditorAnalyzer(Post post = {}, Analyze analyze = {});
    ~CodeEditorAnalyzer();
    CodeEditorAnalyzer(const CodeEditorAnalyzer&) = delete;
    CodeEditorAnalyzer& operator=(const CodeEditorAnalyzer&) = delete;

    // `done` runs through `post` unless a newer schedule() or cancel() came first.
    void schedule(std::shared_ptr<const CodeEditorText> text, CodeEditorLanguage language, double delaySeconds,
                  std::uint64_t generation, Done done);
    void cancel();

private:
    Post post_;
    Analyze analyze_;
    // The newest analysis, whether waiting, running or posted: cancelling it drops its result.
    CancellationRef current_;
    // Last member: it goes first, waiting for the running analysis, which stops at the cancellation.
    SequencedWorker worker_;
};

}  // namespace quenmar
