#include "foundation/Checks.h"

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

void failed(const char* what, const char* file, int line) {
    const auto report = std::string("check failed: ") + what + " at " + file + ":" + std::to_string(line);
#ifdef NDEBUG
    static auto* mutex = new std::mutex;
    static auto* reported = new std::set<std::pair<std::string, int>>;
    std::lock_guard lock(*mutex);
    if (reported->emplace(file, line).second) Logger::system(report);
#else
    Logger::system(report);
    std::abort();
#endif
}

}  // namespace quenmar::checks
