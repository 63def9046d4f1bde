#pragma once
// A service of our own on the session bus, on a connection apart from the process's, so that the code under
// test meets it as it would meet another program: it exports one interface and may own a well-known name.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace quenmar::test {

class FakeBusService {
public:
    // Answers a method call: the reply tuple (a floating GVariant, or nullptr for an empty reply).
    using Handler = std::function<GVariant*(const std::string& method, GVariant* parameters)>;

    // An empty `name` owns no name (an impostor that can only send signals).
    FakeBusService(const std::string& name, const std::string& path, const std::string& interfaceXml, Handler handler);
    ~FakeBusService();
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    // Waits until the bus has given this connection the name.
    bool waitForName();
    // Sends the signal from this connection and waits until it has left.
    void emit(const std::string& interfaceName, const std::string& signal, GVariant* parameters);

private:
    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

    std::string path_;
    Handler handler_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    guint ownership_ = 0;
    bool owned_ = false;
};

}  // namespace quenmar::test
