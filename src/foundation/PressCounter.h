#pragma once
// Counts presses that follow each other closely enough in time and place to make a double click.
// GTK's click gesture can lose count when a press comes soon after one elsewhere: a click on one row
// and a quick double click on the next then read as three single presses.
#include <cstdint>

namespace quenmar {

class PressCounter {
public:
    // `time` in milliseconds; `interval` and `distance` from the desktop's double-click settings.
    // Answers 1 for a first press, 2 for the second of a double click, and so on.
    int press(std::uint32_t time, double x, double y, std::uint32_t interval, double distance);

private:
    int count_ = 0;
    std::uint32_t lastTime_ = 0;
    double firstX_ = 0, firstY_ = 0;
};

}  // namespace quenmar
