#pragma once
// What the engine needs of the side that keeps the extensions' records and native messaging. The engine
// owns this interface and the runtime implements it, so the engine never sees the runtime or the manager.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "extensions/engine/ExtensionApi.h"
#include "extensions/engine/ExtensionMessagePort.h"
#include "foundation/Result.h"

namespace quenmar {

class ExtensionRuntimeHost {
public:
    virtual ~ExtensionRuntimeHost() = default;

    virtual Status openOptionsPage(const std::string& recordId) = 0;
    // The problems an extension met changed (the extensions list shows them).
    virtual void errorsChanged() = 0;
    // False when the note was there already.
    virtual bool recordCompatibilityNote(const std::string& recordId, const std::string& key) = 0;
    virtual void sendNativeMessage(const std::string& recordId, const nlohmann::json& message, std::optional<std::string> hostName,
                                   ExtensionApiReply reply) = 0;
    virtual void connectNative(const std::string& recordId, std::shared_ptr<ExtensionMessagePort> port,
                               std::function<void(std::optional<Error>)> completion) = 0;

    // The installed records, as the manager knows them; none without a manager or a record.
    virtual std::optional<nlohmann::json> managementInfo(const std::string& recordId) const = 0;
    virtual std::optional<std::string> storeIdentifier(const std::string& recordId) const = 0;
    virtual std::optional<std::string> recordName(const std::string& recordId) const = 0;
    virtual bool isBundledPasswords(const std::string& recordId) const = 0;
};

}  // namespace quenmar
