/*
 * Pins down how a language choice and the folder name of the running bundle shape a launch. The
 * language tests check which list comes out of the system languages and the user's choice, and
 * that an interface language is put into the argument domain without reaching the defaults file.
 * The launch tests go from executable path to bundle folder name to the decision between browser
 * and generated app, and prepareLaunch then brings both halves together. It leaves the
 * process-wide BrowserSettings in place, so the fixture has to clear them after each test.
 */
#include <gtest/gtest.h>

#include "base/BrowserLanguage.h"
#include "base/BrowserSettings.h"
#include "base/LaunchMode.h"
#include "app/ProgramEntry.h"
#include "base/UserDefaults.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {
using browser_language::languageList;

TEST(BrowserLanguage, RawValuesParseExactly) {
    // Runs over allCases, so a language whose raw value does not parse back to itself fails here.
    for (auto language : browser_language::allCases) EXPECT_EQ(browser_language::fromRawValue(browser_language::rawValue(language)), language);
    // Parsing is case-sensitive: Chinese is written "zh-Hans" with a capital H.
    EXPECT_FALSE(browser_language::fromRawValue("zh-hans"));
    EXPECT_FALSE(browser_language::fromRawValue(""));
}

TEST(BrowserLanguage, LanguageLists) {
    EXPECT_EQ(languageList({"de-DE", "en-GB"}, BrowserLanguage::system), (std::vector<std::string>{"de-DE", "en-GB"}));
    // With no system language at all the list falls back to English instead of staying empty.
    EXPECT_EQ(languageList({}, BrowserLanguage::system), (std::vector<std::string>{"en"}));
    // Empty entries are dropped first, and the fallback then applies to what is left.
    EXPECT_EQ(languageList({"", ""}, BrowserLanguage::system), (std::vector<std::string>{"en"}));
    // An explicit choice replaces the system languages; it is not put in front of them.
    EXPECT_EQ(languageList({"de-DE"}, BrowserLanguage::japanese), (std::vector<std::string>{"ja"}));
}

TEST(BrowserLanguage, InterfaceLanguageGoesToArgumentDomainOnly) {
    test::TempDir dir;
    UserDefaults defaults(dir.file("defaults.json"), {"fr-FR", ""});
    // An unrelated key and an outdated language list are set beforehand, to show that one survives
    // and the other is overwritten.
    defaults.setArgumentDomain({{"Other", 1}, {"AppleLanguages", {"xx"}}});
    browser_language::applyInterfaceLanguage(BrowserLanguage::system, defaults);
    EXPECT_EQ(defaults.argumentDomain()["AppleLanguages"], (nlohmann::json{"fr-FR"}));
    EXPECT_EQ(defaults.argumentDomain()["Other"], 1);
    // The list passed here is not used, because Chinese is an explicit choice.
    browser_language::applyInterfaceLanguage(BrowserLanguage::chinese, defaults, std::vector<std::string>{"de"});
    EXPECT_EQ(defaults.argumentDomain()["AppleLanguages"], (nlohmann::json{"zh-Hans"}));
    // Neither call has put text into the defaults file, so the choice does not outlive the
    // process.
    EXPECT_FALSE(test::readText(dir.file("defaults.json")).size());
}

TEST(BrowserLanguage, LocaleEnvironment) {
    const char* saved = std::getenv("LANGUAGE");
    setenv("LANGUAGE", "de_DE.UTF-8:en_GB:C:de_DE", 1);
    // The encoding suffix is cut off, "_" becomes "-", "C" is no language, and the second de_DE is
    // a duplicate of the first entry.
    EXPECT_EQ(languagesFromLocaleEnvironment(), (std::vector<std::string>{"de-DE", "en-GB"}));
    if (saved) setenv("LANGUAGE", saved, 1);
    else unsetenv("LANGUAGE");
    // The way back joins with colons, turns the script form zh-Hans into the region form zh_CN and
    // skips the empty entry.
    EXPECT_EQ(gettextLanguageVariable({"zh-Hans", "de-DE", ""}), "zh_CN:de_DE");
}

TEST(LaunchMode, ModeFollowsBundleFolderName) {
    struct Case {
        std::optional<std::string> executable;
        std::optional<std::string> folder;
        bool browser;
    } cases[] = {
        {"/opt/Quenmar.app/Contents/MacOS/quenmar", "Quenmar.app", true},
        {"/opt/QUENMAR.APP/Contents/MacOS/quenmar", "QUENMAR.APP", true},
        {"/home/u/Applications/Quenmar Mail.app/Contents/MacOS/quenmar", "Quenmar Mail.app", false},
        {std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundleFolderName(c.executable), c.folder);
        // The result of the first function feeds the second. The name is compared without regard
        // to case, and having no executable path counts as the browser.
        EXPECT_EQ(isBrowserBundleFolder(bundleFolderName(c.executable)), c.browser);
    }
}

