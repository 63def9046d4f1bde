#pragma once
// One protected store's reads and writes on a worker thread of its own, so that the main thread never
// waits for the store's lock, its file rewrite or its fsync. Edits run in the order they were queued;
// all the edits queued while a write runs go into the next single write (one lock, one read, one save).
// The value last read or written is kept, so that every window of the process shares one read of the
// file instead of reading it itself. Answers come back on the scheduler's (main) loop once the write
// that carried them has landed. A writer given a write delay lets edits wait that long before their write,
// so that changes that come together (a visit, its title) share one rewrite of a large file. Edits whose write failed for a reason that passes (a full disk, a folder
// that cannot be written) stay in memory and go into a later write.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "data/ProtectedFile.h"
#include "foundation/Checks.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SequencedWorker.h"
#include "foundation/StorageNotices.h"

namespace quenmar {

// What the quit path waits for: the writes of every store writer made through sharedStoreWriter.
class FlushableStore {
public:
    virtual ~FlushableStore() = default;
    virtual void flush() = 0;
};
void registerFlushableStore(std::shared_ptr<FlushableStore> store);
// Blocks until every write queued so far in every shared store writer has landed.
void waitForStoreWrites();

template <typename T>
class StoreWriter final : public FlushableStore, public std::enable_shared_from_this<StoreWriter<T>> {
public:
    using Snapshot = std::shared_ptr<const T>;
    // Changes the stored value in place; true when it changed it. Runs on the worker, under the locks.
    using Edit = std::function<bool(T&)>;
    using EditDone = std::function<void(const Result<bool>& changed)>;
    using ReadDone = std::function<void(const Result<Snapshot>& value)>;
    // On the worker, after each batch of edits: the value the edits started from when it was the one last
    // handed out (else nothing: it was read from the file), and the value they made (nothing when they failed).
    using EditsLanded = std::function<void(const Snapshot& startedFrom, const Snapshot& result)>;

    // With `reusesUnchangedFile`, an edit starts from the value this writer last wrote or read while the file is
    // still as it was then, instead of reading and decoding it again; its edits then must replace, never change,
    // the shared parts of a value (the items of a list of shared items).
    StoreWriter(ProtectedFile::Location location, ProtectedFile::RepairHook<T> repair, std::function<T()> makeDefault,
                bool reusesUnchangedFile = false)
        : location_(std::move(location)), repair_(std::move(repair)), makeDefault_(std::move(makeDefault)),
          reusesUnchangedFile_(reusesUnchangedFile) {}

    // Whether this writer repairs with a function of the same type (or neither repairs) and reuses alike.
    bool isMadeWith(const ProtectedFile::RepairHook<T>& repair, bool reusesUnchangedFile) const {
        if (reusesUnchangedFile != reusesUnchangedFile_ || bool(repair) != bool(repair_)) return false;
        return !repair || repair.target_type() == repair_.target_type();
    }

    // Any thread: the value as last read or written by this process; nothing before the first answer.
    Snapshot current() const {
        std::lock_guard lock(mutex_);
        return current_;
    }

    // Queues the edit; `done` runs on the scheduler after the write that carried it (or its failure).
    void update(Edit edit, EditDone done = nullptr, Scheduler* scheduler = &MainLoopScheduler::shared()) {
        enqueue(Op{std::move(edit), std::move(done), nullptr, scheduler});
    }

    // Reads the file after every edit queued before; `done` runs on the scheduler with the value (the
    // default value when nothing is stored).
    void read(ReadDone done, Scheduler* scheduler = &MainLoopScheduler::shared()) {
        enqueue(Op{nullptr, nullptr, std::move(done), scheduler});
    }

    // Blocks the caller until a read queued now has been answered (a caller that has nothing to show
    // without the value). Never call it from the worker.
    Result<Snapshot> readNow() {
        auto answer = std::make_shared<Waiter>();
        enqueue(Op{nullptr, nullptr, nullptr, nullptr, answer});
        std::unique_lock lock(answer->mutex);
        answer->ready.wait(lock, [&] { return answer->value.has_value(); });
        return std::move(*answer->value);
    }

    // A last try for edits kept after a write failed, then waits for every queued write; edits waiting
    // for their write delay are written now.
    void flush() override {
        if (holdsUnsaved_) enqueue(Op{});
        startWaitingEdits();
        worker_.waitUntilIdle();
    }

    // Waits for the writes already started, leaving edits that wait for their delay waiting (tests).
    void waitForStartedWrites() { worker_.waitUntilIdle(); }

