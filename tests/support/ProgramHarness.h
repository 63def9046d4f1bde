#pragma once
// Runs the real program for a test: a fresh home with its own XDG folders, a private session bus, the
// display of the test run. Programs still running at the end are killed.
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar::test {

class ProgramHarness {
public:
    ProgramHarness();
    ~ProgramHarness();
    ProgramHarness(const ProgramHarness&) = delete;
    ProgramHarness& operator=(const ProgramHarness&) = delete;

    // The bundle built by this tree (Quenmar.app).
    static std::string builtBundle();

    const std::string& home() const { return home_; }
    std::string dataHome() const { return home_ + "/.local/share"; }
    std::string configHome() const { return home_ + "/.config"; }
    std::string cacheHome() const { return home_ + "/.cache"; }
    // <data home>/org.quenmar.Quenmar
    std::string dataDirectory() const { return dataHome() + "/org.quenmar.Quenmar"; }
    std::string defaultsPath() const { return configHome() + "/org.quenmar.Quenmar/defaults.json"; }
    void writeDefaults(const nlohmann::json& defaults) const;
    // Adds a variable to the environment of the programs launched from now on.
    void setEnvironment(const std::string& name, const std::string& value) { extraEnvironment_.push_back(name + "=" + value); }

    // Starts openbox on this harness's display (closing, maximising and placing windows are a window manager's
    // to carry out) and waits until it runs (a test failure when it does not); returns its process id.
    pid_t startWindowManager() const;
    // Starts <bundle>/Contents/MacOS/quenmar with the arguments; returns its process id.
    pid_t launch(const std::vector<std::string>& arguments = {}, const std::string& bundle = builtBundle());
    // Copies the built bundle to <home>/Applications/<name> and returns the copy's path.
    std::string copyBundle(const std::string& name) const;

    // Sends SIGTERM and waits; the exit code, or nothing when the program had to be killed.
    std::optional<int> terminate(pid_t pid, double timeoutSeconds = kWaitSeconds);
    void kill(pid_t pid);
    // The exit code once the program has ended by itself within the time.
    std::optional<int> waitForExit(pid_t pid, double timeoutSeconds = kWaitSeconds);
    bool isRunning(pid_t pid);
    // Standard output and error of a launched program so far.
    std::string output(pid_t pid) const;
    // The GLib and GTK warning and critical lines of that output.
    std::string warningLines(pid_t pid) const;

    static bool waitForFile(const std::string& path, double timeoutSeconds = kWaitSeconds);
    // A window whose title contains the text (xdotool, on this harness's display).
    bool waitForWindowTitle(const std::string& text, double timeoutSeconds = kWaitSeconds) const;
    std::vector<std::string> windowTitles() const;
    // The whole screen as PNG under the artefact folder, once two shots in a row agree (the program has
    // finished painting); returns its path.
    std::string screenshot(const std::string& name) const;
    // The harness's own X display (":N"), so that tests can run side by side.
    const std::string& display() const { return display_; }
    // Runs a shell command with this harness's display and environment; returns its standard output.
    std::string runCommand(const std::string& command) const;

private:
    struct Program {
        pid_t pid;
        std::string outputPath;
        bool ended = false;
        int exitCode = -1;
    };
    Program* find(pid_t pid);
    const Program* find(pid_t pid) const;
    void startBus();
    void startDisplay();
    std::vector<std::string> environment() const;

    TempDir root_;
    std::string home_;
    std::string busAddress_;
    pid_t busPid_ = -1;
    std::string display_;
    pid_t displayPid_ = -1;
    std::vector<Program> programs_;
    std::vector<std::string> extraEnvironment_;
};

}  // namespace quenmar::test
