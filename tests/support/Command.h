#pragma once
// Runs a shell command for a test (fixture tools such as zip, python3 and openssl).
#include <string>

namespace quenmar::test {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

CommandResult runCommand(const std::string& command);
// The system's Python for fixture scripts, without site packages: a version manager's shim first on PATH can
// make every start take a second.
inline constexpr const char* kPythonCommand = "/usr/bin/python3 -IS";
// Single-quotes a text for the shell.
std::string shellQuote(const std::string& text);

}  // namespace quenmar::test
