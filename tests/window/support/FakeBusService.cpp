/*
 * Opens a private session bus connection, exports an object on it and passes the method calls that
 * reach it to the handler given at construction. Calls and name changes arrive as callbacks on the
 * main context the constructor ran under, so that context must keep turning for a call to be
 * answered or `owned_` to change.
 */
#include "window/support/FakeBusService.h"

#include <gtest/gtest.h>

#include "support/Wait.h"

namespace quenmar::test {

FakeBusService::FakeBusService(const std::string& name, const std::string& path, const std::string& interfaceXml, Handler handler)
    : path_(path), handler_(std::move(handler)) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        // A connection from the address is a new one, where g_bus_get_sync would hand back the
        // process's shared one; the message bus flag makes it say Hello and get a unique name.
        connection_ = g_dbus_connection_new_for_address_sync(
            address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (error) {
        ADD_FAILURE() << "No session bus: " << error->message;
        g_error_free(error);
        return;
    }
    node_ = g_dbus_node_info_new_for_xml(interfaceXml.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable = {&onMethodCall, nullptr, nullptr, {}};
    // Only the first interface in the XML is exported.
    if (node_ && node_->interfaces && node_->interfaces[0])
        registration_ = g_dbus_connection_register_object(connection_, path.c_str(), node_->interfaces[0], &vtable, this, nullptr, nullptr);
    if (!name.empty()) {
        // If another connection holds the name, the request queues and `owned_` stays false until
        // the bus passes the name on.
        ownership_ = g_bus_own_name_on_connection(
            connection_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeBusService*>(self)->owned_ = true; },
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeBusService*>(self)->owned_ = false; }, this, nullptr);
    }
}

FakeBusService::~FakeBusService() {
    // Both registrations carry a raw `this`, so they go before the connection; zero ids and null
    // pointers mark steps the constructor never reached.
    if (ownership_) g_bus_unown_name(ownership_);
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    if (node_) g_dbus_node_info_unref(node_);
}

bool FakeBusService::waitForName() { return waitUntil([&] { return owned_; }); }

void FakeBusService::emit(const std::string& interfaceName, const std::string& signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), interfaceName.c_str(), signal.c_str(), parameters, nullptr);
    // Emitting only queues the message, hence the flush.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

void FakeBusService::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeBusService*>(data);
    // This takes over the invocation and a floating reply, so the handler must not free what it
    // returns.
    g_dbus_method_invocation_return_value(invocation, self->handler_(method, parameters));
}

}  // namespace quenmar::test
