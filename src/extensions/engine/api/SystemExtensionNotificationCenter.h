#pragma once
// Extension notifications on the desktop's notification service (org.freedesktop.Notifications on the
// session bus). The service numbers its notifications itself; this keeps the map from those numbers to
// our identifiers for the notifications still shown in this run, and turns the service's action and close
// signals (accepted only from the service's owner) into responses.
#include <gio/gio.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "extensions/engine/api/BrowserExtensionNotificationCenter.h"
#include "foundation/GObjectPtr.h"
#include "foundation/WeakReference.h"

namespace quenmar {

class SystemExtensionNotificationCenter final : public BrowserExtensionNotificationCenter {
public:
    static constexpr const char* kServiceName = "org.freedesktop.Notifications";
    static constexpr const char* kUnavailableText = "Notifications require a desktop notification service.";

    // Without a connection every notification is refused, as when no service runs.
    explicit SystemExtensionNotificationCenter(GDBusConnection* connection);
    // The session bus of the process, if there is one.
    static std::unique_ptr<SystemExtensionNotificationCenter> forSessionBus();
    ~SystemExtensionNotificationCenter() override;

    void authorizationStatus(std::function<void(NotificationAuthorization)> done) override;
    void pendingRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done) override;
    void deliveredRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done) override;
    void requestAuthorization(std::function<void(Result<bool>)> done) override;
    void add(const ExtensionNotificationRequest& request, std::function<void(Status)> done) override;
    void removeRequests(const std::vector<std::string>& identifiers) override;
    void setResponseHandler(std::function<void(const ExtensionNotificationResponse&)> handler) override {
        responseHandler_ = std::move(handler);
    }

private:
    struct Shown {
        std::uint32_t serverId = 0;
        ExtensionNotificationContent content;
    };
    using Reply = std::function<void(GVariant* result, GError* error)>;
    void callService(const char* method, GVariant* parameters, const GVariantType* replyType, Reply reply);
    void callBus(const char* method, GVariant* parameters, const GVariantType* replyType, Reply reply);
    void withCapabilities(std::function<void()> next);
    void notify(const ExtensionNotificationRequest& request, std::function<void(Status)> done);
    std::optional<std::string> identifierForServerId(std::uint32_t serverId) const;
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
                         gpointer self);

    GObjectPtr<GDBusConnection> connection_;
    GObjectPtr<GCancellable> cancellable_;
    guint actionSubscription_ = 0;
    guint closedSubscription_ = 0;
    std::optional<std::set<std::string>> capabilities_;
    std::vector<std::function<void()>> waitingForCapabilities_;
    std::map<std::string, Shown> shown_;  // by system identifier
    std::function<void(const ExtensionNotificationResponse&)> responseHandler_;
    WeakAnchor<SystemExtensionNotificationCenter> anchor_{this};
};

}  // namespace quenmar
