/*
 * Starts a private X display and session bus for one test, then spawns programs into an
 * environment made of those and a throwaway home. The display comes first, so that the bus daemon
 * already gets DISPLAY. Each launched program is kept with its pid, log path and exit state;
 * isRunning() and kill() reap it during the test, and the ended flag they set keeps its pid from
 * being waited for or signalled again. The destructor reads the logs before it kills what still
 * runs.
 */
#include "support/ProgramHarness.h"

#include "support/Command.h"
#include "support/HeldClicks.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quenmar::test {
namespace {

// Gathers the command's standard output until the pipe closes, so it blocks while any process
// still holds that pipe. The exit status is dropped, and a failed popen gives an empty string.
std::string run(const std::string& command) {
    std::string result;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) result.append(buffer, count);
        ::pclose(pipe);
    }
    return result;
}

// Both stdout and stderr go to outputPath unless a pipe is given, which then takes stdout alone.
// The child gets exactly env and nothing else of the test's own environment, and argv[0] must be a
// path because posix_spawn does not search PATH.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outputPath, int stdoutPipe = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutPipe >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutPipe, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    // stdout and stderr are opened separately, so O_APPEND is what keeps one from overwriting the
    // other in a shared log.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that helpers it starts can be stopped with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's pid, which is why kill(-pid) reaches the
    // child and its helpers.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

std::string artefactFolder() {
    const char* configured = std::getenv("QUENMAR_TEST_ARTIFACTS");
    std::string folder = configured && *configured ? configured : "/tmp/quenmar-test-artifacts";
    ::mkdir(folder.c_str(), 0755);
    return folder;
}

}  // namespace

namespace {

// WebKit's sandboxed child processes (pid 2 inside their namespace), which run none of our code, complain
// as they are torn down (their page closed, or the program quit under them): their bus messages fail, and
// now and then one refers to an object already gone. That is the sandbox going away, not a fault of the
// program.
bool isSandboxedChildGoingAway(const std::string& line) {
    if (!line.starts_with("(process:2): ")) return false;
    // The phrases of a pair must all be in the one line, so a different critical from such a child
    // still fails the test.
    const auto has = [&](const char* text) { return line.find(text) != std::string::npos; };
    return (has("GLib-GIO-CRITICAL") && has("Error while sending") && has("The connection is closed")) ||
           (has("GLib-GObject-CRITICAL") && has("g_object_ref: assertion 'G_IS_OBJECT (object)' failed"));
}

}  // namespace

std::string ProgramHarness::builtBundle() { return QUENMAR_BUNDLE_DIR; }

ProgramHarness::ProgramHarness() : home_(root_.path() + "/home") {
    for (const auto& folder : {home_, dataHome(), configHome(), cacheHome(), home_ + "/runtime"}) {
        run("mkdir -p " + shellQuote(folder));
    }
    ::chmod((home_ + "/runtime").c_str(), 0700);
    startDisplay();
    startBus();
}

ProgramHarness::~ProgramHarness() {
    // A GLib or GTK critical a program logged fails the test, as one logged in the test process does.
    for (const auto& program : programs_) {
        const auto text = readText(program.outputPath);
        // "Gtk-CRITICAL **", and "(quenmar:N): CRITICAL **" for a critical logged without a domain.
        for (const char* marker : {"-CRITICAL **", "): CRITICAL **"}) {
            for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
                const auto start = text.rfind('\n', at);
                const auto end = text.find('\n', at);
                // Cuts out the whole line round the marker. On the first line start is npos, and
                // end - start - 1 wraps round to end: with the newline at 40 the count is 40, the
                // characters 0 to 39. Without a final newline the rest of the text is taken.
                const auto line = text.substr(start == std::string::npos ? 0 : start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
                if (isSandboxedChildGoingAway(line)) continue;
                ADD_FAILURE() << "the program logged a critical: " << line;
            }
        }
    }
    for (auto& program : programs_) {
        // An ended program has been reaped, and its pid may by now belong to another process.
        if (!program.ended) {
            ::kill(-program.pid, SIGKILL);
            ::kill(program.pid, SIGKILL);
            ::waitpid(program.pid, nullptr, 0);
        }
    }
    for (pid_t helper : {busPid_, displayPid_}) {
        // A helper that never started is still -1, and kill(-1) would signal every process the
        // test may signal.
        if (helper > 0) {
            ::kill(helper, SIGTERM);
            ::waitpid(helper, nullptr, 0);
        }
    }
}

