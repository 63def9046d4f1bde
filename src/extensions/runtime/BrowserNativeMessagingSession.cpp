/*
 * Keeps the state of one connection in front of a NativeMessagingWorker. connect() ties the
 * worker's callbacks to the session and then starts it, send() limits the unfinished writes, and
 * close() is passed on to the worker. The callbacks hold the session weakly, so its life is
 * decided by those who hold the shared pointer.
 */
#include "extensions/runtime/BrowserNativeMessagingSession.h"

#include "extensions/runtime/NativeMessagingError.h"

namespace quenmar {

std::shared_ptr<BrowserNativeMessagingSession> BrowserNativeMessagingSession::connect(
    const std::string& hostName, const std::string& extensionIdentifier,
    const std::vector<std::string>& searchDirectories, std::optional<BrowserNativeMessagingHost> expectedHost,
    MessageHandler onMessage, DisconnectHandler onDisconnect, Completion started) {
    std::shared_ptr<BrowserNativeMessagingSession> session(new BrowserNativeMessagingSession());
    session->onMessage_ = std::move(onMessage);
    session->onDisconnect_ = std::move(onDisconnect);
    session->worker_ = NativeMessagingWorker::create();
    // The session owns the worker, so a strong capture would form a cycle and the destructor would
    // not run.
    std::weak_ptr<BrowserNativeMessagingSession> weak = session;
    session->worker_->onMessage = [weak](const nlohmann::json& message) {
        auto self = weak.lock();
        // Messages that arrive after markNotConnected() are dropped here.
        if (self && self->isConnected_ && self->onMessage_) self->onMessage_(message);
    };
    session->worker_->onDisconnect = [weak](std::optional<Error> error) {
        auto self = weak.lock();
        if (!self || self->didDeliverDisconnect_) return;
        // The state changes before the handler runs, so a send() from inside it is refused as
        // disconnected.
        self->isConnected_ = false;
        self->didDeliverDisconnect_ = true;
        if (self->onDisconnect_) self->onDisconnect_(std::move(error));
    };
    session->worker_->start(hostName, extensionIdentifier, searchDirectories, std::move(expectedHost),
                            std::move(started));
    return session;
}

BrowserNativeMessagingSession::~BrowserNativeMessagingSession() { close(); }

Status BrowserNativeMessagingSession::send(nlohmann::json message, Completion completion) {
    if (!isConnected_) return makeError(BrowserNativeMessagingError::disconnected);
    // With 128 writes unfinished the next one is refused, and its completion is not called.
    if (pendingSends_ >= kMaximumPendingSends) return makeError(BrowserNativeMessagingError::queueFull);
    ++pendingSends_;
    std::weak_ptr<BrowserNativeMessagingSession> weak = weak_from_this();
    worker_->send(std::move(message), [weak, completion = std::move(completion)](std::optional<Error> error) {
        // The count drops first, so the completion can send again even if the queue was full. It
        // is called even when the session is gone.
        if (auto self = weak.lock()) --self->pendingSends_;
        if (completion) completion(std::move(error));
    });
    return success();
}

void BrowserNativeMessagingSession::close() {
    if (worker_) worker_->close();
}

}  // namespace quenmar
