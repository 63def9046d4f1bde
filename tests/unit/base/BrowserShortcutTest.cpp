/*
 * Checks how a key and its modifier bits become a normalised shortcut, and how that value is
 * validated, displayed, built from key events and carried through JSON. Normalising in the
 * constructor is what the rest leans on: equal shortcuts have one form, such as "/" with Shift for
 * "?", so the later tests can compare them directly. The last tests check the command table, whose
 * rows hold default shortcuts of the same type, and the cleaning of action names.
 */
#include "base/BrowserShortcut.h"

#include <gtest/gtest.h>

#include "base/BrowserShortcutCommand.h"

namespace quenmar {
namespace {
constexpr auto cmd = modifier::command;
constexpr auto shift = modifier::shift;
constexpr auto ctrl = modifier::control;
constexpr auto opt = modifier::option;

TEST(BrowserShortcutTest, Normalisation) {
    struct Case {
        std::string key;
        std::uint64_t modifiers;
        std::string expectedKey;
        std::uint64_t expectedModifiers;
    };
    const Case cases[] = {
        {"N", cmd, "n", shift | cmd},                      // upper case means Shift
        {"?", cmd, "/", shift | cmd},                      // shifted symbol: its base key with Shift
        {":", cmd, ";", shift | cmd},
        {"~", ctrl, "`", shift | ctrl},
        {"\"", cmd, "'", shift | cmd},
        {"t", cmd | 0x10000 | 0x800000 | 0x1, "t", cmd},  // Caps Lock, Function and other bits dropped
        {"", cmd, "", cmd},
        {"AB", cmd, "ab", shift | cmd},
        {"\xEF\x9C\x82", cmd, "\xEF\x9C\x82", cmd},        // left arrow stays
    };
    for (const auto& c : cases) {
        // The constructor accepts empty and multi-character keys and only normalises them.
        // Refusing them is left to validationMessage, which the next test covers.
        const BrowserShortcut shortcut(c.key, c.modifiers);
        EXPECT_EQ(shortcut.key(), c.expectedKey) << c.key;
        EXPECT_EQ(shortcut.modifierValue(), c.expectedModifiers) << c.key;
    }
    // The plain number matters because it is what gets stored: Command 1048576 plus Shift 131072
    // is 1179648.
    EXPECT_EQ(BrowserShortcut("N", cmd).modifierValue(), 1179648u);
}

TEST(BrowserShortcutTest, ValidationDisplayAndKeyEquivalent) {
    struct Case {
        BrowserShortcut shortcut;
        std::optional<std::string> message;
        std::string display;
        std::string keyEquivalent;
    };
    const std::string single = "Choose a single key with Command or Control.";
    const std::string needsModifier = "Include Ctrl or Super so typing still works normally.";
    const std::string commandTab = "Ctrl+Tab moves the keyboard focus on this desktop. Choose another shortcut.";
    // Command is shown as Ctrl and Control as Super. Display and key equivalent undo the
    // normalising: "1" with Shift is shown as "!", and "t" with Shift gives the equivalent "T".
    // Without Command or Control a shortcut is refused unless it is a function key, so Option with
    // Shift is not enough, while F2 alone passes. Tab is refused with Command but allowed with
    // Control.
    const Case cases[] = {
        {{":", cmd}, std::nullopt, "Shift+Ctrl+:", ":"},
        {{"?", cmd}, std::nullopt, "Shift+Ctrl+?", "?"},
        {{"T", cmd}, std::nullopt, "Shift+Ctrl+T", "T"},
        {{"t", cmd}, std::nullopt, "Ctrl+T", "t"},
        {{"v", shift | opt | cmd}, std::nullopt, "Shift+Ctrl+Alt+V", "V"},
        {{"f", ctrl | cmd}, std::nullopt, "Ctrl+Super+F", "f"},
        {{"ab", cmd}, single, "Ctrl+AB", "ab"},
        {{"", cmd}, single, "Ctrl+", ""},
        {{"k", opt | shift}, needsModifier, "Shift+Alt+K", "K"},
        {{"\xEF\x9C\x85", 0}, std::nullopt, "F2", "\xEF\x9C\x85"},     // F2 alone is allowed
        {{"\xEF\x9C\xA6", shift}, std::nullopt, "Shift+F35", "\xEF\x9C\xA6"},
        {{"\xEF\x9C\x80", 0}, needsModifier, "Up", "\xEF\x9C\x80"},      // arrows are no function keys
        {{"\t", cmd}, commandTab, "Ctrl+Tab", "\t"},
        {{"\t", ctrl}, std::nullopt, "Super+Tab", "\t"},
        {{" ", cmd}, std::nullopt, "Ctrl+Space", " "},
        {{"\r", cmd}, std::nullopt, "Ctrl+Return", "\r"},
        {{"\x1b", cmd}, std::nullopt, "Ctrl+Escape", "\x1b"},
        {{"\x7f", cmd}, std::nullopt, "Ctrl+BackSpace", "\x7f"},
        {{"\xEF\x9C\xA8", cmd}, std::nullopt, "Ctrl+Delete", "\xEF\x9C\xA8"},
        {{"\xEF\x9C\xAC", cmd}, std::nullopt, "Ctrl+Page Up", "\xEF\x9C\xAC"},
        {{"1", shift | cmd}, std::nullopt, "Shift+Ctrl+!", "!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shortcut.validationMessage(), c.message) << c.display;
        EXPECT_EQ(c.shortcut.displayString(), c.display);
        EXPECT_EQ(c.shortcut.keyEquivalent(), c.keyEquivalent) << c.display;
    }
}

TEST(BrowserShortcutTest, KeyEvents) {
    // Unlike in the constructor, a capital letter from an event does not add Shift: "K" with
    // Command stays Command+k. A shifted symbol such as "?" still does.
    EXPECT_EQ(BrowserShortcut::fromKeyEvent(true, "K", cmd), BrowserShortcut("k", cmd));
    EXPECT_EQ(BrowserShortcut::fromKeyEvent(true, "?", cmd), BrowserShortcut("/", shift | cmd));
    // An event yields nothing when its first argument is false or when its text is not exactly one
    // key, so no invalid multi-key shortcut comes from here.
    EXPECT_EQ(BrowserShortcut::fromKeyEvent(false, "k", cmd), std::nullopt);
    EXPECT_EQ(BrowserShortcut::fromKeyEvent(true, "", cmd), std::nullopt);
    EXPECT_EQ(BrowserShortcut::fromKeyEvent(true, "ab", cmd), std::nullopt);
}

TEST(BrowserShortcutTest, JsonRoundTripNormalises) {
    const BrowserShortcut shortcut("t", opt | cmd);
    // 1572864 is Option 524288 plus Command 1048576.
    EXPECT_EQ(shortcut.toJson(), nlohmann::json::parse(R"({"key":"t","modifierValue":1572864})"));
    EXPECT_EQ(BrowserShortcut::fromJson(shortcut.toJson()), shortcut);
    // Reading goes through the same normalising, so a stored "?" with Command alone comes back as
    // "/" with Shift added.
    EXPECT_EQ(BrowserShortcut::fromJson(nlohmann::json::parse(R"({"key":"?","modifierValue":1048576})")), BrowserShortcut("/", shift | cmd));
    // A negative number, a missing field and a key of the wrong type each give no shortcut, rather
    // than a partly filled one.
    EXPECT_EQ(BrowserShortcut::fromJson(nlohmann::json::parse(R"({"key":"t","modifierValue":-1})")), std::nullopt);
    EXPECT_EQ(BrowserShortcut::fromJson(nlohmann::json::parse(R"({"key":"t"})")), std::nullopt);
    EXPECT_EQ(BrowserShortcut::fromJson(nlohmann::json::parse(R"({"key":1,"modifierValue":1})")), std::nullopt);
}

TEST(BrowserShortcutCommandTest, Table) {
    const auto& all = BrowserShortcutCommand::all();
    ASSERT_EQ(all.size(), 56u);
    EXPECT_EQ(all[0].id, "newWorkspace");
    for (int n = 1; n <= 9; ++n) {
        // The nine tab rows sit together at indexes 16 to 24, so "Page" begins at 25. A row added
        // before them shifts these numbers and the size above.
        const auto& row = all[16 + n - 1];
        EXPECT_EQ(row.id, "selectTab" + std::to_string(n));
        EXPECT_EQ(row.title, "Switch to Tab " + std::to_string(n));
        EXPECT_EQ(row.group, "Tabs and Navigation");
        // These rows carry no action, so the command cannot be looked up through one.
        EXPECT_FALSE(row.action);
        EXPECT_EQ(row.defaultBinding, BrowserShortcut(std::to_string(n), cmd));
    }
    EXPECT_EQ(all[25].id, "reloadURL");
    EXPECT_EQ(all[25].group, "Page");
    EXPECT_EQ(all.back().id, "showHelp");
    EXPECT_EQ(all.back().defaultBinding, BrowserShortcut("/", shift | cmd));
    EXPECT_EQ(BrowserShortcutCommand::find("showGuessPanel")->defaultBinding, BrowserShortcut(";", shift | cmd));
    EXPECT_FALSE(BrowserShortcutCommand::find("printPage")->defaultBinding);
    // Shift 131072, Option 524288 and Command 1048576 add up to 1703936.
    EXPECT_EQ(BrowserShortcutCommand::find("pasteAsPlainText")->defaultBinding->modifierValue(), 1703936u);
    EXPECT_EQ(BrowserShortcutCommand::find("toggleFullScreen")->defaultBinding->displayString(), "Ctrl+Super+F");
    EXPECT_EQ(BrowserShortcutCommand::find("goBackAlternate")->defaultBinding->displayString(), "Ctrl+Left");
    EXPECT_EQ(BrowserShortcutCommand::find("nothing"), nullptr);
    // No two defaults are equal.
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            // Two empty optionals compare equal, so rows without a default must be skipped here.
            // An empty one on the other side is simply unequal to a set one.
            if (all[i].defaultBinding) {
                EXPECT_NE(all[i].defaultBinding, all[j].defaultBinding) << all[i].id << " " << all[j].id;
            }
        }
    }
}

TEST(BrowserShortcutCommandTest, ActionNames) {
    EXPECT_EQ(actionNameForSelector("newBrowserTab:"), "newBrowserTab");
    // Leading underscores go as well as the final colon.
    EXPECT_EQ(actionNameForSelector("__zoomIn:"), "zoomIn");
}

}  // namespace
}  // namespace quenmar
