#pragma once
// The history prepared for quick open, one for the process and shared by its windows. It is prepared
// on a thread of its own when first wanted and then kept current there from the history's change
// records; the main thread only hands over lists and takes the prepared result. A long history comes
// in parts, the most recent items first, so that a panel can show what is ready.
#include <functional>
#include <memory>
#include <optional>

#include "data/HistoryStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/SequencedWorker.h"
#include "open/QuickOpenHistory.h"

namespace quenmar {

class QuickOpenHistoryIndex {
public:
    struct Source {
        // Answers on the main loop.
        std::function<void(std::function<void(HistorySnapshot)>)> load;
        // The latest list, without touching the disk; nothing before the first read.
        std::function<HistorySnapshot()> cached;
        std::function<std::optional<HistoryChanges>(const HistorySnapshot&)> changesSince;
    };
    static Source sharedHistory();
    // The process's index, of the shared history.
    static QuickOpenHistoryIndex& shared();

    // Follows the history's change notices posted on the center.
    explicit QuickOpenHistoryIndex(Source source, NotificationCenter& center = NotificationCenter::defaultCenter(),
                                   Scheduler& scheduler = MainLoopScheduler::shared());
    ~QuickOpenHistoryIndex();
    QuickOpenHistoryIndex(const QuickOpenHistoryIndex&) = delete;
    QuickOpenHistoryIndex& operator=(const QuickOpenHistoryIndex&) = delete;

    // Main thread. The first call starts preparing the history; other settings prepare it again.
    void prepare(const QuickOpenSearchSettings& settings);
    // The latest prepared history, perhaps only its first part or a list behind the latest; empty before.
    const std::shared_ptr<const QuickOpenHistory>& current() const { return current_; }
    // Runs on the main loop whenever current() has changed.
    [[nodiscard]] ObserverToken observe(std::function<void()> changed);
    // Lets go of a history on the index's thread: freeing a long one takes the main thread milliseconds.
    void release(std::shared_ptr<const QuickOpenHistory> history);
    // Blocks until the work handed over so far is done and its results are posted (tests, benches).
    void waitUntilIdle();

private:
    struct Job;
    void historyChanged();
    void post(std::shared_ptr<Job> job);
    // The worker's side.
    void run(const Job& job);
    void publish(std::shared_ptr<const QuickOpenHistory> history);

    Source source_;
    Scheduler& scheduler_;
    NotificationCenter prepared_;
    ObserverToken historyObservation_;
    std::optional<QuickOpenSearchSettings> settings_;
    // The list the work handed over leads to.
    HistorySnapshot target_;
    bool loading_ = false;
    CancellationRef building_;
    std::shared_ptr<const QuickOpenHistory> current_;
    // Worker only: the last complete history prepared.
    std::shared_ptr<const QuickOpenHistory> latest_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last member: its destructor waits for the running job while the rest still exists.
    SequencedWorker worker_;
};

}  // namespace quenmar
