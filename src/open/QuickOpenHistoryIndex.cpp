#include "open/QuickOpenHistoryIndex.h"

#include <utility>

#include "open/StoreHistorySource.h"

namespace quenmar {
namespace {

// The most recent items come first, then parts eight times as large: the copies made for showing
// them cost a fraction of preparing the whole.
constexpr std::size_t kFirstPart = 250;
constexpr std::size_t kPartGrowth = 8;

}  // namespace

struct QuickOpenHistoryIndex::Job {
    // The list the changes start from; nothing: `to` is prepared whole.
    HistorySnapshot from;
    HistorySnapshot to;
    std::vector<HistoryChange> changes;
    QuickOpenSearchSettings settings;
    CancellationRef cancellation = Cancellation::make();
};

QuickOpenHistoryIndex& QuickOpenHistoryIndex::shared() {
    static auto* index = new QuickOpenHistoryIndex(StoreHistorySource::shared());
    return *index;
}

QuickOpenHistoryIndex::QuickOpenHistoryIndex(HistorySource& history, Scheduler& scheduler)
    : history_(history), scheduler_(scheduler), current_(std::make_shared<const QuickOpenHistory>()), worker_(scheduler) {
    history_.addObserver(*this);
}

QuickOpenHistoryIndex::~QuickOpenHistoryIndex() {
    history_.removeObserver(*this);
    *alive_ = false;
    worker_.cancelPending();
}

void QuickOpenHistoryIndex::prepare(const QuickOpenSearchSettings& settings) {
    QM_ASSERT_MAIN_THREAD();
    if (settings_ == settings) return;
    settings_ = settings;
    if (target_) {
        auto job = std::make_shared<Job>();
        job->to = target_;
        job->settings = settings;
        return post(std::move(job));
    }
    if (loading_) return;
    loading_ = true;
    // An unreadable history offers no matches; quick open still opens pins and saved links.
    history_.load([this, alive = std::weak_ptr<bool>(alive_)](HistorySnapshot list) {
        if (!alive.lock()) return;
        loading_ = false;
        target_ = list ? std::move(list) : std::make_shared<const HistoryList>();
        auto job = std::make_shared<Job>();
        job->to = target_;
        job->settings = *settings_;
        post(std::move(job));
    });
}

void QuickOpenHistoryIndex::historyDidChange() {
    // Nothing is prepared until a panel first wants it; that first read takes in this change too.
    if (!settings_ || !target_) return;
    auto job = std::make_shared<Job>();
    job->settings = *settings_;
    job->to = history_.cached();
    if (auto changes = history_.changesSince(target_); changes && changes->list == job->to) {
        job->from = target_;
        job->changes = std::move(changes->changes);
    }
    if (!job->to || job->to == target_) return;
    target_ = job->to;
    post(std::move(job));
}

void QuickOpenHistoryIndex::post(std::shared_ptr<Job> job) {
    if (!job->from) {
        // A whole list to prepare makes the one still being prepared pointless.
        if (building_) building_->cancel();
        building_ = job->cancellation;
    }
    worker_.post([this, job] { run(*job); }, AtQuit::drop, job->cancellation);
}

void QuickOpenHistoryIndex::run(const Job& job) {
    const bool sameSettings = latest_ && latest_->settings() == job.settings;
    if (sameSettings && latest_->source() == job.to) return;
    if (sameSettings && job.from && latest_->source() == job.from) {
        if (auto changed = latest_->changed(job.changes, job.to)) {
            latest_ = std::make_shared<const QuickOpenHistory>(std::move(*changed));
            return publish(latest_);
        }
    }
    std::vector<QuickOpenHistory::Entry> entries;
    entries.reserve(job.to->size());
    std::size_t nextPart = kFirstPart;
    for (const auto& item : *job.to) {
        // A history of a year takes seconds: a quit or newer settings need not wait for it.
        if (entries.size() % 1024 == 0 && (job.cancellation->isCancelled() || SequencedWorker::hasQuit())) return;
        if (!item) continue;
        entries.push_back(QuickOpenHistory::entryFor(item, job.settings));
        if (entries.size() == nextPart && entries.size() < job.to->size()) {
            publish(std::make_shared<const QuickOpenHistory>(entries, job.to, job.settings, false));
            nextPart *= kPartGrowth;
        }
    }
    latest_ = std::make_shared<const QuickOpenHistory>(std::move(entries), job.to, job.settings, true);
    publish(latest_);
}

void QuickOpenHistoryIndex::publish(std::shared_ptr<const QuickOpenHistory> history) {
    scheduler_.post([this, alive = std::weak_ptr<bool>(alive_), history = std::move(history)] {
        if (!alive.lock()) return;
        release(std::exchange(current_, history));
        observers_.forEach([](QuickOpenHistoryObserver& observer) { observer.quickOpenHistoryDidChange(); });
    });
}

void QuickOpenHistoryIndex::release(std::shared_ptr<const QuickOpenHistory> history) {
    if (!history) return;
    worker_.post([history]() mutable { history.reset(); });
}

void QuickOpenHistoryIndex::waitUntilIdle() { worker_.waitUntilIdle(); }

}  // namespace quenmar
