/*
 * Tests the user's overrides of the default shortcuts, kept as one JSON text under a single
 * settings key. A lookup uses the valid override if there is one and the command's default
 * otherwise; setting a binding validates it, checks it against the bindings in force, and then
 * saves and posts a notice. Only differences from the defaults are stored, and a removed shortcut
 * is an entry with an empty object. The last test maps menu items back to commands without any
 * storage.
 */
#include "base/BrowserShortcuts.h"

#include <gtest/gtest.h>

#include "base/JSONSettingsStorage.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {
constexpr auto kCommandKey = modifier::command;
constexpr auto kOptionKey = modifier::option;

class BrowserShortcutsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    JSONSettingsStorage storage{dir.file("settings.json")};
    // The storage comes through a callback that returns a reference, so it is declared before the
    // shortcuts and outlives them.
    BrowserShortcuts shortcuts{[this]() -> BrowserSettingsStorage& { return storage; }};
    int changes = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        kBrowserShortcutsDidChange, [this](const Notification&) { ++changes; }, &shortcuts);

    // An absent key becomes JSON null, which differs from the empty object left after all
    // overrides are gone. Text that does not parse would throw here.
    nlohmann::json stored() { return nlohmann::json::parse(storage.string(kShortcutsSettingsKey).value_or("null")); }
};

TEST_F(BrowserShortcutsTest, StoredOverridesChangeEffectiveBindings) {
    // Of the five entries three count: the changed binding and the two removals, written once as
    // an empty object and once as a null binding. The unknown command is dropped, and so is the
    // one for copy, because 524288 is Option alone and fails validation.
    storage.set(kShortcutsSettingsKey,
                R"({"newBrowserTab":{"binding":{"key":"t","modifierValue":1572864}},"showHistory":{},"printPage":{"binding":null},)"
                R"("unknownCommand":{"binding":{"key":"k","modifierValue":1048576}},"copy":{"binding":{"key":"k","modifierValue":524288}}})");
    EXPECT_EQ(shortcuts.binding("newBrowserTab"), BrowserShortcut("t", kOptionKey | kCommandKey));
    EXPECT_EQ(shortcuts.binding("showHistory"), std::nullopt);
    EXPECT_EQ(shortcuts.binding("printPage"), std::nullopt);
    EXPECT_EQ(shortcuts.binding("copy"), BrowserShortcut("c", kCommandKey));  // invalid override ignored
    EXPECT_EQ(shortcuts.overrides().size(), 3u);
    EXPECT_EQ(shortcuts.binding("reloadURL"), BrowserShortcut("r", kCommandKey));
}

TEST_F(BrowserShortcutsTest, MalformedDocumentsGiveDefaultsAndStayStoredUntilAChange) {
    for (const char* text : {"[]", "not json", R"({"newBrowserTab":{"binding":{"key":"t"}}})", R"({"newBrowserTab":[]})"}) {
        storage.set(kShortcutsSettingsKey, text);
        EXPECT_TRUE(shortcuts.overrides().empty()) << text;
        EXPECT_EQ(shortcuts.binding("newBrowserTab"), BrowserShortcut("t", kCommandKey)) << text;
        // Reading never repairs the text, so a document that gives no overrides is still there
        // afterwards.
        EXPECT_EQ(storage.string(kShortcutsSettingsKey), text);
    }
    // The first save writes the whole document anew from the valid overrides, so nothing of the
    // malformed text remains.
    ASSERT_TRUE(shortcuts.setBinding(BrowserShortcut("k", kCommandKey), "showHistory"));
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"showHistory":{"binding":{"key":"k","modifierValue":1048576}}})"));
}

TEST_F(BrowserShortcutsTest, SettingDefaultsRemovingAndSavingAgain) {
    ASSERT_TRUE(shortcuts.setBinding(BrowserShortcut("t", kOptionKey | kCommandKey), "newBrowserTab"));
    EXPECT_TRUE(stored().contains("newBrowserTab"));
    // The capital "T" is normalised to "t" with Shift, which equals this command's default.
    // Comparing before normalising would store a needless entry.
    ASSERT_TRUE(shortcuts.setBinding(BrowserShortcut("T", 0x100000), "reopenLastClosedTab"));  // its default: no entry
    ASSERT_TRUE(shortcuts.setBinding(BrowserShortcut("t", kCommandKey), "newBrowserTab"));               // back to default
    EXPECT_EQ(stored(), nlohmann::json::object());
    ASSERT_TRUE(shortcuts.setBinding(std::nullopt, "showHistory"));  // removed: the empty object
    ASSERT_TRUE(shortcuts.setBinding(std::nullopt, "printPage"));    // no default: no entry
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"showHistory":{}})"));
    EXPECT_EQ(shortcuts.binding("showHistory"), std::nullopt);
    // The five calls above all count, including the two that left no entry behind.
    EXPECT_EQ(changes, 5);  // every save posts, also when nothing changed
    ASSERT_TRUE(shortcuts.setBinding(std::nullopt, "showHistory"));
    EXPECT_EQ(changes, 6);
    // Saving no overrides writes an empty object; the key itself stays.
    shortcuts.saveOverrides({});
    EXPECT_EQ(storage.string(kShortcutsSettingsKey), "{}");
    EXPECT_EQ(shortcuts.binding("showHistory"), BrowserShortcut("y", kCommandKey));
}

