// The settings window's rules without a display: the default-browser row, the shortcut search, the
// About version line, the custom search help, the download-folder write check and the desktop entry.
#include <gtest/gtest.h>

#include "base/JSONSettingsStorage.h"
#include "settings/DefaultBrowser.h"
#include "settings/SettingsPages.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

TEST(SettingsRules, DefaultBrowserRowFollowsTheDesktopsAnswer) {
    // Each row pairs a state of the desktop with the whole row the window should show, so the
    // wording, the button title and whether it can be pressed are checked together.
    struct Case {
        bool changing;
        DefaultBrowserRegistry::Answer answer;
        DefaultBrowserRow row;
    };
    DefaultBrowserRegistry::Answer ours{"org.quenmar.Quenmar.desktop", "Quenmar", true};
    DefaultBrowserRegistry::Answer other{"firefox-esr.desktop", "Firefox ESR", false};
    // With no display name the status line falls back to the desktop file's id, which gives
    // "odd.desktop opens web links today."
    DefaultBrowserRegistry::Answer unnamed{"odd.desktop", std::nullopt, false};
    // A change in progress outranks the answer: the first case already has Quenmar as the default,
    // yet the row still waits with its button off. The last case passes an empty answer, which
    // means no handler at all rather than an unnamed one.
    const Case cases[] = {
        {true, ours, {"Waiting…", false, "Waiting for the desktop to change the default browser."}},
        {false, ours, {"Default Browser", false, "Quenmar is your default browser and opens web links from other apps."}},
        {false, other, {"Make Quenmar Default", true, "Firefox ESR opens web links today."}},
        {false, unnamed, {"Make Quenmar Default", true, "odd.desktop opens web links today."}},
        {false, {}, {"Make Quenmar Default", true, "No app opens web links yet."}},
    };
    for (const auto& item : cases) {
        const auto row = defaultBrowserRow(item.changing, item.answer);
        EXPECT_EQ(row.buttonTitle, item.row.buttonTitle);
        EXPECT_EQ(row.buttonEnabled, item.row.buttonEnabled);
        EXPECT_EQ(row.status, item.row.status);
    }
    EXPECT_EQ(defaultBrowserErrorText("no handler"), "The desktop did not change the default browser: no handler");
}

TEST(SettingsRules, DesktopEntryAndCommandsKeepOutsideTextOutOfTheCommandLine) {
    // The program's path goes into Exec quoted, so that no path can add arguments or field codes.
    const auto entry = browserDesktopEntry("/opt/Quen mar/\"x\"/%u/quenmar");
    // Two layers of escaping meet here. In the file, the quote inside the path becomes two
    // backslashes and a quote: reading the entry's string value halves the backslashes, and
    // reading the quoted argument then removes the last one. The path's own %u is doubled to %%u
    // so that it stays literal, while the %U outside the quotes remains a real field code and
    // receives the links.
    EXPECT_NE(entry.find("Exec=\"/opt/Quen mar/\\\\\"x\\\\\"/%%u/quenmar\" %U\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/http;x-scheme-handler/https;"), std::string::npos);
    // Both schemes are set together; queries go one scheme at a time.
    EXPECT_EQ(defaultHandlerSetCommand("org.quenmar.Quenmar.desktop"),
              (std::vector<std::string>{"xdg-mime", "default", "org.quenmar.Quenmar.desktop", "x-scheme-handler/http", "x-scheme-handler/https"}));
    EXPECT_EQ(defaultHandlerQueryCommand("https"), (std::vector<std::string>{"xdg-mime", "query", "default", "x-scheme-handler/https"}));
    // An id that belongs to no installed application still gives a readable name, the id without
    // its ".desktop" ending.
    EXPECT_EQ(desktopApplicationName("no-such-browser.desktop"), "no-such-browser");
}

