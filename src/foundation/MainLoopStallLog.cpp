#include "foundation/MainLoopStallLog.h"

#include <glib.h>

#include <cstdio>
#include <string>

namespace quenmar {
namespace {

constexpr gint64 kTickMicroseconds = 10'000;
constexpr gint64 kReportedMicroseconds = 50'000;

struct StallLog {
    std::string path;
    gint64 lastTick = 0;
};

gboolean tick(gpointer data) {
    auto* log = static_cast<StallLog*>(data);
    const gint64 now = g_get_monotonic_time();
    const gint64 stalled = now - log->lastTick - kTickMicroseconds;
    log->lastTick = now;
    if (stalled < kReportedMicroseconds) return G_SOURCE_CONTINUE;
    if (FILE* file = std::fopen(log->path.c_str(), "a")) {
        std::fprintf(file, "%.3f %.1f\n", g_get_real_time() / 1e6, stalled / 1e3);
        std::fclose(file);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void startMainLoopStallLog() {
    const char* path = g_getenv("QUENMAR_MAIN_LOOP_STALLS");
    if (!path || !*path) return;
    // Lives as long as the process.
    auto* log = new StallLog{path, g_get_monotonic_time()};
    g_timeout_add_full(G_PRIORITY_HIGH, kTickMicroseconds / 1000, tick, log, nullptr);
}

}  // namespace quenmar
