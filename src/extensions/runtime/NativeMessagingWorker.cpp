#include "extensions/runtime/NativeMessagingWorker.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "extensions/runtime/NativeHostProcess.h"
#include "extensions/runtime/NativeMessagingError.h"
#include "foundation/Checks.h"
#include "foundation/Scheduler.h"

namespace quenmar {
namespace {

struct Registry {
    std::vector<std::weak_ptr<NativeMessagingWorker>> liveWorkers;
    bool applicationIsTerminating = false;
};

// Main thread only, like every worker.
Registry& registry() {
    static Registry instance;
    return instance;
}

void post(std::function<void()> task) { MainLoopScheduler::shared().post(std::move(task)); }

// Writing to a host that has gone away must give EPIPE, never a SIGPIPE that ends the browser, even
// when the process has not set SIGPIPE to be ignored: block it for this thread around the write and
// swallow the one the write raised.
ssize_t writeWithoutBrokenPipeSignal(int fd, const char* bytes, std::size_t count) {
    sigset_t pipeSignal, previousMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    const bool alreadyPending = sigismember(&pendingBefore, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    const auto written = ::write(fd, bytes, count);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && !alreadyPending) {
        const struct timespec immediately {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &immediately) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = writeError;
    return written;
}

}  // namespace

// What the main loop and the host's thread share; everything but the descriptors under the mutex.
struct NativeMessagingWorker::Channel {
    struct Outgoing {
        std::uint64_t send;
        nlohmann::json message;
    };
    struct Event {
        enum class Kind { message, written, ended, disconnected };
        Kind kind;
        nlohmann::json message;
        std::size_t bytes = 0;
        std::uint64_t send = 0;
        std::optional<Error> error;
    };

    std::weak_ptr<NativeMessagingWorker> owner;
    int input = -1;   // our end of the host's standard input
    int output = -1;  // our end of the host's standard output
    int wakeRead = -1;
    int wakeWrite = -1;

    std::mutex mutex;
    std::deque<Outgoing> outgoing;
    std::deque<Event> events;
    std::size_t undeliveredMessages = 0;
    std::size_t undeliveredBytes = 0;
    bool readingPaused = false;
    bool deliveryScheduled = false;
    bool processExited = false;
    bool stopping = false;

    ~Channel() {
        if (wakeRead >= 0) ::close(wakeRead);
        if (wakeWrite >= 0) ::close(wakeWrite);
    }

    void wake() const {
        const char byte = 1;
        (void)!::write(wakeWrite, &byte, 1);  // a full pipe already wakes the thread
    }

    // Reading pauses while the main loop has this much still to deliver, well before the limits.
    bool shouldPauseReading() const {
        return undeliveredMessages >= kMaximumPendingReadMessages / 2 || undeliveredBytes >= kMaximumPendingReadBytes / 2;
    }

    // Called with the mutex held.
    void push(Event event) {
        events.push_back(std::move(event));
        if (deliveryScheduled) return;
        deliveryScheduled = true;
        scheduleDelivery(owner);
    }

