#include "extensions/runtime/NativeHostProcess.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "extensions/runtime/NativeMessagingError.h"

namespace quenmar {
namespace {

// Runs in the child before the program starts.
void leadOwnProcessGroup(gpointer) { ::setpgid(0, 0); }

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// A descriptor that becomes readable when the process exits, without reaping it. Called directly: this C
// library's header declares the wrapper without C linkage.
int openProcessHandle(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool makeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Each group asked to end, with the timer that kills it when its grace period is over. Main thread only.
std::map<pid_t, guint>& groupsInGracePeriod() {
    static std::map<pid_t, guint> groups;
    return groups;
}

// Nothing signals the group after this, so the leader may be reaped and its number freed.
void killAndReap(pid_t leader) {
    ::kill(-leader, SIGKILL);
    g_child_watch_add(leader, [](GPid, gint, gpointer) {}, nullptr);
}

}  // namespace

Result<std::unique_ptr<NativeHostProcess>> NativeHostProcess::launch(const std::string& program, const std::string& argument) {
    const auto folder = folderOf(program);
    const char* argv[] = {program.c_str(), argument.c_str(), nullptr};
    // Not reaped by GLib: the leader's number must stay ours until its group's last signal.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES);
    GPid pid = 0;
    int input = -1;
    int output = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes_and_fds(folder.c_str(), argv, nullptr, flags, leadOwnProcessGroup, nullptr, -1, -1, -1,
                                          nullptr, nullptr, 0, &pid, &input, &output, nullptr, &error)) {
        g_clear_error(&error);
        return makeError(BrowserNativeMessagingError::launchFailed);
    }
    std::unique_ptr<NativeHostProcess> process(new NativeHostProcess(pid, UniqueFd(input), UniqueFd(output)));
    UniqueFd processHandle(openProcessHandle(pid));
    if (!processHandle.valid() || !makeNonBlocking(input) || !makeNonBlocking(output)) {
        process->killGroup();
        return makeError(BrowserNativeMessagingError::communicationFailed);
    }
    process->watchExit(std::move(processHandle));
    return process;
}

NativeHostProcess::NativeHostProcess(pid_t pid, UniqueFd input, UniqueFd output)
    : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}

NativeHostProcess::~NativeHostProcess() { end(); }

void NativeHostProcess::watchExit(UniqueFd processHandle) {
    processHandle_ = std::move(processHandle);
    exitWatch_ = g_unix_fd_add(
        processHandle_.get(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* self = static_cast<NativeHostProcess*>(data);
            self->exitWatch_ = 0;
            self->exited_ = true;
            if (self->exitHandler_) self->exitHandler_();
            return G_SOURCE_REMOVE;
        },
        this);
}

void NativeHostProcess::killGroup() {
    if (ended_ || killed_) return;
    killed_ = true;
    ::kill(-pid_, SIGKILL);
}

void NativeHostProcess::end() {
    if (ended_) return;
    ended_ = true;
    if (exitWatch_) g_source_remove(std::exchange(exitWatch_, 0));
    processHandle_.reset();
    input_.reset();
    output_.reset();
    if (killed_) {
        killAndReap(pid_);
        return;
    }
    // The host may have gone while processes it started still run: the group is ended either way.
    ::kill(-pid_, SIGTERM);
    const guint timer = g_timeout_add(
        kTerminationGraceMilliseconds,
        [](gpointer data) -> gboolean {
            const auto group = static_cast<pid_t>(GPOINTER_TO_INT(data));
            groupsInGracePeriod().erase(group);
            killAndReap(group);
            return G_SOURCE_REMOVE;
        },
        GINT_TO_POINTER(pid_));
    // The number cannot be in the map twice: its leader stays unreaped while it is there.
    groupsInGracePeriod()[pid_] = timer;
}

void NativeHostProcess::killGroupsInGracePeriod() {
    for (const auto& [group, timer] : std::exchange(groupsInGracePeriod(), {})) {
        g_source_remove(timer);
        killAndReap(group);
    }
}

}  // namespace quenmar
