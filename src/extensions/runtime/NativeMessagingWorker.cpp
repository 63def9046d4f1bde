#include "extensions/runtime/NativeMessagingWorker.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <glib-unix.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "extensions/runtime/NativeMessagingError.h"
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

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool isRunning(GSubprocess* process) { return process && g_subprocess_get_identifier(process) != nullptr; }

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

bool makeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

struct WeakWorker {
    std::weak_ptr<NativeMessagingWorker> value;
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

pid_t NativeMessagingWorker::processId() const {
    if (!isRunning(process_)) return 0;
    return static_cast<pid_t>(std::atoi(g_subprocess_get_identifier(process_)));
}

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

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    const auto folder = folderOf(host.executablePath);
    g_subprocess_launcher_set_cwd(launcher, folder.c_str());
    const char* argv[] = {host.executablePath.c_str(), host.extensionOrigin.c_str(), nullptr};
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, argv, &error);
    g_object_unref(launcher);
    if (!process_) {
        g_clear_error(&error);
        return fail(makeError(BrowserNativeMessagingError::launchFailed));
    }
    // The child's ends of the pipes are already closed here, so the host's exit shows as end of file.
    input_ = g_unix_output_stream_get_fd(G_UNIX_OUTPUT_STREAM(g_subprocess_get_stdin_pipe(process_)));
    output_ = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(process_)));
    if (!makeNonBlocking(input_) || !makeNonBlocking(output_)) {
        return fail(makeError(BrowserNativeMessagingError::communicationFailed));
    }

    exitWatch_ = g_cancellable_new();
    auto* watcher = new WeakWorker{weak_from_this()};
    g_subprocess_wait_async(
        process_, exitWatch_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WeakWorker> watcher(static_cast<WeakWorker*>(data));
            GError* waitError = nullptr;
            const bool exited = g_subprocess_wait_finish(G_SUBPROCESS(source), result, &waitError);
            g_clear_error(&waitError);
            if (!exited) return;  // the watch was withdrawn
            if (auto self = watcher->value.lock()) self->handleProcessExit();
        },
        watcher);

    if (immediateTerminationRequested_) {
        g_subprocess_force_exit(process_);
        return fail(cancelledError());
    }

    auto* reader = new WeakWorker{weak_from_this()};
    readSource_ = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, output_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer data) -> gboolean {
            if (auto self = static_cast<WeakWorker*>(data)->value.lock()) self->readAvailable(false);
            return G_SOURCE_CONTINUE;
        },
        reader, [](gpointer data) { delete static_cast<WeakWorker*>(data); });
    started_ = true;
    completion(std::nullopt);
}

void NativeMessagingWorker::resumeWriteSource() {
    if (writeSource_ != 0 || input_ < 0) return;
    auto* writer = new WeakWorker{weak_from_this()};
    writeSource_ = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, input_, static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP),
        [](gint, GIOCondition, gpointer data) -> gboolean {
            if (auto self = static_cast<WeakWorker*>(data)->value.lock()) self->flushWrites();
            return G_SOURCE_CONTINUE;
        },
        writer, [](gpointer data) { delete static_cast<WeakWorker*>(data); });
}

void NativeMessagingWorker::suspendWriteSource() {
    if (writeSource_ != 0) g_source_remove(writeSource_);
    writeSource_ = 0;
}

void NativeMessagingWorker::send(const nlohmann::json& message, Completion completion) {
    if (!started_ || stopped_) return complete(std::move(completion), makeError(BrowserNativeMessagingError::disconnected));
    auto frame = encodeFrame(message);
    if (!frame) return complete(std::move(completion), frame.error());
    if (writes_.size() >= kMaximumQueuedFrames || pendingWriteBytes_ + frame->size() > kMaximumQueuedBytes) {
        return complete(std::move(completion), makeError(BrowserNativeMessagingError::queueFull));
    }
    pendingWriteBytes_ += frame->size();
    writes_.push_back(Write{std::move(frame.value()), 0, std::move(completion)});
    resumeWriteSource();
}

void NativeMessagingWorker::flushWrites() {
    if (stopped_ || input_ < 0) return;
    auto keepAlive = shared_from_this();
    std::size_t budget = kEventBudgetBytes;
    while (!writes_.empty() && budget > 0) {
        auto& write = writes_.front();
        const auto count = std::min(write.data.size() - write.offset, budget);
        const auto written = writeWithoutBrokenPipeSignal(input_, write.data.data() + write.offset, count);
        if (written > 0) {
            write.offset += static_cast<std::size_t>(written);
            budget -= static_cast<std::size_t>(written);
            if (write.offset == write.data.size()) {
                pendingWriteBytes_ -= write.data.size();
                auto completion = std::move(write.completion);
                writes_.pop_front();
                complete(std::move(completion), std::nullopt);
            }
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) return;
        return stop(makeError(BrowserNativeMessagingError::communicationFailed), true);
    }
    if (writes_.empty()) suspendWriteSource();
}

