#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "foundation/GObjectPtr.h"
#include "support/LoggedWarnings.h"

namespace quenmar {
namespace {

// A plain object and a counted handler of its "notify" signal.
struct Watched {
    GObject* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    int calls = 0;
    gulong connect() {
        return g_signal_connect(object, "notify", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) { ++static_cast<Watched*>(self)->calls; }), this);
    }
    // Emits "notify" as a property change would.
    void notify() { g_signal_emit_by_name(object, "notify", nullptr); }
};

TEST(SignalConnection, DisconnectsOnItsEndAndMovesWithItsOwner) {
    test::WarningWatch warnings;
    Watched watched;
    {
        SignalConnection connection(watched.object, watched.connect());
        watched.notify();
        SignalConnection moved = std::move(connection);
        connection = SignalConnection();  // the moved-from one has nothing left to end
        watched.notify();
    }
    watched.notify();
    EXPECT_EQ(watched.calls, 2);
    g_object_unref(watched.object);
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

TEST(SignalConnection, AnInstanceThatEndsFirstLeavesNothingToDisconnect) {
    test::WarningWatch warnings;
    Watched watched;
    SignalConnection connection(watched.object, watched.connect());
    g_object_unref(watched.object);
    connection.disconnect();
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

// An owner that watches the object's end and drops its connection then, the way an owner of per-view
// state forgets a view: its weak notification comes before the connection's own.
TEST(SignalConnection, EndingInsideTheInstancesOwnWeakNotificationLogsNothing) {
    test::WarningWatch warnings;
    Watched watched;
    auto owned = std::make_unique<std::optional<SignalConnection>>();
    g_object_weak_ref(watched.object, +[](gpointer data, GObject*) { static_cast<std::optional<SignalConnection>*>(data)->reset(); }, owned.get());
    owned->emplace(watched.object, watched.connect());
    g_object_unref(watched.object);
    EXPECT_FALSE(owned->has_value());
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

}  // namespace
}  // namespace quenmar
