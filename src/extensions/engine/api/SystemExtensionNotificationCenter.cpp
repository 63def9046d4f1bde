/*
 * Shows extension notifications through the desktop's D-Bus notification service and reports
 * clicks, button presses and closings back. A request first waits for the service's capabilities,
 * then the message is sent and the number the service returns is recorded; that record links later
 * signals, replacements and removals to the extension's own identifier. Calls are asynchronous,
 * and answers for a destroyed object are dropped. Without a session bus the object still exists,
 * but it shows nothing and reports notifications as denied.
 */
#include "extensions/engine/api/SystemExtensionNotificationCenter.h"

namespace quenmar {
namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kApplicationName = "Quenmar";
constexpr const char* kDesktopEntry = "org.quenmar.Quenmar";
constexpr std::uint32_t kClosedByUser = 2;

// Allocated for one call and handed to finishCall, which frees it. The weak reference allows the
// answer to arrive after the centre has been destroyed.
struct PendingCall {
    WeakRef<SystemExtensionNotificationCenter> center;
    std::function<void(GVariant*, GError*)> reply;
};

// Takes ownership of the PendingCall first, so it is freed on every path. The reply only borrows
// value and error, which are released here, so it must copy what it keeps. When the centre is
// gone, the reply is not called at all.
void finishCall(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // A cancelled call belongs to a centre that is gone.
    if (call->center) call->reply(value, error);
    if (value) g_variant_unref(value);
    if (error) g_error_free(error);
}

// Puts the subtitle on a line above the body. A service that understands markup would interpret <
// and &, so they are escaped for it; any other would show the escapes literally and gets the text
// as it is.
std::string bodyText(const ExtensionNotificationContent& content, bool markup) {
    std::string body = content.subtitle.empty() ? content.body : content.subtitle + "\n" + content.body;
    if (!markup) return body;
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    std::string out = escaped;
    g_free(escaped);
    return out;
}

}  // namespace

SystemExtensionNotificationCenter::SystemExtensionNotificationCenter(GDBusConnection* connection)
    : connection_(GObjectPtr<GDBusConnection>::retain(connection)), cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    if (!connection_) return;
    // Both subscriptions hand a bare this to onSignal, so the destructor has to end them. A real
    // subscription id is never 0, which lets it test the ids as flags.
    actionSubscription_ = g_dbus_connection_signal_subscribe(connection_.get(), kServiceName, kInterface, "ActionInvoked", kPath, nullptr,
                                                             G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, this, nullptr);
    closedSubscription_ = g_dbus_connection_signal_subscribe(connection_.get(), kServiceName, kInterface, "NotificationClosed", kPath,
                                                             nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, this, nullptr);
}

std::unique_ptr<SystemExtensionNotificationCenter> SystemExtensionNotificationCenter::forSessionBus() {
    GError* error = nullptr;
    // Without a session bus this returns null and the centre is built without a connection. The
    // constructor retains its own reference, so the one obtained here is released below.
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    auto center = std::make_unique<SystemExtensionNotificationCenter>(connection);
    if (connection) g_object_unref(connection);
    return center;
}

SystemExtensionNotificationCenter::~SystemExtensionNotificationCenter() {
    // Cut before cancelling, because cancelled calls still reach finishCall; it then finds the
    // centre gone and skips replies that captured this.
    anchor_.cut();
    g_cancellable_cancel(cancellable_.get());
    if (connection_) {
        if (actionSubscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), actionSubscription_);
        if (closedSubscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), closedSubscription_);
    }
}

// Needs a connection, which the public methods check first. The call takes over the floating
// parameters, and -1 selects the default timeout.
void SystemExtensionNotificationCenter::callService(const char* method, GVariant* parameters, const GVariantType* replyType, Reply reply) {
    g_dbus_connection_call(connection_.get(), kServiceName, kPath, kInterface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable_.get(), &finishCall, new PendingCall{anchor_.ref(), std::move(reply)});
}

void SystemExtensionNotificationCenter::callBus(const char* method, GVariant* parameters, const GVariantType* replyType, Reply reply) {
    g_dbus_connection_call(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters,
                           replyType, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), &finishCall, new PendingCall{anchor_.ref(), std::move(reply)});
}

