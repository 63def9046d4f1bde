// Another process holding a store's lock (a hung single-site app, a stuck tool) must not freeze the
// browser: pages load and tabs switch meanwhile, and the waiting writes land once the lock is let go,
// also when the browser is told to quit during the wait.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/LoopbackServer.h"
#include "support/MainLoopStallReader.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {
using test::HttpResponse;
constexpr auto pageResponse = &HttpResponse::page;

double unixNow() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// A process of its own that takes the lock file's lock, says so through a pipe, and keeps it until it is
// ended (or for at most the given time, should the test end first).
class LockHolder {
public:
    LockHolder(const std::string& lockPath, int seconds) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            ::sleep(static_cast<unsigned>(seconds));  // the hold itself: what the scenario is about
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        locked_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { end(); }
    bool locked() const { return locked_; }
    // Lets the lock go now; answers when that happened.
    double end() {
        if (pid_ <= 0) return endedAt_;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        endedAt_ = unixNow();
        return endedAt_;
    }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
    double endedAt_ = 0;
};

// The longest stall the browser logged that ended between the two moments, in milliseconds.
double longestStall(const std::string& log, double from, double until) {
    double longest = 0;
    for (const auto& stall : test::readMainLoopStalls(log)) {
        if (stall.endedAt >= from && stall.endedAt <= until) longest = std::max(longest, stall.milliseconds);
    }
    return longest;
}

bool contains(const std::string& path, const std::string& text) { return test::readText(path).find(text) != std::string::npos; }

