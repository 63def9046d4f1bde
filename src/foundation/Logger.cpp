/*
 * Writes whole lines to standard output or standard error under one shared mutex, so that threads
 * do not mix their lines.
 */
#include "foundation/Logger.h"

#include <cstdio>
#include <mutex>

namespace quenmar {
namespace {
std::mutex& outputMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

void Logger::error(const std::string& message, const std::string& function, int line) {
    print("[ERROR] " + function + ":" + std::to_string(line) + " " + message);
}

void Logger::print(const std::string& line) {
    std::lock_guard lock(outputMutex());
    // Written by length, so percent signs and null bytes in a message go out as they are.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Logger::system(const std::string& line) {
    std::lock_guard lock(outputMutex());
    std::fprintf(stderr, "quenmar: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace quenmar