// Reads the address the daemon prints as one line on the pipe. The parent closes its own write end
// first, so that a daemon that dies early gives end of file and an empty address instead of a read
// that blocks for ever.
void ProgramHarness::startBus() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    busPid_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1", "--nosyslog"}, environment(),
                    root_.path() + "/dbus.log", pipeFds[1]);
    ::close(pipeFds[1]);
    std::string address;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(pipeFds[0]);
    if (address.empty()) throw std::runtime_error("the test session bus did not start");
    busAddress_ = address;
}

// Works like startBus(). -displayfd 1 lets Xvfb choose a free display number and write it to the
// pipe once it is ready, so reading the line also waits for the server; 99 becomes :99.
void ProgramHarness::startDisplay() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    displayPid_ = spawn({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                        {"PATH=/usr/bin:/bin"}, root_.path() + "/xvfb.log", pipeFds[1]);
    ::close(pipeFds[1]);
    std::string number;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFds[0]);
    if (number.empty()) throw std::runtime_error("the test display did not start: " + readText(root_.path() + "/xvfb.log"));
    display_ = ":" + number;
}

// env adds the harness's variables to those the test process has, whereas a launched program gets
// the harness's alone. The command is quoted as one word, so that the inner sh does its expansions
// and redirections.
std::string ProgramHarness::runCommand(const std::string& command) const {
    std::string prefix;
    for (const auto& variable : environment()) prefix += shellQuote(variable) + " ";
    return run("env " + prefix + "sh -c " + shellQuote(withHeldClicks(command)));
}

