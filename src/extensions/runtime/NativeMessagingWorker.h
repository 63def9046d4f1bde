#pragma once
// Owns one native messaging host process: launches it, writes framed messages to its standard input,
// reads framed messages from its standard output, and stops it. The pipes, the framing and the JSON
// encoding and decoding are the work of a sequenced worker of the host's own; the main loop gets only finished
// messages, write results and the end of the connection, in the order they happened, at a priority below
// painting. Everything it reports is called on the main loop, never in place.
#include <glib.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "extensions/runtime/BrowserNativeMessagingHost.h"
#include "extensions/runtime/NativeHostProcess.h"
#include "extensions/runtime/NativeMessagingFrame.h"
#include "foundation/Result.h"
#include "foundation/SequencedWorker.h"

namespace quenmar {

class NativeMessagingWorker : public std::enable_shared_from_this<NativeMessagingWorker> {
public:
    using Completion = std::function<void(std::optional<Error>)>;

    static constexpr std::size_t kMaximumQueuedFrames = 128;
    static constexpr std::size_t kMaximumQueuedBytes = kMaximumOutgoingBodyBytes + kFrameHeaderBytes;
    static constexpr std::size_t kMaximumPendingReadMessages = 1'024;
    static constexpr std::size_t kMaximumPendingReadBytes = 8'388'608;
    static constexpr std::size_t kReadChunkBytes = 65'536;
    // What the host's input pipe grows to when a message larger than it is queued.
    static constexpr std::size_t kLargeMessagePipeBytes = 1'048'576;
    // The main loop's share of each turn for delivering messages; the rest waits for the next turn.
    static constexpr unsigned kDeliveryBudgetMicroseconds = 4'000;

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
    // The message is encoded on the host's thread; too large a message is refused as soon as its text
    // passes the limit.
    void send(nlohmann::json message, Completion completion);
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

    struct Channel;

private:
    NativeMessagingWorker() = default;
    void launch(const BrowserNativeMessagingHost& host, Completion completion);
    void handleProcessExit();
    void stop(std::optional<Error> error, bool notify);
    void stopThread();
    // Delivers what the host's thread finished, within the turn's budget; false when nothing is left.
    bool deliver();
    void complete(Completion completion, std::optional<Error> error);

    bool immediateTerminationRequested_ = false;
    std::unique_ptr<NativeHostProcess> process_;
    std::shared_ptr<Channel> channel_;
    // Runs the host's I/O loop as its one task, for the life of the connection.
    std::unique_ptr<SequencedWorker> hostIO_;
    bool stopped_ = false;
    bool started_ = false;
    std::uint64_t nextSend_ = 1;
    std::map<std::uint64_t, Completion> sends_;  // written or refused by the thread, then completed here
};

}  // namespace quenmar
