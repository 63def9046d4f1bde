#pragma once
// How the window's responsiveness is seen from outside: with QUENMAR_MAIN_LOOP_STALLS naming a file, every
// stretch of 50 ms or more in which the main loop could not run a high-priority tick is appended to it as
// "<end, Unix seconds> <milliseconds>", followed by " <section>=<milliseconds>" for the named sections of
// work that ran within it. Nothing runs without the variable.
namespace quenmar {

void startMainLoopStallLog();

// Names a stretch of work on the main thread for the stall log (outermost sections only); costs nothing
// while the log is off.
class MainLoopSection {
public:
    explicit MainLoopSection(const char* name);
    ~MainLoopSection();
    MainLoopSection(const MainLoopSection&) = delete;
    MainLoopSection& operator=(const MainLoopSection&) = delete;

private:
    bool entered_ = false;
    const char* name_ = nullptr;
    long long startedMicroseconds_ = 0;
};

}  // namespace quenmar