std::vector<std::string> ProgramHarness::environment() const {
    std::vector<std::string> env = {
        "HOME=" + home_,
        "XDG_DATA_HOME=" + dataHome(),
        "XDG_CONFIG_HOME=" + configHome(),
        "XDG_CACHE_HOME=" + cacheHome(),
        "XDG_RUNTIME_DIR=" + home_ + "/runtime",
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",
        "GSETTINGS_BACKEND=memory",
        "NO_AT_BRIDGE=1",
        "GTK_A11Y=none",
    };
    if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    for (const char* name : {"QUENMAR_TEST_ARTIFACTS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    return env;
}

void ProgramHarness::writeDefaults(const nlohmann::json& defaults) const {
    run("mkdir -p " + shellQuote(configHome() + "/org.quenmar.Quenmar"));
    writeText(defaultsPath(), defaults.dump(2));
}

pid_t ProgramHarness::launch(const std::vector<std::string>& arguments, const std::string& bundle) {
    std::vector<std::string> argv = {bundle + "/Contents/MacOS/quenmar"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto outputPath = root_.path() + "/program-" + std::to_string(programs_.size()) + ".log";
    const pid_t pid = spawn(argv, environment(), outputPath);
    programs_.push_back({pid, outputPath});
    return pid;
}

// The name must be new under Applications: cp would put the bundle inside a folder that already
// exists.
std::string ProgramHarness::copyBundle(const std::string& name) const {
    const auto target = home_ + "/Applications/" + name;
    run("mkdir -p " + shellQuote(home_ + "/Applications") + " && cp -a " + shellQuote(builtBundle()) + " " + shellQuote(target));
    return target;
}

// Gives null for a pid that launch() did not return. The pointer goes into programs_, so it must
// not be kept across a launch(), which may move the elements.
ProgramHarness::Program* ProgramHarness::find(pid_t pid) {
    for (auto& program : programs_) {
        if (program.pid == pid) return &program;
    }
    return nullptr;
}

const ProgramHarness::Program* ProgramHarness::find(pid_t pid) const {
    for (const auto& program : programs_) {
        if (program.pid == pid) return &program;
    }
    return nullptr;
}

bool ProgramHarness::isRunning(pid_t pid) {
    auto* program = find(pid);
    if (!program || program->ended) return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        program->ended = true;
        // Follows the shell's convention for signals: an exit with 3 gives 3, a death by SIGTERM
        // (15) gives 128 + 15 = 143.
        program->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::kill(-pid, SIGKILL);  // anything it left behind in its group
        return false;
    }
    return true;
}

std::optional<int> ProgramHarness::waitForExit(pid_t pid, double timeoutSeconds) {
    if (!waitUntil([&] { return !isRunning(pid); }, timeoutSeconds, 0.05)) return std::nullopt;
    return find(pid) ? std::optional<int>(find(pid)->exitCode) : std::nullopt;
}

// A program without a SIGTERM handler gives 143. When the time runs out, kill() ends it and its
// group, and the 137 stored there is not returned.
std::optional<int> ProgramHarness::terminate(pid_t pid, double timeoutSeconds) {
    if (isRunning(pid)) ::kill(pid, SIGTERM);
    if (auto code = waitForExit(pid, timeoutSeconds)) return code;
    kill(pid);
    return std::nullopt;
}

void ProgramHarness::kill(pid_t pid) {
    auto* program = find(pid);
    if (!program || program->ended) return;
    ::kill(pid, SIGKILL);
    ::kill(-pid, SIGKILL);
    // This wait may block, but SIGKILL cannot be caught or ignored. The stored code is 128 + 9 =
    // 137 whatever status says.
    int status = 0;
    ::waitpid(pid, &status, 0);
    program->ended = true;
    program->exitCode = 128 + SIGKILL;
}

std::string ProgramHarness::output(pid_t pid) const {
    const auto* program = find(pid);
    return program ? readText(program->outputPath) : "";
}

bool ProgramHarness::waitForFile(const std::string& path, double timeoutSeconds) {
    return waitUntil([&] { return ::access(path.c_str(), F_OK) == 0; }, timeoutSeconds, 0.05);
}

std::vector<std::string> ProgramHarness::windowTitles() const {
    std::vector<std::string> titles;
    // The pattern '.' needs at least one character, so windows with an empty name are left out.
    const auto ids = runCommand("xdotool search --onlyvisible --name '.' 2>/dev/null");
    std::size_t start = 0;
    while (start < ids.size()) {
        const auto end = ids.find('\n', start);
        const auto id = ids.substr(start, end - start);
        if (!id.empty()) {
            auto title = runCommand("xdotool getwindowname " + id + " 2>/dev/null");
            while (!title.empty() && title.back() == '\n') title.pop_back();
            titles.push_back(title);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return titles;
}

bool ProgramHarness::waitForWindowTitle(const std::string& text, double timeoutSeconds) const {
    return waitUntil(
        [&] {
            for (const auto& title : windowTitles()) {
                if (title.find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeoutSeconds, 0.1);
}

std::string ProgramHarness::screenshot(const std::string& name) const {
    const auto path = artefactFolder() + "/" + name + ".png";
    std::string last;
    waitUntil(
        [&] {
            runCommand("import -window root " + shellQuote(path) + " 2>/dev/null");
            auto shot = readText(path);
            // last starts empty and an empty shot never counts, so at least two shots are taken.
            // The path is returned even if no two agreed in the time.
            const bool still = !shot.empty() && shot == last;
            last = std::move(shot);
            return still;
        },
        10, 0.3);
    return path;
}

pid_t ProgramHarness::startWindowManager() const {
    // The redirection keeps the background openbox off the pipe that run() reads; holding it,
    // openbox would make the call block until it quit. The pid from echo $! is not entered in
    // programs_, so isRunning() and terminate() do not know it.
    const auto manager = static_cast<pid_t>(std::stol(runCommand("openbox --sm-disable >/dev/null 2>&1 & echo $!")));
    EXPECT_TRUE(waitUntil([&] { return runCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos; }, 20))
        << "the window manager did not start";
    return manager;
}

// Keeps the sandboxed children's lines too, which the destructor passes over.
std::string ProgramHarness::warningLines(pid_t pid) const {
    std::istringstream lines(output(pid));
    std::string faults;
    for (std::string line; std::getline(lines, line);)
        if (line.find("-WARNING") != std::string::npos || line.find("-CRITICAL") != std::string::npos) faults += line + "\n";
    return faults;
}

}  // namespace quenmar::test
