/*
 * Checks the rules behind the tab switcher: when the held modifier flags count, how large the
 * switcher is and where it sits, which tab number a key press selects and which digit a row shows.
 * The functions under test get everything as arguments. Key bindings come in as a lookup from an
 * id such as "selectTab3" to an optional shortcut, so each test supplies its own lambda in place
 * of stored settings. An empty optional means that the id has no binding.
 */
#include <gtest/gtest.h>

#include "workspace/TabSwitcherRules.h"

#include <map>

namespace quenmar {
namespace {

// The same flags give both answers in the first two rows, so isApp alone can turn the result off.
// The 0x200000, 0x800000 and 0x100 bits must be ignored, which is why a plain comparison of flags
// with modifier::command would fail here.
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
    // Hex output lets a failure be matched with the literals in the table.
    for (const auto& c : cases) EXPECT_EQ(isHoldingCommandAlone(c.flags, c.isApp), c.holding) << std::hex << c.flags;
}

TEST(TabSwitcherRules, FrameIsCentredAndBounded) {
    const auto three = tabSwitcherFrame(800, 900, 40, 3);
    // Three rows of 40 plus 16 make 136.
    EXPECT_EQ(three.height, 136);
    EXPECT_EQ(three.width, 320);
    // Centring gives (800 - 320) / 2 = 240 across and (900 - 136) / 2 = 382 down.
    EXPECT_EQ(three.x, 240);
    EXPECT_EQ(three.y, 382);
    // Fifty rows would need 50 * 40 + 16 = 2016, so the cap of 0.7 * 500 applies.
    EXPECT_EQ(tabSwitcherFrame(800, 500, 40, 50).height, 350);   // 70 %
    // Here the cap would be 0.7 * 40 = 28, less than one row, so the minimum of 40 + 16 wins even
    // though it is taller than the 40 available.
    EXPECT_EQ(tabSwitcherFrame(800, 40, 40, 50).height, 56);     // at least one row and 16
    // A narrow area leaves 100 - 32 = 68. In the next check 10 - 32 is negative, and the width
    // stops at 0.
    EXPECT_EQ(tabSwitcherFrame(100, 500, 40, 1).width, 68);
    EXPECT_EQ(tabSwitcherFrame(10, 500, 40, 1).width, 0);
    EXPECT_EQ(tabSwitcherFrame(801, 501, 40, 1).x, 241);         // 240.5 rounds away from zero
}

TEST(TabSwitcherRules, SelectTabShortcutsMatchTheirBindings) {
    auto defaults = [](const std::string& id) -> std::optional<BrowserShortcut> {
        if (id == "selectTab3") return std::nullopt;  // removed by the user
        if (id == "selectTab9") return BrowserShortcut("!", modifier::command);  // Shift-Command-1
        // Dropping the nine characters of "selectTab" leaves the digit, so "selectTab2" is bound
        // to Command-2. The lambda needs ids of at least nine characters, because substr throws on
        // shorter ones.
        return BrowserShortcut(id.substr(9), modifier::command);
    };
    auto pressed = [](const char* key, std::uint64_t flags) { return BrowserShortcut::fromKeyEvent(true, key, flags); };
    EXPECT_EQ(selectTabShortcutNumber(pressed("2", modifier::command), false, defaults), 2);
    // The digit alone selects nothing: with the binding of selectTab3 removed, Command-3 has no
    // match.
    EXPECT_EQ(selectTabShortcutNumber(pressed("3", modifier::command), false, defaults), std::nullopt);
    EXPECT_EQ(selectTabShortcutNumber(pressed("2", modifier::command | modifier::shift), false, defaults), std::nullopt);
    // The number comes from the id whose binding matches, not from the key, so "!" selects tab 9.
    EXPECT_EQ(selectTabShortcutNumber(pressed("!", modifier::command), false, defaults), 9);
    EXPECT_EQ(selectTabShortcutNumber(pressed("t", modifier::command), false, defaults), std::nullopt);
    EXPECT_EQ(selectTabShortcutNumber(pressed("2", modifier::command), true, defaults), std::nullopt);  // recording
    EXPECT_EQ(selectTabShortcutNumber(std::nullopt, false, defaults), std::nullopt);
}

}  // namespace
}  // namespace quenmar

namespace quenmar {
namespace {

TEST(TabSwitcherRules, RowBadgesComeFromPrimaryModifierDigitBindings) {
    std::map<std::string, std::optional<BrowserShortcut>> bindings;
    for (int n = 1; n <= 9; ++n) bindings["selectTab" + std::to_string(n)] = BrowserShortcut(std::to_string(n), modifier::command);
    // The map is captured by reference, so the changes made to it in the loop below are seen by
    // the next lookup. An id that is not in the map reads as unbound.
    auto binding = [&](const std::string& id) -> std::optional<BrowserShortcut> {
        auto found = bindings.find(id);
        return found == bindings.end() ? std::nullopt : found->second;
    };
    // Ten rows: the first nine carry their digit, the tenth never does.
    for (std::size_t row = 0; row < 9; ++row) EXPECT_EQ(switcherShortcutNumber(row, false, binding), int(row) + 1) << row;
    EXPECT_EQ(switcherShortcutNumber(9, false, binding), std::nullopt);
    EXPECT_EQ(switcherShortcutNumber(0, true, binding), std::nullopt);  // while recording a shortcut

    struct Case {
        const char* name;
        std::optional<BrowserShortcut> bound;
        std::optional<int> badge;
    };
    const std::vector<Case> cases = {
        {"a rebound digit", BrowserShortcut("7", modifier::command), 7},
        {"with Shift too", BrowserShortcut("3", modifier::command | modifier::shift), std::nullopt},
        {"another modifier alone", BrowserShortcut("3", modifier::control), std::nullopt},
        {"a letter", BrowserShortcut("k", modifier::command), std::nullopt},
        {"a two-character key", BrowserShortcut("33", modifier::command), std::nullopt},
        {"no binding", std::nullopt, std::nullopt},
    };
    // Row 2 counts from zero and so looks up selectTab3. The badge shows the bound digit rather
    // than the row's place: with Command-7 bound, the third row shows 7. Each pass overwrites the
    // same entry, so the cases do not depend on their order.
    for (const auto& c : cases) {
        bindings["selectTab3"] = c.bound;
        EXPECT_EQ(switcherShortcutNumber(2, false, binding), c.badge) << c.name;
    }
}

}  // namespace
}  // namespace quenmar