    // For the edits queued from now on: an edit with nothing waiting before it waits `seconds` on the
    // scheduler's clock before its write starts, and every edit queued meanwhile goes into that one write,
    // which starts when the delay is over and no write runs; an edit that comes while a write runs waits
    // the same way. Reads, flush and the quit path start it at once. The scheduler must outlive the writer's use.
    void setWriteDelay(double seconds, Scheduler& scheduler) {
        std::lock_guard lock(mutex_);
        writeDelay_ = seconds;
        delayScheduler_ = &scheduler;
    }

    // Set before the first read is queued: runs on the worker after each read of the file, outside the
    // locks, before the value is handed out (work that later edits would otherwise do under the locks).
    void setReadPrepared(std::function<void(const T&)> prepared) {
        std::lock_guard lock(mutex_);
        readPrepared_ = std::move(prepared);
    }

    // Set before the first edit is queued.
    void setEditsLanded(EditsLanded landed) {
        std::lock_guard lock(mutex_);
        editsLanded_ = std::move(landed);
    }

private:
    struct Waiter {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Result<Snapshot>> value;
    };
    struct Op {
        Edit edit;
        EditDone edited;
        ReadDone read;
        Scheduler* scheduler = nullptr;
        std::shared_ptr<Waiter> waiter;
    };

