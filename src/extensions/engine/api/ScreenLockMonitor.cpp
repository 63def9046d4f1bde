/*
 * Feeds two independent flags, one from the screen saver on the session bus and one from the login
 * session on the system bus; the screen counts as locked while either is set. Each source is read
 * once at the start and then followed through signals, since a signal only reports later changes.
 * The asynchronous callbacks carry a raw pointer to the monitor, so they check for an error, which
 * includes cancellation, before they touch it. They run only while the GLib main context they were
 * started from is being iterated.
 */
#include "extensions/engine/api/ScreenLockMonitor.h"

#include <unistd.h>

namespace quenmar {
namespace {

constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kLogin = "org.freedesktop.login1";

// Returns a reference the caller must release, or null when the bus cannot be reached; the error
// itself is dropped.
GDBusConnection* busOrNull(GBusType type) {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(type, nullptr, &error);
    if (error) g_error_free(error);
    return connection;
}

}  // namespace

// Takes its own references to the connections, so the caller keeps and releases its own. The
// cancellable is adopted because g_cancellable_new() already hands over a reference.
ScreenLockMonitor::ScreenLockMonitor(GDBusConnection* sessionBus, GDBusConnection* systemBus)
    : sessionBus_(GObjectPtr<GDBusConnection>::retain(sessionBus)),
      systemBus_(GObjectPtr<GDBusConnection>::retain(systemBus)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    if (sessionBus_) {
        // The null object path accepts the signal from whichever path the screen saver sends it.
        activeSubscription_ = g_dbus_connection_signal_subscribe(sessionBus_.get(), kScreenSaver, kScreenSaver, "ActiveChanged", nullptr,
                                                                 nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onActiveChanged, this, nullptr);
        // Asks for the present state, because a screen saver already active would otherwise go
        // unnoticed until its next change. The no-auto-start flag keeps this question from
        // launching a screen saver service.
        g_dbus_connection_call(
            sessionBus_.get(), kScreenSaver, "/org/freedesktop/ScreenSaver", kScreenSaver, "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (value) {
                    // GVariant writes a gboolean, which is an int, so a C++ bool must not be
                    // passed here.
                    gboolean active = FALSE;
                    g_variant_get(value, "(b)", &active);
                    static_cast<ScreenLockMonitor*>(data)->screenSaverActive_ = active;
                    g_variant_unref(value);
                }
                if (error) g_error_free(error);  // also the cancellation of a monitor that is gone
            },
            this);
    }
    if (systemBus_) watchSession();
}

void ScreenLockMonitor::watchSession() {
    g_dbus_connection_call(
        systemBus_.get(), kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSessionByPID",
        g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
        cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error) {
                g_error_free(error);
                return;
            }
            // Only read after the error check: on cancellation the monitor behind this pointer may
            // already be destroyed.
            auto* self = static_cast<ScreenLockMonitor*>(data);
            const gchar* path = nullptr;
            // The "&o" format borrows the path from the reply, so the reply is released only after
            // the proxy call has taken it.
            g_variant_get(value, "(&o)", &path);
            g_dbus_proxy_new(self->systemBus_.get(), G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, kLogin, path,
                             "org.freedesktop.login1.Session", self->cancellable_.get(),
                             [](GObject*, GAsyncResult* made, gpointer data) {
                                 GError* error = nullptr;
                                 GDBusProxy* proxy = g_dbus_proxy_new_finish(made, &error);
                                 if (error) {
                                     g_error_free(error);
                                     return;
                                 }
                                 auto* self = static_cast<ScreenLockMonitor*>(data);
                                 self->session_ = GObjectPtr<GDBusProxy>::adopt(proxy);
                                 // The handler id is kept so that the destructor can disconnect
                                 // it; the handler holds a raw pointer to the monitor.
                                 self->propertiesHandler_ =
                                     g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(&onSessionProperties), self);
                                 // The new proxy has already loaded its properties, so a session
                                 // locked before this point is noticed now.
                                 self->readLockedHint();
                             },
                             self);
            g_variant_unref(value);
        },
        this);
}

std::unique_ptr<ScreenLockMonitor> ScreenLockMonitor::forSystem() {
    // The session bus is already open in a running application; the system bus is reached without waiting.
    GDBusConnection* session = busOrNull(G_BUS_TYPE_SESSION);
    // With a null system bus the constructor skips watchSession(); the callback below starts it
    // once the connection is there.
    auto monitor = std::make_unique<ScreenLockMonitor>(session, nullptr);
    // The monitor holds its own reference by now, so the one from busOrNull() is given back.
    if (session) g_object_unref(session);
    g_bus_get(
        G_BUS_TYPE_SYSTEM, monitor->cancellable_.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GDBusConnection* system = g_bus_get_finish(result, &error);
            if (error) {
                g_error_free(error);  // no system bus, or the monitor is gone
                return;
            }
            auto* self = static_cast<ScreenLockMonitor*>(data);
            // Must be set before watchSession(), which makes its call through this member.
            self->systemBus_ = GObjectPtr<GDBusConnection>::adopt(system);
            self->watchSession();
        },
        monitor.get());
    return monitor;
}

ScreenLockMonitor::~ScreenLockMonitor() {
    // Makes calls still under way finish with an error, so their callbacks return without using
    // the monitor. The signal handlers are not covered by the cancellable and are removed
    // separately below.
    g_cancellable_cancel(cancellable_.get());
    if (session_ && propertiesHandler_) g_signal_handler_disconnect(session_.get(), propertiesHandler_);
    if (sessionBus_ && activeSubscription_) g_dbus_connection_signal_unsubscribe(sessionBus_.get(), activeSubscription_);
}

void ScreenLockMonitor::onActiveChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                                        gpointer data) {
    // g_variant_get() needs a value that matches its format, so a signal with other contents is
    // ignored and the flag keeps its last value.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    static_cast<ScreenLockMonitor*>(data)->screenSaverActive_ = active;
}

void ScreenLockMonitor::onSessionProperties(GDBusProxy*, GVariant*, const gchar* const*, gpointer data) {
    // The proxy updates its cache before it emits this signal, so rereading the cache is enough.
    static_cast<ScreenLockMonitor*>(data)->readLockedHint();
}

void ScreenLockMonitor::readLockedHint() {
    GVariant* hint = session_ ? g_dbus_proxy_get_cached_property(session_.get(), "LockedHint") : nullptr;
    // A missing session, a missing property or one of another type counts as not locked.
    sessionLocked_ = hint && g_variant_is_of_type(hint, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(hint);
    if (hint) g_variant_unref(hint);
}

}  // namespace quenmar
