#pragma once
// How a launch is seen from outside: with QUENMAR_LAUNCH_TRACE naming a file, the launch's milestones are
// appended to it as "<event> <milliseconds on the monotonic clock>", and every page web view made as
// "web-view-made <milliseconds> <total so far>". Nothing is written without the variable.
#include <string>

namespace quenmar {

bool isLaunchTraced();
void traceLaunchEvent(const std::string& event);
void traceWebViewMade();

}  // namespace quenmar
