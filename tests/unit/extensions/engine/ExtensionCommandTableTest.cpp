/*
 * Checks how the keys that extensions suggest are read and shared out. Parsing turns the
 * manifest's text into a shortcut in this desktop's wording, or refuses it. The table then gives a
 * command its key unless the browser or an extension added earlier has it, and removing an
 * extension lets a later one take over the freed key.
 */
#include <gtest/gtest.h>

#include "extensions/engine/api/ExtensionCommandTable.h"

namespace quenmar {
namespace {

using nlohmann::json;

TEST(ExtensionCommandTable, ParsesSuggestedKeysAsThisDesktopPressesThem) {
    struct Case {
        const char* text;
        std::optional<std::string> shown;  // nothing: refused
    };
    // Ctrl, MacCtrl and Command all come out as Ctrl. A shortcut needs either Ctrl or Alt but not
    // both, may add Shift, and ends in exactly one key; letters must be capitals.
    const std::vector<Case> cases = {
        {"Ctrl+Shift+Y", "Shift+Ctrl+Y"},
        {"Alt+1", "Alt+1"},
        {"MacCtrl+Comma", "Ctrl+,"},
        {"Command+Period", "Ctrl+."},
        {"Ctrl+Space", "Ctrl+Space"},
        {"Alt+PageDown", "Alt+Page Down"},
        {"Ctrl+F5", "Ctrl+F5"},
        {"Ctrl+Up", "Ctrl+Up"},
        {"Shift+Y", std::nullopt},
        {"Y", std::nullopt},
        {"Ctrl+Alt+Y", std::nullopt},
        {"Ctrl+Shift", std::nullopt},
        {"Ctrl+Y+Z", std::nullopt},
        {"Ctrl+y", std::nullopt},
        {"Ctrl+Ctrl+Y", std::nullopt},
        {"Ctrl+F13", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& entry : cases) {
        const auto parsed = parseExtensionShortcut(entry.text);
        EXPECT_EQ(parsed ? std::optional(parsed->displayString()) : std::nullopt, entry.shown) << entry.text;
    }
}

TEST(ExtensionCommandTable, TheBrowsersKeysAndEarlierExtensionsComeFirst) {
    ExtensionCommandTable table;
    int changes = 0;
    table.changed = [&] { ++changes; };
    // The browser uses Ctrl+T itself.
    table.setBrowserKeys([](const BrowserShortcut& shortcut) { return shortcut == BrowserShortcut("t", modifier::command); });
    // A suggested key is either plain text or an object with one entry per platform, as
    // _execute_action has below.
    const auto command = [](const json& key) { return json{{"suggested_key", key}, {"description", "Run"}}; };
    table.add("A", {{"commands", {{"clash", command("Ctrl+T")}, {"mine", command("Ctrl+Shift+Y")}, {"_execute_action", command({{"linux", "Alt+P"}})}}}});
    table.add("B", {{"commands", {{"same", command("Ctrl+Shift+Y")}, {"free", command("Alt+Shift+K")}}}});
    EXPECT_EQ(changes, 2);

    std::vector<std::string> bound;
    for (const auto& binding : table.bindings()) bound.push_back(binding.recordId + ":" + binding.name + "=" + binding.shortcut.displayString());
    // Commands come in name order within an extension, with the underscore before small letters.
    // Those whose key was taken are missing here but stay in commandsOf with an empty shortcut.
    EXPECT_EQ(bound, (std::vector<std::string>{"A:_execute_action=Alt+P", "A:mine=Shift+Ctrl+Y", "B:free=Shift+Alt+K"}));
    EXPECT_EQ(table.commandsOf("A"), json::array({{{"name", "_execute_action"}, {"description", "Run"}, {"shortcut", "Alt+P"}},
                                                  {{"name", "clash"}, {"description", "Run"}, {"shortcut", ""}},
                                                  {{"name", "mine"}, {"description", "Run"}, {"shortcut", "Shift+Ctrl+Y"}}}));
    // Index 1 is "same", since "free" sorts before it.
    EXPECT_EQ(table.commandsOf("B")[1]["shortcut"], "") << "a key an earlier extension holds stays with it";

    table.remove("A");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(table.commandsOf("B")[1]["shortcut"], "Shift+Ctrl+Y") << "the key is free again once its holder is gone";
    EXPECT_EQ(table.commandsOf("A"), json::array());
}

}  // namespace
}  // namespace quenmar
