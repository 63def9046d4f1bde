/*
 * Turns the default GLib main context until a condition holds or a monotonic deadline passes.
 * waitUntil does the work, and the two helpers after it are calls to it with a fixed condition.
 * Deadlines are stretched by one factor, which is read from the environment on first use and then
 * kept for the whole process.
 */
#include "support/Wait.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

namespace quenmar::test {

double timeFactor() {
    static const double factor = [] {
        const char* configured = std::getenv("QUENMAR_TEST_TIME_FACTOR");
        const double value = configured ? std::atof(configured) : 1.0;
        // atof gives 0 for text that is no number, so such a value, like one below 1, ends up as
        // 1.
        return std::max(1.0, value);
    }();
    return factor;
}

double scaledSeconds(double seconds) { return seconds * timeFactor(); }

bool waitUntil(const std::function<bool()>& condition, double seconds, double pollSeconds) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(scaledSeconds(seconds) * G_USEC_PER_SEC);
    const auto interval = static_cast<guint>(std::max(1.0, pollSeconds * 1000));
    // A ticking source bounds each blocking iteration, so that the condition is asked again on a quiet loop.
    GSource* tick = g_timeout_source_new(interval);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    bool met = condition();
    gint64 nextAsk = g_get_monotonic_time() + interval * 1000;
    while (!met && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        // Other sources can end an iteration long before the tick does, so the condition is
        // skipped until its next turn is due.
        if (g_get_monotonic_time() < nextAsk) continue;
        met = condition();
        nextAsk = g_get_monotonic_time() + interval * 1000;
    }
    // The last answer may be almost an interval old when the deadline passes, so the condition
    // gets one final look.
    if (!met) met = condition();
    g_source_destroy(tick);
    g_source_unref(tick);
    return met;
}

void settleMainLoop() {
    waitUntil([] { return !g_main_context_pending(nullptr); }, 1);
}

void letTimePass(double seconds, double atMost) {
    // waitUntil stretches its argument again, hence the division: with factor 3, 2 seconds and a
    // cap of 5 give min(6, 5) / 3, which waitUntil turns back into 5.
    waitUntil([] { return false; }, std::min(scaledSeconds(seconds), atMost) / timeFactor());
}

}  // namespace quenmar::test
