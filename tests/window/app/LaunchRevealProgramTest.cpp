// A fresh start without an address shows its first window every time, also on a machine busy with other
// work: nothing on the way to showing it may wait for a turn of the main loop that never comes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "support/ProgramHarness.h"

namespace quenmar {
namespace {

// Busy processes, one per core, for as long as the object lives.
class Load {
public:
    Load() {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                std::atomic<unsigned long> turns{0};
                for (;;) turns.fetch_add(1, std::memory_order_relaxed);
            }
            if (pid > 0) busy_.push_back(pid);
        }
    }
    ~Load() {
        for (auto pid : busy_) kill(pid, SIGKILL);
        for (auto pid : busy_) waitpid(pid, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<pid_t> busy_;
};

TEST(LaunchRevealProgram, FiftyFreshStartsUnderLoadEachMapTheirWindow) {
    Load load;
    for (int run = 0; run < 50; ++run) {
        test::ProgramHarness harness;
        const pid_t browser = harness.launch();
        const bool mapped = test::waitUntil(
            [&] { return !harness.runCommand("xdotool search --onlyvisible --name 'New Tab' 2>/dev/null").empty(); }, 60, 0.2);
        ASSERT_TRUE(mapped) << "start " << run + 1 << "\n" << harness.runCommand("xdotool search --name 'New Tab' getwindowgeometry 2>&1")
                            << harness.output(browser);
        harness.kill(browser);
    }
}

}  // namespace
}  // namespace quenmar
