#pragma once
// Notifications and idle state for extensions, answered by the browser itself. Notifications live only
// in the notification centre, under identifiers that carry the extension's identity, so one extension
// never sees another's.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/api/BrowserExtensionNotificationCenter.h"
#include "foundation/Result.h"
#include "foundation/WeakReference.h"

namespace quenmar {

enum class BrowserExtensionHostFailure { invalidArgument = 1, unavailable, notificationPermissionDenied };

class BrowserExtensionHost {
public:
    static constexpr const char* kPermissionDeniedText = "System notification permission for Quenmar was denied.";
    static constexpr const char* kIdleUnavailableText = "System idle time is unavailable.";
    static constexpr std::size_t kMaximumIdentifierBytes = 2048;

    BrowserExtensionHost(std::unique_ptr<BrowserExtensionNotificationCenter> notifications, std::function<double()> idleSeconds,
                         std::function<bool()> isLocked);
    ~BrowserExtensionHost();

    // `api` is the full name ("notifications.create"); `done` runs exactly once, on the main loop.
    void handle(const std::string& api, const nlohmann::json& arguments, const std::string& extensionIdentifier,
                const std::string& extensionName, std::function<void(Result<nlohmann::json>)> done);

    static std::string notificationPrefix(const std::string& extensionIdentifier);
    static Result<std::string> systemIdentifier(const std::string& notificationIdentifier, const std::string& extensionIdentifier);
    // The extension identifier and notification identifier inside a system identifier, if it is one of ours.
    static std::optional<std::pair<std::string, std::string>> parseSystemIdentifier(const std::string& systemIdentifier);
    static Result<ExtensionNotificationContent> makeContent(const nlohmann::json& options, const std::string& extensionName,
                                                            const ExtensionNotificationContent* previous);

    // The detection interval of an idle call (`api` its full name): exactly one argument, a whole number of
    // seconds of at least 15; the refusal otherwise.
    static Result<double> idleInterval(const std::string& api, const nlohmann::json& arguments);
    // "active", "idle" or "locked" for an interval already checked.
    Result<std::string> idleState(double intervalSeconds) const;
    BrowserExtensionNotificationCenter& notifications() { return *notifications_; }

private:
    void ensureNotificationAuthorization(std::function<void(Status)> done);
    void allRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done);

    std::unique_ptr<BrowserExtensionNotificationCenter> notifications_;
    std::function<double()> idleSeconds_;
    std::function<bool()> isLocked_;
    WeakAnchor<BrowserExtensionHost> anchor_{this};
};

}  // namespace quenmar
