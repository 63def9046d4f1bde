#pragma once
// Plain lines on standard output: failures are printed, never thrown away.
#include <sstream>
#include <string>
#include <type_traits>

namespace quenmar {

class Logger {
public:
    // "[ERROR] function:line message"
    static void error(const std::string& message, const std::string& function, int line);
    // Any message with a textual form (an error value, a number, ...).
    template <typename Message>
        requires(!std::is_convertible_v<const Message&, std::string>)
    static void error(const Message& message, const std::string& function, int line) {
        std::ostringstream text;
        text << message;
        error(text.str(), function, line);
    }
    // A plain line, flushed at once so that a crash right after keeps it.
    static void print(const std::string& line);
    // The system-log stand-in: standard error, prefixed with the program name.
    static void system(const std::string& line);
};

}  // namespace quenmar

#define QM_LOG_ERROR(message) ::quenmar::Logger::error((message), __func__, __LINE__)
