#pragma once
// The history prepared for quick open, one for the process and shared by its windows. It is prepared
// on a thread of its own when first wanted and then kept current there from the history's change
// records; the main thread only hands over lists and takes the prepared result. A long history comes
// in parts, the most recent items first, so that a panel can show what is ready.
#include <functional>
#include <memory>
#include <optional>

#include "data/HistorySource.h"
#include "data/ObserverList.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/SequencedWorker.h"
#include "open/QuickOpenHistory.h"

namespace quenmar {

// Told on the main loop whenever the index's prepared history has changed.
class QuickOpenHistoryObserver {
public:
    virtual void quickOpenHistoryDidChange() = 0;

protected:
    ~QuickOpenHistoryObserver() = default;
};

class QuickOpenHistoryIndex final : private HistoryObserver {
public:
    // The process's index, of the shared history.
    static QuickOpenHistoryIndex& shared();

    // Follows the history as its observer; the history outlives the index.
    explicit QuickOpenHistoryIndex(HistorySource& history, Scheduler& scheduler = MainLoopScheduler::shared());
    ~QuickOpenHistoryIndex();
    QuickOpenHistoryIndex(const QuickOpenHistoryIndex&) = delete;
    QuickOpenHistoryIndex& operator=(const QuickOpenHistoryIndex&) = delete;

    // Main thread. The first call starts preparing the history; other settings prepare it again.
    void prepare(const QuickOpenSearchSettings& settings);
    // The latest prepared history, perhaps only its first part or a list behind the latest; empty before.
    const std::shared_ptr<const QuickOpenHistory>& current() const { return current_; }
    // An observer stays registered until it is removed, which it must be before it goes.
    void addObserver(QuickOpenHistoryObserver& observer) { observers_.add(observer); }
    void removeObserver(QuickOpenHistoryObserver& observer) { observers_.remove(observer); }
    // Lets go of a history on the index's thread: freeing a long one takes the main thread milliseconds.
    void release(std::shared_ptr<const QuickOpenHistory> history);
    // Blocks until the work handed over so far is done and its results are posted (tests, benches).
    void waitUntilIdle();

private:
    struct Job;
    void historyDidChange() override;
    void post(std::shared_ptr<Job> job);
    // The worker's side.
    void run(const Job& job);
    void publish(std::shared_ptr<const QuickOpenHistory> history);

    HistorySource& history_;
    Scheduler& scheduler_;
    ObserverList<QuickOpenHistoryObserver> observers_;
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
