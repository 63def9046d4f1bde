#pragma once
// The extension host's only way to the desktop's notifications. Asynchronous answers come back on the
// main loop; removal is immediate.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace quenmar {

struct ExtensionNotificationContent {
    std::string title;
    std::string body;
    std::string subtitle;
    bool sound = true;
    std::vector<std::string> buttons;  // titles of at most two buttons
    bool operator==(const ExtensionNotificationContent&) const = default;
};

struct ExtensionNotificationRequest {
    std::string identifier;  // the system identifier
    ExtensionNotificationContent content;
};

enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral };

// How the user dealt with a shown notification: a click on its body, on one of its buttons, or its end.
struct ExtensionNotificationResponse {
    enum class Kind { clicked, buttonClicked, closed };
    std::string identifier;  // the system identifier
    Kind kind = Kind::clicked;
    int buttonIndex = 0;
    bool byUser = false;  // for closed
};

class BrowserExtensionNotificationCenter {
public:
    virtual ~BrowserExtensionNotificationCenter() = default;
    virtual void authorizationStatus(std::function<void(NotificationAuthorization)> done) = 0;
    virtual void pendingRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done) = 0;
    virtual void deliveredRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done) = 0;
    virtual void requestAuthorization(std::function<void(Result<bool>)> done) = 0;
    virtual void add(const ExtensionNotificationRequest& request, std::function<void(Status)> done) = 0;
    virtual void removeRequests(const std::vector<std::string>& identifiers) = 0;
    // Where responses of the user go; one receiver.
    virtual void setResponseHandler(std::function<void(const ExtensionNotificationResponse&)> handler) = 0;
};

}  // namespace quenmar
