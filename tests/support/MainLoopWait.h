#pragma once
// Turns the default GLib main context until a condition holds or the time runs out.
#include <functional>

namespace quenmar::test {

// Returns whether the condition became true within the time.
bool runMainLoopUntil(const std::function<bool()>& condition, double timeoutSeconds = 10);
// Turns the loop for the given time.
void runMainLoopFor(double seconds);

}  // namespace quenmar::test
