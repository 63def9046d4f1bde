/*
 * Joins a native-messaging handler to an extension document through callbacks, with one flag for
 * both directions. sendMessage and disconnect are called from the native side and go out through
 * the functions given to the constructor; posted and closedByExtension carry the extension's
 * actions to the handlers set later. Whichever side closes first sets the flag, and the other's
 * close then does nothing.
 */
#pragma once
// A connectNative() port: the extension's end lives in one of its documents, the other in native messaging.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "extensions/engine/ExtensionMessagePort.h"

namespace quenmar {

class ExtensionNativePort final : public ExtensionMessagePort {
public:
    ExtensionNativePort(std::string application, std::function<void(const nlohmann::json&)> toExtension,
                        std::function<void(std::optional<std::string>)> closed)
        : application_(std::move(application)), toExtension_(std::move(toExtension)), closed_(std::move(closed)) {}
    std::optional<std::string> applicationIdentifier() const override { return application_; }
    bool isDisconnected() const override { return disconnected_; }
    void setMessageHandler(MessageHandler handler) override { messageHandler_ = std::move(handler); }
    void setDisconnectHandler(DisconnectHandler handler) override { disconnectHandler_ = std::move(handler); }
    void sendMessage(const nlohmann::json& message, std::function<void(std::optional<Error>)> completion) override {
        if (disconnected_) {
            if (completion) completion(Error{"Attempting to use a disconnected port object"});
            return;
        }
        toExtension_(message);
        // Success is reported as soon as toExtension_ returns.
        if (completion) completion(std::nullopt);
    }
    void disconnect(std::optional<Error> error) override {
        // The flag is set before the callback runs, so a close made from inside it returns at
        // once. The side that closes gets no notice of its own.
        if (std::exchange(disconnected_, true)) return;
        closed_(error ? std::optional<std::string>(error->message) : std::nullopt);
    }
    // The extension's side.
    void posted(const nlohmann::json& message) {
        // A message that arrives before a handler is set is dropped, not queued.
        if (!disconnected_ && messageHandler_) messageHandler_(message, std::nullopt);
    }
    void closedByExtension() {
        if (std::exchange(disconnected_, true)) return;
        // Moving the handler into a local keeps it alive while it runs, even if it installs
        // another.
        if (auto handler = std::move(disconnectHandler_)) handler(std::nullopt);
    }

private:
    std::string application_;
    std::function<void(const nlohmann::json&)> toExtension_;
    std::function<void(std::optional<std::string>)> closed_;
    MessageHandler messageHandler_;
    DisconnectHandler disconnectHandler_;
    bool disconnected_ = false;
};

}  // namespace quenmar
