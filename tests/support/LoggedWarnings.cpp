/*
 * Keeps one process-wide list of warnings, filled by noteLogMessage() while at least one
 * WarningWatch is open and guarded by a mutex. Overlapping watches share that list: it is cleared
 * only when a watch opens while no other is open.
 */
#include "support/LoggedWarnings.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quenmar::test {
namespace {

constexpr std::size_t kRunawayCount = 10000;

std::mutex mutex;
int openWatches = 0;
std::vector<std::string> warnings;

}  // namespace

WarningWatch::WarningWatch() {
    std::lock_guard lock(mutex);
    if (openWatches++ == 0) warnings.clear();
}

WarningWatch::~WarningWatch() {
    std::lock_guard lock(mutex);
    --openWatches;
}

std::vector<std::string> WarningWatch::messages() const {
    std::lock_guard lock(mutex);
    return warnings;
}

void noteLogMessage(GLogLevelFlags level, const char* domain, const char* message) {
    if (!(level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))) return;
    std::lock_guard lock(mutex);
    if (openWatches == 0) return;
    warnings.push_back(std::string(domain ? domain : "") + ": " + (message ? message : ""));
    // Counts all the warnings in the list, whatever their text; the 10001st ends the program.
    if (warnings.size() > kRunawayCount) {
        std::fprintf(stderr, "the same fault logged %zu times: stopping a loop that cannot end (%s)\n", warnings.size(), warnings.back().c_str());
        std::abort();
    }
}

}  // namespace quenmar::test
