/*
 * Runs shell commands for tests, collecting output and exit code, and quotes text for use in them.
 */
#include "support/Command.h"

#include <sys/wait.h>

#include <cstdio>

namespace quenmar::test {

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    // The parentheses make the redirection cover every command in a list, not just the last.
    FILE* pipe = ::popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // Closes the quotes, adds an escaped quote and reopens them.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace quenmar::test
