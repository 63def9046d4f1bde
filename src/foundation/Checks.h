#pragma once
// Checks of what the code relies on. Debug builds stop at a failed check (abort, after a line naming the
// file and line); release builds print that line once per place and go on.
#include <thread>

namespace quenmar::checks {

// The thread that started the process (its static constructors run there).
bool isMainThread();
[[gnu::cold]] void failed(const char* what, const char* file, int line);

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