TEST(LaunchMode, PlistStrings) {
    const std::string plist = "<dict>\n\t<key>CFBundleIdentifier</key>\n\t<string>org.quenmar.Quenmar</string>\n"
                              "<key>CFBundleName</key><string>A &amp; B</string><key>N</key><integer>1</integer></dict>";
    EXPECT_EQ(plistString(plist, "CFBundleIdentifier"), "org.quenmar.Quenmar");
    EXPECT_EQ(plistString(plist, "CFBundleName"), "A & B");
    // The key exists, but an integer follows it, and a string further on must not be taken
    // instead.
    EXPECT_FALSE(plistString(plist, "N"));
    EXPECT_FALSE(plistString(plist, "Missing"));
}

// The directory comes first because the other members build their paths from it during
// initialisation.
class ProgramEntryTest : public ::testing::Test {
protected:
    // Without this the next test would find settings that belong to a folder already deleted.
    void TearDown() override { BrowserSettings::setShared(nullptr); }
    test::TempDir dir;
    DataDirectory data{dir.path(), std::string("org.quenmar.Quenmar")};
    UserDefaults defaults{dir.file("config/defaults.json"), {"fr-FR"}};
};

TEST_F(ProgramEntryTest, GeneratedAppReadsItsOwnSettingsFile) {
    const auto appFolder = dir.file("org.quenmar.Quenmar/Data/Apps/Quenmar Mail.app");
    // Only the path text matters here; "Quenmar Mail.app" is not the browser's name, so this is a
    // generated app.
    auto preparation = prepareLaunch(std::string("/x/Quenmar Mail.app/Contents/MacOS/quenmar"), data, defaults);
    EXPECT_TRUE(preparation.isGeneratedApp);
    EXPECT_EQ(preparation.appSettingsPath, appFolder + "/settings.json");
    EXPECT_TRUE(FileOperations::system().isDirectory(appFolder));
    EXPECT_EQ(preparation.webContentLanguages, (std::vector<std::string>{"fr-FR"}));

    // The shared settings now write to the app's own file, which the next line reads back from
    // disk.
    BrowserSettings::shared().setLanguage(BrowserLanguage::german, settings_key::webContentLanguage, BrowserLanguage::system);
    EXPECT_EQ(nlohmann::json::parse(test::readText(appFolder + "/settings.json"))["browser.webContentLanguage"], "de");

    // A second launch has to pick up the stored "de", which now wins over the system's fr-FR.
    preparation = prepareLaunch(std::string("/x/Quenmar Mail.app/Contents/MacOS/quenmar"), data, defaults);
    EXPECT_EQ(preparation.webContentLanguages, (std::vector<std::string>{"de"}));
}

TEST_F(ProgramEntryTest, BrowserKeepsTheDefaults) {
    auto preparation = prepareLaunch(std::string("/x/quenmar.app/Contents/MacOS/quenmar"), data, defaults);
    EXPECT_FALSE(preparation.isGeneratedApp);
    EXPECT_TRUE(preparation.appSettingsPath.empty());
    EXPECT_EQ(preparation.interfaceLanguages, (std::vector<std::string>{"fr-FR"}));
    // Launching the browser must not create the folder for generated apps as a side effect.
    EXPECT_FALSE(FileOperations::system().exists(dir.file("org.quenmar.Quenmar/Data/Apps")));
}

TEST(DisplayMessages, NameTheDisplayOrSayThatNoneIsSet) {
    EXPECT_EQ(displayUnavailableMessage(":9917"), "Quenmar can’t open the display “:9917”.");
    EXPECT_EQ(displayUnavailableMessage(std::nullopt), "Quenmar can’t start: no display is set (DISPLAY is empty).");
    // An empty display name is treated like a missing one, so the message never quotes an empty
    // name.
    EXPECT_EQ(displayUnavailableMessage(""), "Quenmar can’t start: no display is set (DISPLAY is empty).");
    EXPECT_EQ(displayLostMessage(":41"), "Quenmar lost the display “:41” and has quit.");
    EXPECT_EQ(displayLostMessage(std::nullopt), "Quenmar lost its display and has quit.");
}

}  // namespace
}  // namespace quenmar