void NativeMessagingWorker::readAvailable(bool drain) {
    if (stopped_ || output_ < 0) return;
    auto keepAlive = shared_from_this();
    char buffer[kReadChunkBytes];
    std::size_t budget = kEventBudgetBytes;
    while (!stopped_ && (drain || budget > 0)) {
        const auto count = ::read(output_, buffer, sizeof buffer);
        if (count > 0) {
            received_.append(buffer, static_cast<std::size_t>(count));
            budget -= std::min(budget, static_cast<std::size_t>(count));
            if (!processReceived()) return;
            continue;
        }
        if (count == 0) {
            const auto error = received_.empty() ? BrowserNativeMessagingError::disconnected
                                                 : BrowserNativeMessagingError::invalidMessage;
            return stop(makeError(error), true);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return;
        return stop(makeError(BrowserNativeMessagingError::communicationFailed), true);
    }
}

bool NativeMessagingWorker::processReceived() {
    for (;;) {
        auto frame = received_.next();
        if (frame.kind == FrameParser::Frame::Kind::incomplete) return true;
        if (frame.kind == FrameParser::Frame::Kind::failed) {
            stop(frame.error, true);
            return false;
        }
        if (pendingReadMessages_ >= kMaximumPendingReadMessages ||
            pendingReadBytes_ + frame.bodyBytes > kMaximumPendingReadBytes) {
            stop(makeError(BrowserNativeMessagingError::queueFull), true);
            return false;
        }
        ++pendingReadMessages_;
        pendingReadBytes_ += frame.bodyBytes;
        std::weak_ptr<NativeMessagingWorker> weak = weak_from_this();
        post([weak, value = std::move(frame.value), size = frame.bodyBytes] {
            auto self = weak.lock();
            if (!self) return;
            if (self->onMessage) self->onMessage(value);
            self->pendingReadMessages_ -= 1;
            self->pendingReadBytes_ -= size;
        });
    }
}

void NativeMessagingWorker::handleProcessExit() {
    if (stopped_) return;
    auto keepAlive = shared_from_this();
    readAvailable(true);
    if (stopped_) return;
    const auto error = received_.empty() ? BrowserNativeMessagingError::disconnected
                                         : BrowserNativeMessagingError::invalidMessage;
    stop(makeError(error), true);
}

void NativeMessagingWorker::stop(std::optional<Error> error, bool notify) {
    if (stopped_) return;
    stopped_ = true;

    if (readSource_ != 0) g_source_remove(readSource_);
    readSource_ = 0;
    suspendWriteSource();
    // The descriptors belong to the process's pipe streams: closing the streams closes them.
    if (process_) {
        if (auto* stdinPipe = g_subprocess_get_stdin_pipe(process_)) g_output_stream_close(stdinPipe, nullptr, nullptr);
        if (auto* stdoutPipe = g_subprocess_get_stdout_pipe(process_)) g_input_stream_close(stdoutPipe, nullptr, nullptr);
    }
    input_ = -1;
    output_ = -1;
    received_.clear();

    auto writes = std::move(writes_);
    writes_.clear();
    pendingWriteBytes_ = 0;
    for (auto& write : writes) {
        complete(std::move(write.completion),
                 error ? error : std::optional<Error>(makeError(BrowserNativeMessagingError::disconnected)));
    }

    if (exitWatch_) {
        g_cancellable_cancel(exitWatch_);
        g_clear_object(&exitWatch_);
    }
    if (process_) {
        if (isRunning(process_)) {
            g_subprocess_send_signal(process_, SIGTERM);
            // The grace period outlives the worker: the timer keeps its own reference to the process.
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, kTerminationGraceMilliseconds,
                [](gpointer data) -> gboolean {
                    auto* process = static_cast<GSubprocess*>(data);
                    if (isRunning(process)) g_subprocess_force_exit(process);
                    return G_SOURCE_REMOVE;
                },
                g_object_ref(process_), g_object_unref);
        }
        g_clear_object(&process_);
    }

    if (notify && started_) {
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
    if (isRunning(process_)) g_subprocess_force_exit(process_);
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
}

void NativeMessagingWorker::resetApplicationExitForTesting() { registry().applicationIsTerminating = false; }

}  // namespace quenmar