TEST(StoreLockProgram, PagesAndTabsGoOnWhileAnotherProcessHoldsTheHistoryLock) {
    test::LoopbackServer server;
    for (const char* name : {"Alpha", "Beta", "Gamma"}) server.route(std::string("/") + name, pageResponse(std::string("Page ") + name));
    test::ProgramHarness harness;
    const std::string stalls = harness.home() + "/stalls.log";
    harness.setEnvironment("QUENMAR_MAIN_LOOP_STALLS", stalls);
    const pid_t browser = harness.launch({server.url("/Alpha")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page Alpha", 30)) << harness.output(browser);
    const auto data = harness.dataDirectory() + "/Data";
    ASSERT_TRUE(test::waitUntil([&] { return contains(data + "/items.json", "Page Alpha"); })) << test::readText(data + "/items.json");

    LockHolder holder(data + "/items.lock", 120);
    ASSERT_TRUE(holder.locked());
    const double from = unixNow();
    // Page loads (each records a visit and a title) and tab switches, while the lock is held.
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/Beta")}), 20), 0);
    ASSERT_TRUE(harness.waitForWindowTitle("Page Beta", 20)) << harness.output(browser);
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/Gamma")}), 20), 0);
    ASSERT_TRUE(harness.waitForWindowTitle("Page Gamma", 20));
    const std::string focus = "xdotool search --onlyvisible --name 'Page ' windowactivate --sync 2>/dev/null; ";
    harness.runCommand(focus + "xdotool key ctrl+1");
    EXPECT_TRUE(harness.waitForWindowTitle("Page Alpha", 20));
    harness.runCommand(focus + "xdotool key ctrl+2");
    EXPECT_TRUE(harness.waitForWindowTitle("Page Beta", 20));
    const double actionsDone = unixNow();
    // Nothing reached the file while it was locked.
    EXPECT_FALSE(contains(data + "/items.json", "Page Beta"));
    // The hold lasts 10 s at least, however quickly the machine did the above.
    ASSERT_TRUE(test::waitUntil([&] { return unixNow() - from >= 10; }, 20, 0.1));
    const double released = holder.end();

    const double stalled = longestStall(stalls, from, released);
    std::printf("history locked by another process for %.1f s (page loads and tab switches in the first %.1f s): longest main-loop stall %.1f ms\n",
                released - from, actionsDone - from, stalled);
    // A main thread waiting for the lock stalled for the whole hold. Opening a tab and its page stalls the
    // loop by itself (100-200 ms here when idle, about 400 ms on a crowded machine), which the bound allows.
    EXPECT_LT(stalled, test::scaledSeconds(1) * 1000) << test::readText(stalls);


    // (The screenshot grabs the display, which stalls every client of it: taken once the measure is done.)
    harness.screenshot("store-lock-tabs-after-history-lock");

    // Once the lock is let go the waiting visits land.
    ASSERT_TRUE(test::waitUntil([&] { return contains(data + "/items.json", "Page Beta") && contains(data + "/items.json", "Page Gamma"); }))
        << test::readText(data + "/items.json");
    EXPECT_TRUE(harness.isRunning(browser));

    // A quit during a lock wait waits for the write: the session goes to its file once the lock is free.
    LockHolder sessionHolder(data + "/session.lock", 60);
    ASSERT_TRUE(sessionHolder.locked());
    ::kill(browser, SIGTERM);
    EXPECT_FALSE(harness.waitForExit(browser, 1).has_value()) << "the browser ended without writing its session";
    const double sessionReleased = sessionHolder.end();
    EXPECT_EQ(harness.waitForExit(browser, 30), 0) << harness.output(browser);
    EXPECT_GE(unixNow(), sessionReleased);
    const auto session = test::readText(data + "/session.json");
    for (const char* path : {"/Alpha", "/Beta", "/Gamma"}) EXPECT_NE(session.find(path), std::string::npos) << path << " in " << session;
}

TEST(StoreLockProgram, TheHistoryWindowOpensWhileTheHistoryIsLockedAndFillsOnceItIsFree) {
    test::LoopbackServer server;
    server.route("/seeded", pageResponse("Seeded page"));
    test::ProgramHarness harness;
    const std::string stalls = harness.home() + "/stalls.log";
    harness.setEnvironment("QUENMAR_MAIN_LOOP_STALLS", stalls);
    const auto data = harness.dataDirectory() + "/Data";
    harness.runCommand("mkdir -p '" + data + "'");
    test::writeText(data + "/items.json", nlohmann::json::array({{{"uuid", "SEEDED"}, {"type", "url"}, {"content", server.url("/seeded")},
                                                                  {"title", "Seeded visit"}, {"lastVisitedAt", 800'000'000}}})
                                              .dump());
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("New Tab", 30)) << harness.output(browser);

    LockHolder holder(data + "/items.lock", 120);
    ASSERT_TRUE(holder.locked());
    const double from = unixNow();
    harness.runCommand("xdotool search --onlyvisible --name 'New Tab' windowfocus --sync key ctrl+y");
    ASSERT_TRUE(test::waitUntil([&] { return !harness.runCommand("xdotool search --onlyvisible --name '^History$'").empty(); }, 15))
        << harness.output(browser);
    // The window is on screen while its read still waits (a main thread waiting for the lock showed
    // nothing until it was let go). Making a window's first frame is a stall of its own, so the loop is
    // measured from there on, while the read goes on waiting for a while.
    const double shown = unixNow();
    // Three times the bound below, so a loop waiting for the lock could not pass it.
    const double hold = test::scaledSeconds(3);
    ASSERT_TRUE(test::waitUntil([&] { return unixNow() - shown >= hold; }, 6, 0.1));
    const double released = holder.end();
    const double stalled = longestStall(stalls, shown, released);
    std::printf("History window shown %.2f s after Show History with the history locked; then %.1f s more of lock, longest main-loop stall %.1f ms\n",
                shown - from, released - shown, stalled);
    // The window's first frames may still be settling (about 400 ms on a crowded machine).
    EXPECT_LT(stalled, test::scaledSeconds(1) * 1000) << test::readText(stalls);

    // The list filled once the read got through: the seeded visit is found and opens.
    harness.runCommand("xdotool search --onlyvisible --name '^History$' windowraise windowfocus --sync key ctrl+f type --delay 40 'seeded'");
    // The list fills and filters off the main thread, so Down finds no row until the listing is shown:
    // the keys are pressed again until the visit opens.
    EXPECT_TRUE(test::waitUntil([&] {
        if (server.wasRequested("/seeded")) return true;
        harness.runCommand("xdotool search --onlyvisible --name '^History$' windowfocus --sync key Down key Return");
        return server.wasRequested("/seeded");
    }, 20, 1)) << harness.output(browser);
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
