#pragma once
// One connection to a native messaging host, as the session layer sees it: send messages, get the
// host's messages and the end of the connection on the main loop.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "extensions/runtime/NativeMessagingWorker.h"

namespace quenmar {

class BrowserNativeMessagingSession : public std::enable_shared_from_this<BrowserNativeMessagingSession> {
public:
    using MessageHandler = std::function<void(const nlohmann::json&)>;
    using DisconnectHandler = std::function<void(std::optional<Error>)>;
    using Completion = std::function<void(std::optional<Error>)>;

    static constexpr int kMaximumPendingSends = 128;

    // Makes the session and starts the host; started reports success or the start's error. Closing the
    // session before the start completes makes it fail with a cancellation error (or not report at all
    // once the session is released).
    static std::shared_ptr<BrowserNativeMessagingSession> connect(
        const std::string& hostName, const std::string& extensionIdentifier,
        const std::vector<std::string>& searchDirectories, std::optional<BrowserNativeMessagingHost> expectedHost,
        MessageHandler onMessage, DisconnectHandler onDisconnect, Completion started);

    ~BrowserNativeMessagingSession();

    // Refuses at once with disconnected or queueFull; otherwise completion reports the write.
    Status send(nlohmann::json message, Completion completion);
    void close();

    bool isConnected() const { return isConnected_; }
    void markNotConnected() { isConnected_ = false; }
    int pendingSends() const { return pendingSends_; }
    pid_t processId() const { return worker_ ? worker_->processId() : 0; }

private:
    BrowserNativeMessagingSession() = default;

    std::shared_ptr<NativeMessagingWorker> worker_;
    bool isConnected_ = true;
    bool didDeliverDisconnect_ = false;
    int pendingSends_ = 0;
    MessageHandler onMessage_;
    DisconnectHandler onDisconnect_;
};

}  // namespace quenmar