void SystemExtensionNotificationCenter::authorizationStatus(std::function<void(NotificationAuthorization)> done) {
    if (!connection_) return done(NotificationAuthorization::denied);
    // Nothing to ask the user here: notifications are allowed when a service runs or can be started.
    callBus("NameHasOwner", g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"), [this, done](GVariant* result, GError*) {
        // Stays false when the call fails, so an error leads on to the second question and not
        // straight to a denial.
        gboolean owned = FALSE;
        if (result) g_variant_get(result, "(b)", &owned);
        if (owned) return done(NotificationAuthorization::authorized);
        // A service without a running owner can still be started by the bus on demand, so its name
        // in this list is enough.
        callBus("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), [done](GVariant* names, GError*) {
            bool activatable = false;
            if (names) {
                GVariantIter* iter = nullptr;
                const gchar* name = nullptr;
                g_variant_get(names, "(as)", &iter);
                // The &s format lends pointers into the variant, so the names are not freed here.
                while (g_variant_iter_loop(iter, "&s", &name))
                    if (g_strcmp0(name, kServiceName) == 0) activatable = true;
                g_variant_iter_free(iter);
            }
            done(activatable ? NotificationAuthorization::authorized : NotificationAuthorization::denied);
        });
    });
}

void SystemExtensionNotificationCenter::pendingRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done) {
    // Every notification is shown at once: nothing ever waits.
    done({});
}

void SystemExtensionNotificationCenter::deliveredRequests(std::function<void(std::vector<ExtensionNotificationRequest>)> done) {
    std::vector<ExtensionNotificationRequest> requests;
    for (const auto& [identifier, shown] : shown_) requests.push_back({identifier, shown.content});
    done(std::move(requests));
}

// No prompt is shown: the current status is turned into true or false.
void SystemExtensionNotificationCenter::requestAuthorization(std::function<void(Result<bool>)> done) {
    authorizationStatus([done](NotificationAuthorization status) { done(status == NotificationAuthorization::authorized); });
}

// Runs next at once when the capabilities are known. Otherwise the first caller in the queue sends
// the request and later ones share its answer.
void SystemExtensionNotificationCenter::withCapabilities(std::function<void()> next) {
    if (capabilities_) return next();
    waitingForCapabilities_.push_back(std::move(next));
    if (waitingForCapabilities_.size() > 1) return;
    callService("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), [this](GVariant* result, GError*) {
        std::set<std::string> capabilities;
        if (result) {
            GVariantIter* iter = nullptr;
            const gchar* name = nullptr;
            g_variant_get(result, "(as)", &iter);
            while (g_variant_iter_loop(iter, "&s", &name)) capabilities.insert(name);
            g_variant_iter_free(iter);
            // Set only after an answer. On failure it stays unset, the waiting work runs all the
            // same, and a later add asks again.
            capabilities_ = std::move(capabilities);
        }
        // Emptied before the work runs, since the queue's size is what tells withCapabilities
        // whether a request is under way.
        auto waiting = std::move(waitingForCapabilities_);
        // Without an answer, plain text is the safe assumption; ask again next time.
        for (auto& work : waiting) work();
    });
}

void SystemExtensionNotificationCenter::add(const ExtensionNotificationRequest& request, std::function<void(Status)> done) {
    if (!connection_) return done(failure(kUnavailableText));
    withCapabilities([this, request, done = std::move(done)] { notify(request, done); });
}

