/*
 * Decides which thread counts as the main one and what a failed check does to the process. The
 * check macros call in here from any thread, so the stop switch is atomic and the record of
 * reported places sits behind a mutex. A failure builds its report first, then either logs it and
 * aborts, or logs it only if that place has not reported before.
 */
#include "foundation/Checks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "foundation/Logger.h"

namespace quenmar::checks {
namespace {
// Taken during static initialisation, which runs on the process's first thread.
const std::thread::id mainThread = std::this_thread::get_id();
}  // namespace

bool isMainThread() { return std::this_thread::get_id() == mainThread; }

namespace {
#ifdef NDEBUG
std::atomic<bool> stopAtFailure{false};
#else
std::atomic<bool> stopAtFailure{true};
#endif

struct ReportedPlaces {
    std::mutex mutex;
    std::set<std::pair<std::string, int>> places;
};
// Never destroyed: a check may fail while the process's statics go.
ReportedPlaces& reportedPlaces() {
    static auto* instance = new ReportedPlaces;
    return *instance;
}
}  // namespace

void setStopsAtFailure(bool stops) { stopAtFailure = stops; }
bool stopsAtFailure() { return stopAtFailure; }

void forgetReportsForTesting() {
    auto& reported = reportedPlaces();
    std::lock_guard lock(reported.mutex);
    reported.places.clear();
}

void failed(const char* what, const char* file, int line) {
    const auto report = std::string("check failed: ") + what + " at " + file + ":" + std::to_string(line);
    if (stopAtFailure) {
        Logger::system(report);
        std::abort();
    }
    auto& reported = reportedPlaces();
    std::lock_guard lock(reported.mutex);
    // emplace tells whether the file and line pair was new, so a check failing 1000 times in a
    // loop logs once.
    if (reported.places.emplace(file, line).second) Logger::system(report);
}

}  // namespace quenmar::checks