TEST_F(BrowserShortcutsTest, InvalidAndConflictingBindingsAreRefusedWithoutStoring) {
    // Option alone does not pass validation, and the error carries the message of the shortcut
    // itself.
    auto invalid = shortcuts.setBinding(BrowserShortcut("k", kOptionKey), "showHistory");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().code, static_cast<int>(BrowserShortcuts::ErrorCode::invalid));
    EXPECT_EQ(invalid.error().message, "Include Ctrl or Super so typing still works normally.");
    // The "r" belongs to reloadURL by default, and the message names that command by its title,
    // not its identifier.
    auto conflict = shortcuts.setBinding(BrowserShortcut("r", kCommandKey), "showHistory");
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error().code, static_cast<int>(BrowserShortcuts::ErrorCode::conflict));
    EXPECT_EQ(conflict.error().message, "Already used by “Reload”. Change or clear that shortcut first.");
    EXPECT_FALSE(storage.string(kShortcutsSettingsKey));
    EXPECT_EQ(changes, 0);
    // An unknown command counts as success, but nothing is stored for it.
    EXPECT_TRUE(shortcuts.setBinding(BrowserShortcut("r", kCommandKey), "noSuchCommand"));
    EXPECT_TRUE(shortcuts.resetBinding("noSuchCommand"));
    EXPECT_FALSE(storage.string(kShortcutsSettingsKey));
}

TEST_F(BrowserShortcutsTest, TakingAnotherCommandsDefaultAndResettingIt) {
    // The default has to be cleared first, because the next call would otherwise be refused as a
    // conflict. The check looks at bindings in force, so a cleared default is free to take.
    ASSERT_TRUE(shortcuts.setBinding(std::nullopt, "reloadURL"));
    ASSERT_TRUE(shortcuts.setBinding(BrowserShortcut("r", kCommandKey), "showHistory"));
    EXPECT_EQ(shortcuts.binding("showHistory"), BrowserShortcut("r", kCommandKey));
    EXPECT_EQ(shortcuts.binding("reloadURL"), std::nullopt);
    // A reset is checked for conflicts too: "r" now belongs to showHistory. Only after that
    // command is reset does the second attempt go through.
    auto reset = shortcuts.resetBinding("reloadURL");
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().message, "Already used by “Show History”. Change or clear that shortcut first.");
    ASSERT_TRUE(shortcuts.resetBinding("showHistory"));
    ASSERT_TRUE(shortcuts.resetBinding("reloadURL"));
    EXPECT_EQ(shortcuts.binding("reloadURL"), BrowserShortcut("r", kCommandKey));
    EXPECT_EQ(stored(), nlohmann::json::object());
}

TEST_F(BrowserShortcutsTest, OverridesAreReadAgainWhenTheStoredTextChanges) {
    // Looking up once before the outside write makes sure that a result kept from this call would
    // show as a stale binding below.
    EXPECT_EQ(shortcuts.binding("showHistory"), BrowserShortcut("y", kCommandKey));
    storage.set(kShortcutsSettingsKey, R"({"showHistory":{}})");  // another writer
    EXPECT_EQ(shortcuts.binding("showHistory"), std::nullopt);
}

TEST(BrowserShortcutsMenuTest, CommandForMenuItem) {
    // The dash stands for no command, which keeps the expectations below plain strings.
    const auto item = [](std::optional<std::string> identifier, std::optional<std::string> action,
                         std::optional<BrowserShortcut> current) {
        return BrowserShortcuts::commandForMenuItem(identifier, action, current).value_or("-");
    };
    EXPECT_EQ(item(std::nullopt, "printPage:", BrowserShortcut("p", kCommandKey)), "printPage");  // the only command
    EXPECT_EQ(item(std::nullopt, "openURL:", BrowserShortcut("l", kCommandKey)), "openLocation");
    EXPECT_EQ(item(std::nullopt, "openURL:", BrowserShortcut("k", kCommandKey)), "-");  // shared action, no default matches
    EXPECT_EQ(item(std::nullopt, "goBack:", BrowserShortcut("[", kCommandKey)), "goBack");
    // Several commands share this action, so without a current shortcut there is nothing to choose
    // by.
    EXPECT_EQ(item(std::nullopt, "goBack:", std::nullopt), "-");
    EXPECT_EQ(item(std::nullopt, "unknownAction:", BrowserShortcut("k", kCommandKey)), "-");
    EXPECT_EQ(item(std::nullopt, std::nullopt, BrowserShortcut("r", kCommandKey)), "-");
    EXPECT_EQ(item("browser-shortcut.reloadURL", "showHistory:", std::nullopt), "reloadURL");
    EXPECT_EQ(item("browser-shortcut.noSuchCommand", "showHistory:", BrowserShortcut("y", kCommandKey)), "-");  // action not consulted
    // An identifier without the expected prefix is ignored and the action decides. With the
    // prefix, the identifier alone decides, even if its command is unknown.
    EXPECT_EQ(item("other-identifier", "showHistory:", std::nullopt), "showHistory");
}

}  // namespace
}  // namespace quenmar
