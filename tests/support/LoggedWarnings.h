#pragma once
// Warnings logged while a watch is open. The test main feeds every log message through noteLogMessage().
#include <glib.h>

#include <string>
#include <vector>

namespace quenmar::test {

class WarningWatch {
public:
    WarningWatch();
    ~WarningWatch();
    WarningWatch(const WarningWatch&) = delete;
    WarningWatch& operator=(const WarningWatch&) = delete;
    // "domain: message" of each warning or critical since the watch opened.
    std::vector<std::string> messages() const;
};

// Called by the test main's log writer. A watched warning repeated past any sane count means a loop that
// cannot end: the test program stops there instead of spinning.
void noteLogMessage(GLogLevelFlags level, const char* domain, const char* message);

}  // namespace quenmar::test
