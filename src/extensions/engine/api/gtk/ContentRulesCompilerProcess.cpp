/*
 * Finds the content rules helper and runs it on a list of rules, turning the outcome into nothing
 * for success or a message for failure. compileContentRulesInHelper queues the work on one shared
 * worker, where runCompiler spawns the helper, sends the rules, signals their end by closing the
 * socket, reads the answer and reaps the child. Each wait goes through waitFor, which gives up
 * once the program is quitting.
 */
#include "extensions/engine/api/gtk/ContentRulesCompilerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/LaunchMode.h"
#include "foundation/FileOperations.h"
#include "foundation/SequencedWorker.h"

extern char** environ;

namespace quenmar {

namespace {

constexpr const char* kCompilerName = "quenmar-content-rules";

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    // Not copyable: two owners would close the same number twice, and by then it could belong to
    // another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        // Forgetting the number lets runCompiler close an end early and the destructor still run
        // without closing it again.
        fd_ = -1;
    }

private:
    int fd_;
};

// Waits until the descriptor is ready, looking up now and then whether the program is quitting.
bool waitFor(int fd, short events) {
    while (!SequencedWorker::hasQuit()) {
        pollfd entry{fd, events, 0};
        // The 100 ms limit bounds how long a quit goes unnoticed; a timeout returns 0 and goes
        // round again. An error or hangup on the descriptor also counts as ready, so the send or
        // read that follows reports it.
        const int ready = ::poll(&entry, 1, 100);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

// Strips line ends and spaces from the end only: "bad rule \r\n" becomes "bad rule". An answer of
// nothing else becomes empty, which runCompiler replaces with a general message.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Runs the helper to the end: the rules go to it through a socket (a write to a closed pipe would raise
// SIGPIPE), and its answer comes back on its standard output.
std::optional<std::string> runCompiler(const std::string& compiler, const std::string& folder, const std::string& identifier, GBytes* rules) {
    int input[2];
    int output[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile, which would hold
    // them open and delay the end of file. The helper still gets its two, since the duplicates
    // made as its standard input and output don't carry the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return std::string("The content rules compiler could not be started.");
    Descriptor ourInput(input[0]), theirInput(input[1]);
    if (::pipe2(output, O_CLOEXEC) != 0) return std::string("The content rules compiler could not be started.");
    Descriptor ourOutput(output[0]), theirOutput(output[1]);

    // posix_spawn starts the child without copying this large process's page tables, as fork would.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirOutput.get(), STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the helper is given the default action for
    // SIGPIPE whatever this process has set.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    char* arguments[] = {const_cast<char*>(compiler.c_str()), const_cast<char*>(folder.c_str()), const_cast<char*>(identifier.c_str()), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, compiler.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return "The content rules compiler could not be started: " + std::string(std::strerror(spawned));
    // The helper has its own copies now. Were this write end of the output kept open here, the
    // read loop below would never see end of file.
    theirInput.reset();
    theirOutput.reset();

    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(rules, &size));
    bool sent = true;
    // A send may take only part: of 10 bytes, 6 taken moves the offset to 6 and the next round
    // offers 4. Empty rules skip the loop.
    for (gsize offset = 0; offset < size && sent;) {
        if (!waitFor(ourInput.get(), POLLOUT)) sent = false;
        // Not waiting inside send: a quit is looked at between the waits.
        else if (const auto wrote = ::send(ourInput.get(), data + offset, size - offset, MSG_NOSIGNAL | MSG_DONTWAIT); wrote > 0)
            offset += static_cast<gsize>(wrote);
        else if (wrote < 0 && errno != EINTR && errno != EAGAIN) sent = false;
    }
    // Closing our end is what tells the helper that the rules are complete.
    ourInput.reset();
    std::string answer;
    char buffer[4096];
    while (waitFor(ourOutput.get(), POLLIN)) {
        const auto read = ::read(ourOutput.get(), buffer, sizeof buffer);
        if (read > 0) answer.append(buffer, static_cast<std::size_t>(read));
        else if (read == 0 || errno != EINTR) break;
    }
    // Quitting meanwhile: the compile is not waited for.
    if (SequencedWorker::hasQuit()) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit status decides, so output from a helper that exits with 0 is ignored. A failed
    // hand-over is reported ahead of the helper's own answer.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (!sent) return std::string("The content rules could not be handed to the compiler.");
    answer = trimmed(std::move(answer));
    return answer.empty() ? std::string("The content rules could not be compiled.") : answer;
}

}  // namespace

std::optional<std::string> contentRulesCompilerPath() {
    // An override is returned without a check, so a wrong path shows up only when the spawn fails;
    // an empty value counts as unset.
    if (const char* chosen = std::getenv("QUENMAR_CONTENT_RULES_COMPILER"); chosen && *chosen) return std::string(chosen);
    const auto executable = executablePath();
    if (!executable) return std::nullopt;
    const auto beside = joinPath(parentPath(*executable), kCompilerName);
    if (::access(beside.c_str(), X_OK) != 0) return std::nullopt;
    return beside;
}

void compileContentRulesInHelper(const std::string& compiler, const std::string& folder, const std::string& identifier, GBytes* rules,
                                 std::function<void(std::optional<std::string>)> done) {
    // One compile at a time: each keeps a processor busy for seconds.
    static SequencedWorker compiles;
    // The job runs after this call has returned, so it holds its own reference to the rules.
    std::shared_ptr<GBytes> kept(g_bytes_ref(rules), g_bytes_unref);
    compiles.postWithPlainReply([compiler, folder, identifier, kept] { return runCompiler(compiler, folder, identifier, kept.get()); },
                                [done = std::move(done)](std::optional<std::string> error) { done(std::move(error)); });
}

}  // namespace quenmar
