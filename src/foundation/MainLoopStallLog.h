#pragma once
// How the window's responsiveness is seen from outside: with QUENMAR_MAIN_LOOP_STALLS naming a file, every
// stretch of 50 ms or more in which the main loop could not run a high-priority tick is appended to it as
// "<end, Unix seconds> <milliseconds>". Nothing runs without the variable.
namespace quenmar {

void startMainLoopStallLog();

}  // namespace quenmar