TEST(SettingsRules, ShortcutSearchLooksAtTitlesAndGroupsOnly) {
    const std::vector<BrowserShortcutCommand> commands = {
        {"newTab", "New Tab", "Tabs", "newBrowserTab:", BrowserShortcut("t", modifier::command)},
        {"closeTab", "Close Tab", "Tabs", "closeCurrentTab:", BrowserShortcut("w", modifier::command)},
        {"find", "Find in Page", "Édition", "findInPage:", BrowserShortcut("f", modifier::command)},
    };
    // The ids are collected in the order the matches come back, so the expectations below check
    // order as well as membership.
    auto ids = [&](const std::string& query) {
        std::vector<std::string> found;
        for (const auto* command : matchingShortcutCommands(commands, query)) found.push_back(command->id);
        return found;
    };
    EXPECT_EQ(ids(""), (std::vector<std::string>{"newTab", "closeTab", "find"}));
    // Blanks are trimmed before the query is judged empty, so spaces and tabs alone list every
    // command instead of none.
    EXPECT_EQ(ids(" \t "), (std::vector<std::string>{"newTab", "closeTab", "find"}));
    EXPECT_EQ(ids("TABS"), (std::vector<std::string>{"newTab", "closeTab"})) << "a group's name lists the whole group";
    EXPECT_EQ(ids(" close "), (std::vector<std::string>{"closeTab"}));
    // The first letter is the same capital É in both strings and only the ASCII letters after it
    // differ in case. The two-byte letter must come through the case folding and comparison
    // intact.
    EXPECT_EQ(ids("ÉDITION"), (std::vector<std::string>{"find"}));
    EXPECT_TRUE(ids("ctrl+t").empty()) << "bindings are not searched";
}

TEST(SettingsRules, AboutVersionAndCustomSearchHelp) {
    EXPECT_EQ(aboutVersionText("1.4", "57"), "Version 1.4 (57)");
    EXPECT_EQ(aboutVersionText("1.4", std::nullopt), "Version 1.4 (—)");
    // An absent build number and one that is present but empty both show as a dash.
    EXPECT_EQ(aboutVersionText(std::nullopt, std::string()), "Version — (—)");
    EXPECT_EQ(customSearchStatusText("https://find.example/?q=%s"), "Use %s where the search terms should appear in the URL.");
    EXPECT_EQ(customSearchStatusText(""), "Use %s for the search terms, then Save. Searches use Google until a valid URL is saved.");
    // The %s stands in the host here, which does not count as a usable search URL, so the help is
    // the same as for an empty field.
    EXPECT_EQ(customSearchStatusText("https://%s.example/"),
              "Use %s for the search terms, then Save. Searches use Google until a valid URL is saved.");
    // The template is filled in one pass. The "%@" that arrives inside the first value is not
    // taken as a new placeholder, so "b" goes to the second one; the third has no value left and
    // stays as it is.
    EXPECT_EQ(fillObjectPlaceholders("%@ and %@ and %@", {"a%@", "b"}), "a%@ and b and %@");
}

TEST(SettingsRules, DownloadFolderMustTakeAFile) {
    test::TempDir dir;
    test::FaultyFileOperations files;
    EXPECT_TRUE(canWriteInFolder(files, dir.path()));
    EXPECT_FALSE(canWriteInFolder(files, dir.file("missing")));
    test::writeText(dir.file("plain"), "x");
    EXPECT_FALSE(canWriteInFolder(files, dir.file("plain")));
    // The folder itself can be written to, so a false result here has to come from noticing the
    // failed write.
    files.failNext(test::FaultyFileOperations::Operation::write, dir.path());
    EXPECT_FALSE(canWriteInFolder(files, dir.path()));
    // The one entry is "plain", written above. A leftover probe file from either the successful or
    // the failed check, or a "missing" folder created along the way, would raise the count.
    EXPECT_EQ(files.listDirectory(dir.path()).value().size(), 1u) << "the check leaves nothing behind";
}

TEST(SettingsRules, SettingsFileTextFromOutsideReplacesTheValuesOnlyWhenItDiffers) {
    test::TempDir dir;
    JSONSettingsStorage storage(dir.file("defaults.json"));
    storage.set("browser.searchEngine", nlohmann::json("bing"));
    // The text is read back straight after set(), so set() must have written the file before it
    // returns.
    EXPECT_FALSE(storage.adoptFileText(test::readText(dir.file("defaults.json")))) << "our own write";
    EXPECT_TRUE(storage.adoptFileText(R"({"browser.searchEngine": "kagi", "browser.transparentBorder": true})"));
    EXPECT_EQ(storage.string("browser.searchEngine"), "kagi");
    EXPECT_TRUE(storage.boolean("browser.transparentBorder"));
    // A half-written or broken file changes nothing.
    EXPECT_FALSE(storage.adoptFileText(R"({"browser.searchEngine": )"));
    // This text parses, but its top level is an array, and settings need an object with keys.
    // Valid JSON alone is not enough to be adopted.
    EXPECT_FALSE(storage.adoptFileText("[1, 2]"));
    EXPECT_EQ(storage.string("browser.searchEngine"), "kagi");
}

}  // namespace
}  // namespace quenmar