    void enqueue(Op op) {
        // Only plain edits wait: a read or a retry wants the file now.
        const bool mayWait = op.edit && !op.read && !op.waiter;
        Scheduler* timer = nullptr;
        double delay = 0;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(op));
            if (drainQueued_) return;
            if (mayWait && delayScheduler_ && writeDelay_ > 0) {
                // The delay already counting starts the write that takes it. An edit that comes while a write
                // runs waits its delay too (or the write's end, if later), so that what follows it shares its write.
                if (delayCounting_) return;
                delayCounting_ = true;
                generation = delayGeneration_;
                timer = delayScheduler_;
                delay = writeDelay_;
            } else {
                drainQueued_ = true;
            }
        }
        if (timer) {
            std::weak_ptr<StoreWriter> weak = this->shared_from_this();
            (void)timer->postAfter(delay, [weak, generation] {
                if (auto self = weak.lock()) self->writeDelayEnded(generation);
            });
            return;
        }
        postDrain();
    }

    void postDrain() {
        auto self = this->shared_from_this();
        // A write still lands when the process quits.
        worker_.post([self] { self->drain(); }, AtQuit::finish);
    }

    void writeDelayEnded(std::uint64_t generation) {
        {
            std::lock_guard lock(mutex_);
            // The edits it counted for went with a read or a flush; newer ones count a delay of their own.
            if (generation != delayGeneration_) return;
            delayCounting_ = false;
            if (pending_.empty() || drainQueued_ || writing_) return;
            drainQueued_ = true;
        }
        postDrain();
    }

    // Edits waiting for their delay, or for the running write to end, go now (behind the running write).
    void startWaitingEdits() {
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty() || drainQueued_) return;
            drainQueued_ = true;
        }
        postDrain();
    }

    // On the worker, after a batch: edits that came while it ran go into one write now, unless a delay
    // still counts for them.
    void batchEnded() {
        {
            std::lock_guard lock(mutex_);
            writing_ = false;
            if (pending_.empty() || drainQueued_ || delayCounting_) return;
            drainQueued_ = true;
        }
        postDrain();
    }

    // One batch: everything queued until now, in one locked read-modify-write (or one read).
    void drain() {
        std::vector<Op> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(pending_);
            drainQueued_ = false;
            writing_ = !batch.empty();
            // Nothing waits any more: a delay still counting is for edits that go now.
            if (delayCounting_) {
                delayCounting_ = false;
                ++delayGeneration_;
            }
        }
        if (batch.empty()) return;
        std::vector<bool> changed(batch.size(), false);
        bool hasEdits = !unsaved_.empty();
        for (const auto& op : batch) hasEdits = hasEdits || static_cast<bool>(op.edit);

        std::optional<Error> failed;
        Snapshot value;
        if (hasEdits) {
            startedFrom_.reset();
            std::optional<T> unsavedValue;
            auto modified = ProtectedFile::withLock<ProtectedFile::Modified<T>>(location_, [&]() -> Result<ProtectedFile::Modified<T>> {
                QM_TRY(auto stored, storedValue());
                // The value held in memory already carries the edits kept from failed writes; the file does not.
                if (!startedFrom_) {
                    for (const auto& edit : unsaved_) edit(stored);
                }
                bool any = !unsaved_.empty();
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    if (!batch[i].edit) continue;
                    changed[i] = batch[i].edit(stored);
                    any = any || changed[i];
                }
                if (any) {
                    if (auto saved = ProtectedFile::save(stored, location_); !saved) {
                        unsavedValue = std::move(stored);
                        return saved.error();
                    }
                }
                // Taken under the lock: any later writer, in this process or another, changes it.
                if (reusesUnchangedFile_) written_ = stampOfFile();
                return ProtectedFile::Modified<T>{std::move(stored), any};
            });
            if (modified) value = std::make_shared<const T>(std::move(modified->value));
            else failed = modified.error();
            Snapshot kept;
            if (modified) {
                unsaved_.clear();
                holdsUnsaved_ = false;
            } else if (StorageNotices::isPassingWriteFailure(failed->code)) {
                kept = keepUnsaved(batch, std::move(unsavedValue));
            }
            EditsLanded landed;
            {
                std::lock_guard lock(mutex_);
                landed = editsLanded_;
            }
            if (landed) landed(startedFrom_, value);
            startedFrom_.reset();
            // Reads queued with the failed write answer what is kept; the edits are told of the failure.
            if (kept) value = kept;
        } else {
            std::optional<FileStamp> readStamp;
            auto read = ProtectedFile::withLock<std::optional<T>>(
                location_,
                [&]() -> Result<std::optional<T>> {
                    QM_TRY(auto loaded, ProtectedFile::load<T>(location_, repair_));
                    // Taken under the lock, as after a write: the next edit starts from this value while the file stays as read.
                    if (reusesUnchangedFile_) readStamp = stampOfFile();
                    return loaded;
                },
                ProtectedFile::Access::read);
            if (read) {
                T readValue = read->has_value() ? std::move(**read) : makeDefault_();
                std::function<void(const T&)> prepared;
                {
                    std::lock_guard lock(mutex_);
                    prepared = readPrepared_;
                }
                if (prepared) prepared(readValue);
                value = std::make_shared<const T>(std::move(readValue));
            } else {
                failed = read.error();
            }
            written_ = value ? readStamp : std::nullopt;
        }
        if (!value) written_.reset();
        if (value) {
            std::lock_guard lock(mutex_);
            current_ = value;
        }
        deliver(batch, changed, failed, value);
        batchEnded();
    }

    // A write that failed for a passing reason (a full disk, a folder that cannot be written): its edits stay
    // in memory, handed out as the current value, and go into the next write, tried again after a while.
    Snapshot keepUnsaved(const std::vector<Op>& batch, std::optional<T> edited) {
        if (!edited) {
            // The lock could not even be taken: the edits go onto the value held.
            Snapshot current;
            {
                std::lock_guard lock(mutex_);
                current = current_;
            }
            edited = current ? T(*current) : makeDefault_();
            for (const auto& op : batch) {
                if (op.edit) op.edit(*edited);
            }
        }
        for (const auto& op : batch) {
            if (op.edit) unsaved_.push_back(op.edit);
        }
        written_.reset();
        auto held = std::make_shared<const T>(std::move(*edited));
        if (!holdsUnsaved_.exchange(true)) {
            std::weak_ptr<StoreWriter> weak = this->shared_from_this();
            MainLoopScheduler::shared().postAfter(kUnsavedRetrySeconds, [weak] {
                if (auto self = weak.lock()) self->retryUnsaved();
            });
        }
        return held;
    }

    // An op without edit or answer: a write of the unsaved edits alone.
    void retryUnsaved() {
        holdsUnsaved_ = false;
        enqueue(Op{});
    }

    static constexpr double kUnsavedRetrySeconds = 5;

    // What identifies the file as written: a rewrite renames a new file into place.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
        timespec changed {};
        bool operator==(const FileStamp& other) const {
            return device == other.device && inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
                   modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
        }
    };

    // Only real files have a stamp; other file operations may keep their files elsewhere.
    std::optional<FileStamp> stampOfFile() const {
        struct stat info {};
        if (location_.files != &FileOperations::system() || ::stat(location_.file.c_str(), &info) != 0) return std::nullopt;
        return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }

    // Under the lock: the value to edit, from the file unless it is still the one this writer wrote or is gone.
    Result<T> storedValue() {
        if (written_ && written_ == stampOfFile()) {
            std::lock_guard lock(mutex_);
            if (current_) {
                startedFrom_ = current_;
                return T(*current_);
            }
        }
        written_.reset();
        QM_TRY(auto loaded, ProtectedFile::load<T>(location_, repair_));
        if (loaded) return std::move(*loaded);
        // Neither the file nor its backup is there (the data folder was deleted): a missing file is no
        // newer value, so the edits go on from what this writer holds.
        std::lock_guard lock(mutex_);
        if (current_) {
            startedFrom_ = current_;
            return T(*current_);
        }
        return makeDefault_();
    }

    void deliver(std::vector<Op>& batch, const std::vector<bool>& changed, const std::optional<Error>& failed, const Snapshot& value) {
        // Answers of one batch arrive together, in queue order, in one turn of each scheduler's loop.
        std::vector<std::pair<Scheduler*, std::vector<std::function<void()>>>> tasks;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            auto& op = batch[i];
            if (op.waiter) {
                std::lock_guard lock(op.waiter->mutex);
                op.waiter->value.emplace(value ? Result<Snapshot>(value) : Result<Snapshot>(*failed));
                op.waiter->ready.notify_all();
                continue;
            }
            std::function<void()> task;
            if (op.edited) {
                task = [done = std::move(op.edited), answer = failed ? Result<bool>(*failed) : Result<bool>(bool(changed[i]))] { done(answer); };
            } else if (op.read) {
                task = [done = std::move(op.read), answer = value ? Result<Snapshot>(value) : Result<Snapshot>(*failed)] { done(answer); };
            }
            if (!task || !op.scheduler) continue;
            auto slot = std::find_if(tasks.begin(), tasks.end(), [&](const auto& entry) { return entry.first == op.scheduler; });
            if (slot == tasks.end()) slot = tasks.insert(tasks.end(), {op.scheduler, {}});
            slot->second.push_back(std::move(task));
        }
        for (auto& [scheduler, list] : tasks) {
            scheduler->post([list = std::move(list)] {
                for (const auto& task : list) task();
            });
        }
    }

    const ProtectedFile::Location location_;
    const ProtectedFile::RepairHook<T> repair_;
    const std::function<T()> makeDefault_;
    const bool reusesUnchangedFile_;
    // Worker only: the file as this writer last wrote or read it.
    std::optional<FileStamp> written_;
    // Worker only: the value the batch's edits started from, when it was current_.
    Snapshot startedFrom_;
    // Worker only: edits whose write failed for a passing reason, in order; current_ carries them.
    std::vector<Edit> unsaved_;
    // Whether a retry of the unsaved edits is due.
    std::atomic<bool> holdsUnsaved_ = false;
    EditsLanded editsLanded_;
    std::function<void(const T&)> readPrepared_;
    mutable std::mutex mutex_;
    std::vector<Op> pending_;
    bool drainQueued_ = false;
    // A batch is being read or written on the worker.
    bool writing_ = false;
    // The write delay counts for the edits in pending_.
    bool delayCounting_ = false;
    // Tells the delay that counts from those that went with an earlier write.
    std::uint64_t delayGeneration_ = 0;
    double writeDelay_ = 0;
    Scheduler* delayScheduler_ = nullptr;
    Snapshot current_;
    // Last member: its destructor runs the queued batches while the rest still exists.
    SequencedWorker worker_;
};

