#pragma once
// What native messaging needs of the extension runtime: a loaded extension context, a message port
// opened by an extension, and the extension manager's eligibility answers.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "extensions/engine/ExtensionMessagePort.h"
#include "foundation/Result.h"

namespace quenmar {

// A loaded extension. Identity is the object: a reloaded extension is a new context.
class ExtensionContext {
public:
    virtual ~ExtensionContext() = default;
    // The extension's display name; empty when it has none.
    virtual std::string displayName() const = 0;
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
