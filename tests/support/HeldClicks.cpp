/*
 * Finds each click of buttons 1 to 3 in the command and replaces it with a press, a pause of 0.08
 * seconds and a release, repeated as its options ask. Everything between the matches is copied
 * unchanged.
 */
#include "support/HeldClicks.h"

#include <regex>

namespace quenmar::test {

// For example, "click --repeat 2 --delay 100 1" becomes "mousedown 1 sleep 0.08 mouseup 1 sleep
// 0.100000 mousedown 1 sleep 0.08 mouseup 1".
std::string withHeldClicks(const std::string& command) {
    // Wheel buttons (4 to 7) only step; they keep xdotool's click.
    static const std::regex click(R"((^|\s)click((?:\s+--(?:repeat|delay)\s+\d+)*)\s+([1-3])(?=\s|$))");
    static const std::regex option(R"(--(repeat|delay)\s+(\d+))");
    std::string out;
    auto last = command.cbegin();
    for (std::sregex_iterator it(command.begin(), command.end(), click), end; it != end; ++it) {
        const auto& match = *it;
        int repeat = 1, delayMs = 12;  // xdotool's own default pause between repeats
        const std::string options = match[2].str();
        for (std::sregex_iterator o(options.begin(), options.end(), option); o != std::sregex_iterator(); ++o)
            ((*o)[1] == "repeat" ? repeat : delayMs) = std::stoi((*o)[2]);
        const std::string button = match[3].str();
        std::string held;
        for (int i = 0; i < repeat; ++i) {
            if (i) held += " sleep " + std::to_string(delayMs / 1000.0);
            held += " mousedown " + button + " sleep 0.08 mouseup " + button;
        }
        // match[1] restores the space before the click, so the one that starts held is cut off.
        out.append(last, match[0].first).append(match[1].str()).append(held.substr(1));
        last = match[0].second;
    }
    out.append(last, command.cend());
    return out;
}

}  // namespace quenmar::test
