#pragma once
// Owns one native messaging host process: launches it, writes framed messages to its standard input,
// reads framed messages from its standard output, and stops it. Runs on the GLib main loop with
// non-blocking pipes; everything it reports is posted to the loop, never called back in place.
#include <gio/gio.h>
#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "extensions/runtime/BrowserNativeMessagingHost.h"
#include "extensions/runtime/NativeMessagingFrame.h"
#include "foundation/Result.h"

namespace quenmar {

class NativeMessagingWorker : public std::enable_shared_from_this<NativeMessagingWorker> {
public:
    using Completion = std::function<void(std::optional<Error>)>;

    static constexpr std::size_t kMaximumQueuedFrames = 128;
    static constexpr std::size_t kMaximumQueuedBytes = kMaximumOutgoingBodyBytes + kFrameHeaderBytes;
    static constexpr std::size_t kMaximumPendingReadMessages = 1'024;
    static constexpr std::size_t kMaximumPendingReadBytes = 8'388'608;
    static constexpr std::size_t kEventBudgetBytes = 262'144;
    static constexpr std::size_t kReadChunkBytes = 65'536;
    static constexpr unsigned kTerminationGraceMilliseconds = 1'000;

    static std::shared_ptr<NativeMessagingWorker> create();
    ~NativeMessagingWorker();
    NativeMessagingWorker(const NativeMessagingWorker&) = delete;
    NativeMessagingWorker& operator=(const NativeMessagingWorker&) = delete;

    std::function<void(const nlohmann::json&)> onMessage;
    std::function<void(std::optional<Error>)> onDisconnect;

    // Resolves the host again, refuses it when it differs from the expected one, then launches it.
    void start(const std::string& hostName, const std::string& extensionIdentifier,
               const std::vector<std::string>& searchDirectories,
               std::optional<BrowserNativeMessagingHost> expectedHost, Completion completion);
    void send(const nlohmann::json& message, Completion completion);
    // Stops the host (SIGTERM, SIGKILL after the grace period) and reports the end without an error.
    void close();
    // The quit path: SIGKILL at once.
    void terminateImmediately(std::function<void()> completion);

    // Kills every live host; workers made afterwards never launch.
    static void terminateAllForApplicationExit();
    static void resetApplicationExitForTesting();

    // The host's process id while it runs (0 otherwise).
    pid_t processId() const;
    bool isStopped() const { return stopped_; }

private:
    struct Write {
        std::string data;
        std::size_t offset = 0;
        Completion completion;
    };

    NativeMessagingWorker() = default;
    void launch(const BrowserNativeMessagingHost& host, Completion completion);
    void flushWrites();
    void readAvailable(bool drain);
    bool processReceived();
    void handleProcessExit();
    void stop(std::optional<Error> error, bool notify);
    void resumeWriteSource();
    void suspendWriteSource();
    void complete(Completion completion, std::optional<Error> error);

    bool immediateTerminationRequested_ = false;
    GSubprocess* process_ = nullptr;
    GCancellable* exitWatch_ = nullptr;
    guint readSource_ = 0;
    guint writeSource_ = 0;
    int input_ = -1;   // our end of the host's standard input
    int output_ = -1;  // our end of the host's standard output
    FrameParser received_;
    bool stopped_ = false;
    bool started_ = false;
    std::size_t pendingReadMessages_ = 0;
    std::size_t pendingReadBytes_ = 0;
    std::deque<Write> writes_;
    std::size_t pendingWriteBytes_ = 0;
};

}  // namespace quenmar
