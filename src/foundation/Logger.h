#pragma once
// Plain lines on standard output: failures are printed, never thrown away.
#include <string>

namespace quenmar {

class Logger {
public:
    // "[ERROR] function:line message"
    static void error(const std::string& message, const std::string& function, int line);
    // A plain line, flushed at once so that a crash right after keeps it.
    static void print(const std::string& line);
    // The system-log stand-in: standard error, prefixed with the program name.
    static void system(const std::string& line);
};

}  // namespace quenmar

#define QM_LOG_ERROR(message) ::quenmar::Logger::error((message), __func__, __LINE__)
