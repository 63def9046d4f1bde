/*
 * A test loads an extension with context, speaks for it with caller and sends the call through
 * callAndWait. Events that the API sends meanwhile collect in RecordingEventSink for later checks.
 * The record and the identifier given to caller should be the ones given to context, as they tie a
 * call to a loaded extension.
 */
#pragma once
// What the extension API namespace tests share: an event sink that records, callers and calls.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/engine/ExtensionApi.h"
#include "support/Wait.h"

namespace quenmar::test {

struct RecordedEvent {
    std::string recordId;
    std::string name;
    nlohmann::json arguments;
};

class RecordingEventSink final : public ExtensionEventSink {
public:
    void dispatchEvent(const std::string& recordId, const std::string& eventName, const nlohmann::json& arguments) override {
        events.push_back({recordId, eventName, arguments});
    }
    // Returns copies in the order of arrival, so a result keeps its size and content when more
    // events come in later.
    std::vector<RecordedEvent> named(const std::string& name) const {
        std::vector<RecordedEvent> out;
        for (const auto& event : events)
            if (event.name == name) out.push_back(event);
        return out;
    }
    std::vector<RecordedEvent> events;
};

inline ExtensionCaller caller(const std::string& recordId, const std::string& uniqueIdentifier,
                              ExtensionCaller::Surface surface = ExtensionCaller::Surface::Background) {
    ExtensionCaller out;
    out.recordId = recordId;
    out.uniqueIdentifier = uniqueIdentifier;
    out.surface = surface;
    return out;
}

// Fields not set here, such as access and grantedPermissions, keep their defaults; a test that
// needs them sets them before loading.
inline ExtensionApiContext context(const std::string& recordId, const std::string& uniqueIdentifier, nlohmann::json manifest,
                                   std::string packagePath = {}) {
    ExtensionApiContext out;
    out.recordId = recordId;
    out.uniqueIdentifier = uniqueIdentifier;
    out.manifest = std::move(manifest);
    out.packagePath = std::move(packagePath);
    return out;
}

// Calls and turns the main loop until the reply came (at once for namespaces that answer synchronously).
inline Result<nlohmann::json> callAndWait(ExtensionApi& api, const ExtensionCaller& who, const std::string& method,
                                          const nlohmann::json& arguments) {
    std::optional<Result<nlohmann::json>> answer;
    api.call(who, method, arguments, [&](Result<nlohmann::json> reply) { answer.emplace(std::move(reply)); });
    if (!answer) waitUntil([&] { return answer.has_value(); });
    // Running out of time becomes an ordinary failure, so a test that checks ok() reports it like
    // any other error.
    if (!answer) return failure("no reply");
    return *answer;
}

}  // namespace quenmar::test