    // Below painting: a host that streams cannot hold back the window's frames. Posted again while
    // deliveries remain after the turn's budget.
    static void scheduleDelivery(std::weak_ptr<NativeMessagingWorker> worker) {
        MainLoopScheduler::shared().postAtIdlePriority([worker] {
            auto self = worker.lock();
            if (self && self->deliver()) scheduleDelivery(worker);
        });
    }
};

namespace {

using Channel = NativeMessagingWorker::Channel;
using Event = Channel::Event;

// The host's thread: encodes and writes what the main loop hands over, reads and decodes what the host
// writes, and hands back events until the connection ends or the main loop stops it.
class HostIO {
public:
    explicit HostIO(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

    void run() {
        // Under contention the window's thread goes first: a busy host slows itself, not the interface.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
        for (;;) {
            std::deque<Channel::Outgoing> outgoing;
            bool exited = false;
            bool paused = false;
            {
                std::lock_guard<std::mutex> lock(channel_->mutex);
                if (channel_->stopping) return;
                outgoing.swap(channel_->outgoing);
                exited = channel_->processExited;
                paused = channel_->readingPaused = channel_->shouldPauseReading();
            }
            for (auto& item : outgoing) queue(item);
            if (!flushWrites()) return;
            if (exited) {
                // The host is gone: take what it wrote before it went, then end.
                if (!readAvailable(true)) return;
                return end(received_.empty() ? BrowserNativeMessagingError::disconnected : BrowserNativeMessagingError::invalidMessage);
            }

            pollfd fds[3] = {{channel_->wakeRead, POLLIN, 0}, {paused ? -1 : channel_->output, POLLIN, 0},
                             {writes_.empty() ? -1 : channel_->input, POLLOUT, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return end(BrowserNativeMessagingError::communicationFailed);
            }
            if (fds[0].revents & POLLIN) {
                char drained[64];
                while (::read(channel_->wakeRead, drained, sizeof drained) > 0) {
                }
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!readAvailable(false)) return;
            }
        }
    }

private:
    struct Write {
        std::string data;
        std::size_t offset = 0;
        std::uint64_t send = 0;
    };

    void emit(Event event) {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->push(std::move(event));
    }
    void written(std::uint64_t send, std::optional<Error> error) { emit(Event{Event::Kind::written, {}, 0, send, std::move(error)}); }
    void end(BrowserNativeMessagingError error) { emit(Event{Event::Kind::ended, {}, 0, 0, makeError(error)}); }
    void end(Error error) { emit(Event{Event::Kind::ended, {}, 0, 0, std::move(error)}); }

    void queue(Channel::Outgoing& item) {
        auto frame = encodeFrame(item.message);
        item.message = nullptr;
        if (!frame) return written(item.send, frame.error());
        growInputPipeFor(frame->size());
        if (writes_.size() >= NativeMessagingWorker::kMaximumQueuedFrames ||
            queuedBytes_ + frame->size() > NativeMessagingWorker::kMaximumQueuedBytes) {
            return written(item.send, makeError(BrowserNativeMessagingError::queueFull));
        }
        queuedBytes_ += frame->size();
        writes_.push_back(Write{std::move(frame).value(), 0, item.send});
    }

    // A message larger than the host's input pipe passes through it in as many hand-offs between this thread
    // and the host as it fills the pipe, each of them waiting for the scheduler on a crowded machine: 64 MiB
    // took a thousand through the usual 64 KiB. The pipe grows once, if the system lets it; the writes work
    // either way.
    void growInputPipeFor(std::size_t bytes) {
        if (inputPipeGrown_) return;
        const int capacity = ::fcntl(channel_->input, F_GETPIPE_SZ);
        if (capacity < 0 || bytes <= static_cast<std::size_t>(capacity)) return;
        inputPipeGrown_ = true;
        (void)::fcntl(channel_->input, F_SETPIPE_SZ, static_cast<int>(NativeMessagingWorker::kLargeMessagePipeBytes));
    }

    // False when the connection ended.
    bool flushWrites() {
        while (!writes_.empty()) {
            auto& write = writes_.front();
            const auto written = writeWithoutBrokenPipeSignal(channel_->input, write.data.data() + write.offset, write.data.size() - write.offset);
            if (written > 0) {
                write.offset += static_cast<std::size_t>(written);
                if (write.offset == write.data.size()) {
                    queuedBytes_ -= write.data.size();
                    const auto send = write.send;
                    writes_.pop_front();
                    this->written(send, std::nullopt);
                }
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && errno == EAGAIN) return true;
            end(BrowserNativeMessagingError::communicationFailed);
            return false;
        }
        return true;
    }

    // Reads until the pipe is empty, or a few chunks' worth unless draining; false when the connection ended.
    bool readAvailable(bool drain) {
        char buffer[NativeMessagingWorker::kReadChunkBytes];
        for (int chunk = 0; drain || chunk < 4; ++chunk) {
            const auto count = ::read(channel_->output, buffer, sizeof buffer);
            if (count > 0) {
                received_.append(buffer, static_cast<std::size_t>(count));
                if (!processReceived()) return false;
                continue;
            }
            if (count == 0) {
                end(received_.empty() ? BrowserNativeMessagingError::disconnected : BrowserNativeMessagingError::invalidMessage);
                return false;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return true;
            end(BrowserNativeMessagingError::communicationFailed);
            return false;
        }
        return true;
    }

    // Decodes every complete frame read so far, then hands them over at once: what the main loop has not
    // taken yet counts against the limits.
    bool processReceived() {
        std::vector<FrameParser::Frame> frames;
        std::optional<Error> failure;
        for (;;) {
            auto frame = received_.next();
            if (frame.kind == FrameParser::Frame::Kind::incomplete) break;
            if (frame.kind == FrameParser::Frame::Kind::failed) {
                failure = frame.error;
                break;
            }
            frames.push_back(std::move(frame));
        }
        std::lock_guard<std::mutex> lock(channel_->mutex);
        for (auto& frame : frames) {
            if (channel_->undeliveredMessages >= NativeMessagingWorker::kMaximumPendingReadMessages ||
                channel_->undeliveredBytes + frame.bodyBytes > NativeMessagingWorker::kMaximumPendingReadBytes) {
                channel_->push(Event{Event::Kind::ended, {}, 0, 0, makeError(BrowserNativeMessagingError::queueFull)});
                return false;
            }
            ++channel_->undeliveredMessages;
            channel_->undeliveredBytes += frame.bodyBytes;
            channel_->push(Event{Event::Kind::message, std::move(frame.value), frame.bodyBytes, 0, std::nullopt});
        }
        if (!failure) return true;
        channel_->push(Event{Event::Kind::ended, {}, 0, 0, std::move(failure)});
        return false;
    }

    std::shared_ptr<Channel> channel_;
    FrameParser received_;
    std::deque<Write> writes_;
    std::size_t queuedBytes_ = 0;
    bool inputPipeGrown_ = false;
};

}  // namespace

std::shared_ptr<NativeMessagingWorker> NativeMessagingWorker::create() {
    std::shared_ptr<NativeMessagingWorker> worker(new NativeMessagingWorker());
    auto& live = registry();
    worker->immediateTerminationRequested_ = live.applicationIsTerminating;
    std::erase_if(live.liveWorkers, [](const auto& entry) { return entry.expired(); });
    live.liveWorkers.push_back(worker);
    return worker;
}

NativeMessagingWorker::~NativeMessagingWorker() { stop(std::nullopt, false); }

pid_t NativeMessagingWorker::processId() const { return process_ && !process_->hasExited() ? process_->pid() : 0; }

void NativeMessagingWorker::complete(Completion completion, std::optional<Error> error) {
    if (!completion) return;
    post([completion = std::move(completion), error = std::move(error)] { completion(error); });
}

void NativeMessagingWorker::start(const std::string& hostName, const std::string& extensionIdentifier,
                                  const std::vector<std::string>& searchDirectories,
                                  std::optional<BrowserNativeMessagingHost> expectedHost, Completion completion) {
    std::weak_ptr<NativeMessagingWorker> weak = weak_from_this();
    BrowserNativeMessagingHost::resolveAsync(
        hostName, extensionIdentifier, searchDirectories,
        [weak, expectedHost = std::move(expectedHost), completion = std::move(completion)](
            Result<BrowserNativeMessagingHost> host) mutable {
            auto self = weak.lock();
            if (!self) return;
            if (self->stopped_) return completion(cancelledError());
            if (!host) {
                self->stop(host.error(), false);
                return completion(host.error());
            }
            if (expectedHost && !(*expectedHost == host.value())) {
                const auto changed = makeError(BrowserNativeMessagingError::hostChanged);
                self->stop(changed, false);
                return completion(changed);
            }
            self->launch(host.value(), std::move(completion));
        });
}

void NativeMessagingWorker::launch(const BrowserNativeMessagingHost& host, Completion completion) {
    auto fail = [&](Error error) {
        stop(error, false);
        completion(std::move(error));
    };
    if (immediateTerminationRequested_) return fail(cancelledError());

    auto launched = NativeHostProcess::launch(host.executablePath, host.extensionOrigin);
    if (!launched) return fail(launched.error());
    process_ = std::move(launched).value();
    auto channel = std::make_shared<Channel>();
    channel->owner = weak_from_this();
    // The child's ends of the pipes are closed already, so the host's exit shows as end of file.
    channel->input = process_->input();
    channel->output = process_->output();
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(makeError(BrowserNativeMessagingError::communicationFailed));
    channel->wakeRead = wake[0];
    channel->wakeWrite = wake[1];
    channel_ = channel;

    std::weak_ptr<NativeMessagingWorker> weak = weak_from_this();
    process_->onExit([weak] {
        if (auto self = weak.lock()) self->handleProcessExit();
    });

    if (immediateTerminationRequested_) {
        process_->killGroup();
        return fail(cancelledError());
    }

    hostIO_ = std::make_unique<SequencedWorker>();
    hostIO_->post([channel = channel_] { HostIO(channel).run(); });
    started_ = true;
    completion(std::nullopt);
}

void NativeMessagingWorker::send(nlohmann::json message, Completion completion) {
    QM_ASSERT_MAIN_THREAD();
    if (!started_ || stopped_ || !channel_) {
        return complete(std::move(completion), makeError(BrowserNativeMessagingError::disconnected));
    }
    if (sends_.size() >= kMaximumQueuedFrames) return complete(std::move(completion), makeError(BrowserNativeMessagingError::queueFull));
    const auto id = nextSend_++;
    sends_.emplace(id, std::move(completion));
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->outgoing.push_back(Channel::Outgoing{id, std::move(message)});
    }
    channel_->wake();
}

bool NativeMessagingWorker::deliver() {
    QM_ASSERT_MAIN_THREAD();
    auto keepAlive = shared_from_this();
    auto channel = channel_;
    if (!channel) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kDeliveryBudgetMicroseconds);
    do {
        std::optional<Event> event;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            if (channel->events.empty()) {
                channel->deliveryScheduled = false;
                return false;
            }
            event.emplace(std::move(channel->events.front()));
            channel->events.pop_front();
        }
        switch (event->kind) {
        case Event::Kind::message: {
            if (onMessage) onMessage(event->message);
            std::lock_guard<std::mutex> lock(channel->mutex);
            // Counted when the host's loop queued the message.
            QM_INVARIANT(channel->undeliveredMessages > 0 && channel->undeliveredBytes >= event->bytes);
            channel->undeliveredMessages -= 1;
            channel->undeliveredBytes -= event->bytes;
            if (channel->readingPaused && !channel->shouldPauseReading()) {
                channel->readingPaused = false;
                channel->wake();
            }
            break;
        }
        case Event::Kind::written: {
            auto found = sends_.find(event->send);
            if (found == sends_.end()) break;  // completed by the stop already
            auto completion = std::move(found->second);
            sends_.erase(found);
            if (completion) completion(std::move(event->error));
            break;
        }
        case Event::Kind::ended: stop(std::move(event->error), true); break;
        case Event::Kind::disconnected:
            if (onDisconnect) onDisconnect(std::move(event->error));
            break;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return true;
}

void NativeMessagingWorker::handleProcessExit() {
    if (stopped_ || !channel_) return;
    // The thread takes what the host wrote before it went, then reports the end.
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->processExited = true;
    }
    channel_->wake();
}

void NativeMessagingWorker::stopThread() {
    if (!hostIO_) return;
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->stopping = true;
    }
    channel_->wake();
    // Waits for the loop, which ends at the wake.
    hostIO_.reset();
}

void NativeMessagingWorker::stop(std::optional<Error> error, bool notify) {
    if (stopped_) return;
    stopped_ = true;

    stopThread();
    auto sends = std::move(sends_);
    sends_.clear();
    for (auto& [id, completion] : sends) {
        complete(std::move(completion), error ? error : std::optional<Error>(makeError(BrowserNativeMessagingError::disconnected)));
    }

    // Closes the pipes, now that the thread is done with them, and ends the host's group.
    process_.reset();

    if (notify && started_ && channel_) {
        // After the messages that came before it.
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->push(Event{Event::Kind::disconnected, {}, 0, 0, std::move(error)});
    } else if (notify && started_) {
        std::weak_ptr<NativeMessagingWorker> weak = weak_from_this();
        post([weak, error = std::move(error)] {
            auto self = weak.lock();
            if (self && self->onDisconnect) self->onDisconnect(error);
        });
    }
}

void NativeMessagingWorker::close() { stop(std::nullopt, true); }

void NativeMessagingWorker::terminateImmediately(std::function<void()> completion) {
    immediateTerminationRequested_ = true;
    if (process_) process_->killGroup();
    stop(std::nullopt, true);
    if (completion) completion();
}

void NativeMessagingWorker::terminateAllForApplicationExit() {
    auto& live = registry();
    live.applicationIsTerminating = true;
    std::vector<std::shared_ptr<NativeMessagingWorker>> workers;
    for (const auto& entry : live.liveWorkers) {
        if (auto worker = entry.lock()) workers.push_back(std::move(worker));
    }
    // Everything runs on this loop, so each host is killed before the call returns; nothing to wait for.
    for (auto& worker : workers) worker->terminateImmediately(nullptr);
    // Hosts already asked to end would outlive the loop that was to end them after their grace period.
    NativeHostProcess::killGroupsInGracePeriod();
}

void NativeMessagingWorker::resetApplicationExitForTesting() { registry().applicationIsTerminating = false; }

}  // namespace quenmar
