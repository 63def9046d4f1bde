#pragma once
// A port an extension's document opened to the outside (native messaging): the engine keeps the extension's
// end, whoever answers keeps the other.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace quenmar {

// A connection that an extension opened with connectNative().
class ExtensionMessagePort {
public:
    using MessageHandler = std::function<void(std::optional<nlohmann::json> message, std::optional<Error> error)>;
    using DisconnectHandler = std::function<void(std::optional<Error> error)>;

    virtual ~ExtensionMessagePort() = default;
    virtual std::optional<std::string> applicationIdentifier() const = 0;
    virtual bool isDisconnected() const = 0;
    virtual void setMessageHandler(MessageHandler handler) = 0;
    virtual void setDisconnectHandler(DisconnectHandler handler) = 0;
    // completion reports when the extension has taken the message, or the error.
    virtual void sendMessage(const nlohmann::json& message, std::function<void(std::optional<Error>)> completion) = 0;
    virtual void disconnect(std::optional<Error> error) = 0;
};

}  // namespace quenmar
