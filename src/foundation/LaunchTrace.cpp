/*
 * Appends launch milestones to the file named by an environment variable. The variable is read
 * once, on first use, so later changes to it have no effect.
 */
#include "foundation/LaunchTrace.h"

#include <glib.h>

#include <cstdio>

namespace quenmar {
namespace {

const char* tracePath() {
    static const char* path = [] {
        const char* value = g_getenv("QUENMAR_LAUNCH_TRACE");
        // An empty value counts as unset. The copy is needed because GLib's string may not survive
        // a later change of the environment.
        return value && *value ? g_strdup(value) : nullptr;
    }();
    return path;
}

void append(const std::string& line) {
    const char* path = tracePath();
    if (!path) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string now() {
    char text[32];
    // Microseconds become milliseconds: 1234567 is written "1234.567".
    std::snprintf(text, sizeof text, "%.3f", g_get_monotonic_time() / 1e3);
    return text;
}

}  // namespace

bool isLaunchTraced() { return tracePath() != nullptr; }

void traceLaunchEvent(const std::string& event) {
    if (isLaunchTraced()) append(event + " " + now());
}

void traceWebViewMade() {
    static int made = 0;
    ++made;
    if (isLaunchTraced()) append("web-view-made " + now() + " " + std::to_string(made));
}

}  // namespace quenmar