void SystemExtensionNotificationCenter::notify(const ExtensionNotificationRequest& request, std::function<void(Status)> done) {
    // Unknown capabilities count differently here: the body is sent without escaping, while
    // buttons are still offered.
    const bool markup = capabilities_ && capabilities_->count("body-markup");
    const bool actions = !capabilities_ || capabilities_->count("actions");
    // 0 asks for a new notification; the number of one already shown makes the service replace it.
    std::uint32_t replaces = 0;
    if (auto found = shown_.find(request.identifier); found != shown_.end()) replaces = found->second.serverId;

    GVariantBuilder actionList;
    g_variant_builder_init(&actionList, G_VARIANT_TYPE("as"));
    if (actions) {
        // The list alternates key and label. A click on the notification itself comes back as
        // "default", and the first button as "button-0"; onSignal reads the same keys.
        g_variant_builder_add(&actionList, "s", "default");
        g_variant_builder_add(&actionList, "s", "Open");
        for (std::size_t index = 0; index < request.content.buttons.size(); ++index) {
            g_variant_builder_add(&actionList, "s", ("button-" + std::to_string(index)).c_str());
            g_variant_builder_add(&actionList, "s", request.content.buttons[index].c_str());
        }
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(!request.content.sound));
    const std::string body = bodyText(request.content, markup);
    // g_variant_new consumes both builders and copies the strings, so nothing has to be cleared
    // afterwards. The final -1 leaves the display time to the service.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", kApplicationName, replaces, "", request.content.title.c_str(), body.c_str(),
                                         &actionList, &hints, -1);
    callService("Notify", parameters, G_VARIANT_TYPE("(u)"), [this, request, done](GVariant* result, GError* error) {
        if (!result) {
            return done(failure(std::string("The notification could not be shown: ") + (error ? error->message : "no answer") + "."));
        }
        std::uint32_t serverId = 0;
        g_variant_get(result, "(u)", &serverId);
        // A service may give a replaced notification a new number.
        for (auto it = shown_.begin(); it != shown_.end();)
            it = (it->second.serverId == serverId && it->first != request.identifier) ? shown_.erase(it) : std::next(it);
        // No other identifier holds this number any more, so the search by number has one possible
        // result. The content is kept for deliveredRequests.
        shown_[request.identifier] = Shown{serverId, request.content};
        done(success());
    });
}

void SystemExtensionNotificationCenter::removeRequests(const std::vector<std::string>& identifiers) {
    for (const auto& identifier : identifiers) {
        auto found = shown_.find(identifier);
        if (found == shown_.end()) continue;
        const std::uint32_t serverId = found->second.serverId;
        // Erased before the close request, so the NotificationClosed signal that follows finds no
        // identifier and is not reported to the handler.
        shown_.erase(found);
        if (connection_) callService("CloseNotification", g_variant_new("(u)", serverId), nullptr, [](GVariant*, GError*) {});
    }
}

// Returns a copy, so onSignal can erase the entry and still report the identifier. A number that
// is not in the record gives nothing, and its signal is ignored.
std::optional<std::string> SystemExtensionNotificationCenter::identifierForServerId(std::uint32_t serverId) const {
    for (const auto& [identifier, shown] : shown_)
        if (shown.serverId == serverId) return identifier;
    return std::nullopt;
}

void SystemExtensionNotificationCenter::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                                 GVariant* parameters, gpointer data) {
    auto* self = static_cast<SystemExtensionNotificationCenter*>(data);
    // The type is checked before unpacking, because g_variant_get requires a matching format.
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        std::uint32_t serverId = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &serverId, &action);
        auto identifier = self->identifierForServerId(serverId);
        if (!identifier || !self->responseHandler_) return;
        ExtensionNotificationResponse response;
        response.identifier = *identifier;
        const std::string key = action;
        if (key == "default") {
            response.kind = ExtensionNotificationResponse::Kind::clicked;
        } else if (key.rfind("button-", 0) == 0 && key.size() == 8 && key[7] >= '0' && key[7] <= '1') {
            // Exactly one digit, 0 or 1, gets here: "button-1" gives index 1, while "button-2" and
            // "button-10" are ignored.
            response.kind = ExtensionNotificationResponse::Kind::buttonClicked;
            response.buttonIndex = key[7] - '0';
        } else {
            return;
        }
        self->responseHandler_(response);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        std::uint32_t serverId = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &serverId, &reason);
        auto identifier = self->identifierForServerId(serverId);
        if (!identifier) return;
        // Forgotten even when no handler is set, so a later add with this identifier asks for a
        // new notification instead of replacing a closed one.
        self->shown_.erase(*identifier);
        if (!self->responseHandler_) return;
        ExtensionNotificationResponse response;
        response.identifier = *identifier;
        response.kind = ExtensionNotificationResponse::Kind::closed;
        // Any other reason code, such as the one for expiry, is reported as not closed by the
        // user.
        response.byUser = reason == kClosedByUser;
        self->responseHandler_(response);
    }
}

}  // namespace quenmar
