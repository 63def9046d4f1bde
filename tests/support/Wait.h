#pragma once
// The one way tests wait: turn the default GLib main context until a condition holds. Deadlines are generous
// and stretched by QUENMAR_TEST_TIME_FACTOR (e.g. 3 on a busy machine); only tests of time itself let a fixed
// time pass.
#include <functional>
#include <limits>

namespace quenmar::test {

// How much slower than usual this machine may be: QUENMAR_TEST_TIME_FACTOR, at least 1.
double timeFactor();
// The seconds stretched by the time factor.
double scaledSeconds(double seconds);

// Long enough for anything on an idle machine to have happened several times over.
inline constexpr double kWaitSeconds = 30;

// Turns the main context until the condition holds or the (scaled) time is up; answers the condition's last
// value. The condition is asked at most every `pollSeconds`, so that conditions running commands stay cheap.
bool waitUntil(const std::function<bool()>& condition, double seconds = kWaitSeconds, double pollSeconds = 0.01);

// Runs what is already pending on the main loop, for at most a second: the last events of closed windows.
void settleMainLoop();

// Only where time itself is what a test checks (something must not have happened yet, or not within a while):
// turns the main context for that long, stretched like every deadline so that a check that nothing happens
// stays as strong on a slow machine. `atMost` caps the stretched time where a timer under test would fire
// after it (a retry's delay, an animation sampled while it runs).
void letTimePass(double seconds, double atMost = std::numeric_limits<double>::infinity());

}  // namespace quenmar::test
