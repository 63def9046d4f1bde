#pragma once
// What native messaging needs of the extension runtime: a loaded extension context, a message port
// opened by an extension, and the extension manager's eligibility answers.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace quenmar {

// A loaded extension. Identity is the object: a reloaded extension is a new context.
class ExtensionContext {
public:
    virtual ~ExtensionContext() = default;
    // The extension's display name; empty when it has none.
    virtual std::string displayName() const = 0;
};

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

// Who an extension is for native messaging: its record and its store identifier.
struct NativeMessagingIdentity {
    std::string identifier;       // the installed record's UUID
    std::string storeIdentifier;  // 32 letters 'a' to 'p'
    bool operator==(const NativeMessagingIdentity&) const = default;
};

// The extension manager's side.
class NativeMessagingOwner {
public:
    virtual ~NativeMessagingOwner() = default;
    // Fails with the manager's reason when the extension may not use native messaging.
    virtual Result<NativeMessagingIdentity> nativeMessagingStoreIdentifier(const ExtensionContext& context) = 0;
    virtual bool isBundledPasswordsExtension(const ExtensionContext& context) = 0;
};

struct NativeMessagingApprovalRequest {
    std::string title;
    std::string detail;
    const void* parentWindow = nullptr;
};

// Asks the user; answer(true) only for an approval. May return a function that withdraws the question.
using NativeMessagingApproval =
    std::function<std::function<void()>(const NativeMessagingApprovalRequest&, std::function<void(bool)> answer)>;

}  // namespace quenmar
