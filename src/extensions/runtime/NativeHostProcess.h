#pragma once
// A native messaging host's process. It leads a process group of its own, so that what it starts ends with
// it, and it is reaped only after its group had its last signal: once a reaped leader's group has emptied, the
// group's number is free, and a signal sent to it later could reach an unrelated group that took it.
#include <glib.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "foundation/UniqueFd.h"

namespace quenmar {

class NativeHostProcess {
public:
    static constexpr unsigned kTerminationGraceMilliseconds = 1'000;

    // Runs the program in its own folder with the one argument; its standard error goes nowhere.
    static Result<std::unique_ptr<NativeHostProcess>> launch(const std::string& program, const std::string& argument);
    // Ends the group as end() does, unless that happened already.
    ~NativeHostProcess();
    NativeHostProcess(const NativeHostProcess&) = delete;
    NativeHostProcess& operator=(const NativeHostProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Our non-blocking ends of the host's standard input and output; end() closes them.
    int input() const { return input_.get(); }
    int output() const { return output_.get(); }
    bool hasExited() const { return exited_; }
    // Called once on the main loop when the host has exited before end(); it must not destroy this object.
    void onExit(std::function<void()> handler) { exitHandler_ = std::move(handler); }

    // SIGKILL to the whole group at once.
    void killGroup();
    // Closes the pipes and ends the group: SIGTERM now, SIGKILL when the grace period is over, unless it was
    // killed already. The grace period outlives this object.
    void end();

    // The quit path: kills every group still in its grace period at once.
    static void killGroupsInGracePeriod();

private:
    NativeHostProcess(pid_t pid, UniqueFd input, UniqueFd output);
    void watchExit(UniqueFd processHandle);

    pid_t pid_;
    UniqueFd input_;
    UniqueFd output_;
    UniqueFd processHandle_;  // readable once the host has exited, without reaping it
    guint exitWatch_ = 0;
    std::function<void()> exitHandler_;
    bool exited_ = false;
    bool killed_ = false;
    bool ended_ = false;
};

}  // namespace quenmar
