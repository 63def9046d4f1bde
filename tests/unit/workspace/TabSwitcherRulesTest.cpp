#include <gtest/gtest.h>

#include "workspace/TabSwitcherRules.h"

namespace quenmar {
namespace {

TEST(TabSwitcherRules, OnlyCommandAloneCounts) {
    struct Case {
        std::uint64_t flags;
        bool isApp;
        bool holding;
    };
    const std::vector<Case> cases = {
        {modifier::command, false, true},
        {modifier::command, true, false},
        {modifier::command | modifier::shift, false, false},
        {modifier::command | modifier::option, false, false},
        {modifier::command | modifier::control, false, false},
        {modifier::command | 0x10000, false, false},    // Caps Lock is an extra modifier
        {modifier::command | 0x200000, false, true},    // numeric pad
        {modifier::command | 0x800000, false, true},    // function
        {modifier::command | 0x100, false, true},       // device-dependent bits
        {0, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isHoldingCommandAlone(c.flags, c.isApp), c.holding) << std::hex << c.flags;
}

TEST(TabSwitcherRules, FrameIsCentredAndBounded) {
    const auto three = tabSwitcherFrame(800, 900, 40, 3);
    EXPECT_EQ(three.height, 136);
    EXPECT_EQ(three.width, 320);
    EXPECT_EQ(three.x, 240);
    EXPECT_EQ(three.y, 382);
    EXPECT_EQ(tabSwitcherFrame(800, 500, 40, 50).height, 350);   // 70 %
    EXPECT_EQ(tabSwitcherFrame(800, 40, 40, 50).height, 56);     // at least one row and 16
    EXPECT_EQ(tabSwitcherFrame(100, 500, 40, 1).width, 68);
    EXPECT_EQ(tabSwitcherFrame(10, 500, 40, 1).width, 0);
    EXPECT_EQ(tabSwitcherFrame(801, 501, 40, 1).x, 241);         // 240.5 rounds away from zero
}

TEST(TabSwitcherRules, SelectTabShortcutsMatchTheirBindings) {
    auto defaults = [](const std::string& id) -> std::optional<BrowserShortcut> {
        if (id == "selectTab3") return std::nullopt;  // removed by the user
        if (id == "selectTab9") return BrowserShortcut("!", modifier::command);  // Shift-Command-1
        return BrowserShortcut(id.substr(9), modifier::command);
    };
    auto pressed = [](const char* key, std::uint64_t flags) { return BrowserShortcut::fromKeyEvent(true, key, flags); };
    EXPECT_EQ(selectTabShortcutNumber(pressed("2", modifier::command), false, defaults), 2);
    EXPECT_EQ(selectTabShortcutNumber(pressed("3", modifier::command), false, defaults), std::nullopt);
    EXPECT_EQ(selectTabShortcutNumber(pressed("2", modifier::command | modifier::shift), false, defaults), std::nullopt);
    EXPECT_EQ(selectTabShortcutNumber(pressed("!", modifier::command), false, defaults), 9);
    EXPECT_EQ(selectTabShortcutNumber(pressed("t", modifier::command), false, defaults), std::nullopt);
    EXPECT_EQ(selectTabShortcutNumber(pressed("2", modifier::command), true, defaults), std::nullopt);  // recording
    EXPECT_EQ(selectTabShortcutNumber(std::nullopt, false, defaults), std::nullopt);
}

}  // namespace
}  // namespace quenmar
