/*
 * Appends a line to a file when the main loop was held up for 50 ms or more, with the time spent
 * in named sections. A high-priority timer compares each tick with the one before, while
 * MainLoopSection objects add their times to the shared log in between. Until the log is started,
 * sections do nothing.
 */
#include "foundation/MainLoopStallLog.h"

#include <glib.h>

#include <cstdio>
#include <map>
#include <string>

namespace quenmar {
namespace {

constexpr gint64 kTickMicroseconds = 10'000;
constexpr gint64 kReportedMicroseconds = 50'000;

struct StallLog {
    std::string path;
    gint64 lastTick = 0;
    // Time inside named sections since the last tick.
    std::map<std::string, gint64> sections;
    int depth = 0;
};

// Main thread only, like the sections that feed it.
StallLog* activeLog = nullptr;

gboolean tick(gpointer data) {
    auto* log = static_cast<StallLog*>(data);
    const gint64 now = g_get_monotonic_time();
    // The timer's own 10 ms are taken off: a gap of 75 ms is a stall of 65 and is reported, one of
    // 55 is not.
    const gint64 stalled = now - log->lastTick - kTickMicroseconds;
    log->lastTick = now;
    // Emptied on every tick, reported or not, so that a line holds no time from before the last
    // tick.
    const auto sections = std::move(log->sections);
    log->sections.clear();
    if (stalled < kReportedMicroseconds) return G_SOURCE_CONTINUE;
    if (FILE* file = std::fopen(log->path.c_str(), "a")) {
        std::fprintf(file, "%.3f %.1f", g_get_real_time() / 1e6, stalled / 1e3);
        for (const auto& [name, spent] : sections) std::fprintf(file, " %s=%.1f", name.c_str(), spent / 1e3);
        std::fprintf(file, "\n");
        std::fclose(file);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void startMainLoopStallLog() {
    const char* path = g_getenv("QUENMAR_MAIN_LOOP_STALLS");
    if (!path || !*path || activeLog) return;
    // Lives as long as the process.
    activeLog = new StallLog{path, g_get_monotonic_time(), {}, 0};
    g_timeout_add_full(G_PRIORITY_HIGH, kTickMicroseconds / 1000, tick, activeLog, nullptr);
}

MainLoopSection::MainLoopSection(const char* name) {
    if (!activeLog) return;
    entered_ = true;
    // Only the outermost section is timed; a nested one returns without a name, so its time is not
    // counted twice.
    if (activeLog->depth++ > 0) return;
    name_ = name;
    startedMicroseconds_ = g_get_monotonic_time();
}

MainLoopSection::~MainLoopSection() {
    // A section made before the log was started never raised the depth and must not lower it.
    if (!entered_) return;
    activeLog->depth--;
    if (name_) activeLog->sections[name_] += g_get_monotonic_time() - startedMicroseconds_;
}

}  // namespace quenmar
