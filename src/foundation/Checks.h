#pragma once
// Checks of what the code relies on. Debug builds and test programs stop at a failed check (abort, after a
// line naming the file and line); the released program prints that line once per place and goes on.
#include <thread>

namespace quenmar::checks {

// The thread that started the process (its static constructors run there).
bool isMainThread();
[[gnu::cold]] void failed(const char* what, const char* file, int line);
// Test programs turn stopping on for every build type: a check that fails in a test is a fault found.
void setStopsAtFailure(bool stops);
bool stopsAtFailure();
// Forgets which places have reported, so that a test can see a report again.
void forgetReportsForTesting();

}  // namespace quenmar::checks

// Code that touches main-loop-only state (the stores' values, views, replies of background work).
#define QM_ASSERT_MAIN_THREAD()                                                                           \
    do {                                                                                                  \
        if (!::quenmar::checks::isMainThread()) ::quenmar::checks::failed("main thread", __FILE__, __LINE__); \
    } while (false)

// A condition the code after it relies on.
#define QM_INVARIANT(condition)                                                                 \
    do {                                                                                        \
        if (!(condition)) [[unlikely]] ::quenmar::checks::failed(#condition, __FILE__, __LINE__); \
    } while (false)
