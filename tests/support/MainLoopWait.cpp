#include "support/MainLoopWait.h"

#include <glib.h>

namespace quenmar::test {

bool runMainLoopUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutSeconds * G_USEC_PER_SEC);
    // A ticking source bounds each blocking iteration, so the deadline is seen even on a quiet loop.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = condition();
    while (!met && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        met = condition();
    }
    g_source_remove(tick);
    return met;
}

void runMainLoopFor(double seconds) {
    runMainLoopUntil([] { return false; }, seconds);
}

}  // namespace quenmar::test