// The one writer of a store file in this process (one per file and file-operations object), made on
// first use and kept for the life of the process; the quit path waits for it through waitForStoreWrites.
// The first caller's repair function and options stay: a later caller must ask for the same ones (the
// same repair function type, or none, and the same reuse), else the check fails.
template <typename T>
std::shared_ptr<StoreWriter<T>> sharedStoreWriter(const ProtectedFile::Location& location, ProtectedFile::RepairHook<T> repair,
                                                  std::function<T()> makeDefault, bool reusesUnchangedFile = false) {
    static auto* mutex = new std::mutex;
    static auto* writers = new std::vector<std::pair<std::pair<std::string, FileOperations*>, std::shared_ptr<StoreWriter<T>>>>;
    std::lock_guard lock(*mutex);
    const auto key = std::make_pair(location.file, location.files);
    for (const auto& [known, writer] : *writers) {
        if (known == key) {
            QM_INVARIANT(writer->isMadeWith(repair, reusesUnchangedFile));
            return writer;
        }
    }
    auto writer = std::make_shared<StoreWriter<T>>(location, std::move(repair), std::move(makeDefault), reusesUnchangedFile);
    writers->emplace_back(key, writer);
    registerFlushableStore(writer);
    return writer;
}

}  // namespace quenmar
