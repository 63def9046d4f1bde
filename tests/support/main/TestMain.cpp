// The main of every test program: a GLib or GTK critical logged while a test runs fails that test, and a
// failed check stops the program whatever the build type, so that a fault the program only logs cannot pass
// unseen.
#include <glib.h>
#include <gtest/gtest.h>

#include "app/GraphicsRenderer.h"
#include "foundation/Checks.h"
#include "support/LoggedWarnings.h"

namespace {

GLogWriterOutput failOnCritical(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const char* domain = "";
    const char* message = "";
    for (gsize i = 0; i < count; ++i) {
        if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0) domain = static_cast<const char*>(fields[i].value);
        if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) message = static_cast<const char*>(fields[i].value);
    }
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL)) ADD_FAILURE() << "critical logged: " << domain << ": " << message;
    quenmar::test::noteLogMessage(level, domain, message);
    return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Windows made in the test process draw as the program's do: without a GPU, GTK's GL renderer spends
    // many seconds of software rendering on every new window.
    quenmar::chooseGraphicsRenderer();
    g_log_set_writer_func(failOnCritical, nullptr, nullptr);
    quenmar::checks::setStopsAtFailure(true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
