/*
 * Exercises the typed browser settings on top of a JSON settings store in a temporary folder. Most
 * tests put raw text into the store, read it through the typed getter, then call the setter and
 * look at both the stored text and a counter of change notices. The pattern they pin down is that
 * text which does not parse reads as the default, and that a setter compares with what the getter
 * gives, so setting an equal value leaves the store alone and posts nothing. Window frames and
 * open folders are stored without any notice at all.
 */
#include "base/BrowserSettings.h"

#include <gtest/gtest.h>

#include "base/JSONSettingsStorage.h"
#include "foundation/NotificationCenter.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

// Member order matters here: the folder exists before the storage that writes into it, and the
// settings before the token that observes them. Destruction runs backwards, so the token goes
// first, while the counter and the settings its callback refers to still exist.
class BrowserSettingsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<JSONSettingsStorage> storage = std::make_shared<JSONSettingsStorage>(dir.file("settings.json"));
    BrowserSettings settings{storage};
    int changes = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        kBrowserSettingsDidChange, [this](const Notification&) { ++changes; }, &settings);
};

TEST_F(BrowserSettingsTest, TabLayoutParsesExactlyAndWritesOnlyOnChange) {
    // Parsing is case-sensitive, so "TOP" is no known layout and reads as the default, sidebar.
    // The odd text must survive until a really different value is set.
    storage->set(settings_key::tabLayout, "TOP");
    EXPECT_EQ(settings.tabLayout(), BrowserTabLayout::sidebar);
    settings.setTabLayout(BrowserTabLayout::sidebar);  // reads as the default already: left in place
    EXPECT_EQ(storage->string(settings_key::tabLayout), "TOP");
    EXPECT_EQ(changes, 0);
    settings.setTabLayout(BrowserTabLayout::top);
    EXPECT_EQ(storage->string(settings_key::tabLayout), "top");
    EXPECT_EQ(changes, 1);
}

TEST_F(BrowserSettingsTest, BooleansPostOnlyWhenChanged) {
    // False is what an absent key reads as, so this is no change.
    settings.setTransparentBorder(false);
    EXPECT_EQ(changes, 0);
    settings.setTransparentBorder(true);
    settings.setCloseTabAfterUnload(true);
    // The repeated call must not post: one notice for the border and one for closing tabs make the
    // 2 below.
    settings.setCloseTabAfterUnload(true);
    EXPECT_TRUE(settings.transparentBorder());
    EXPECT_TRUE(settings.closeTabAfterUnload());
    EXPECT_EQ(changes, 2);
}

TEST_F(BrowserSettingsTest, DownloadDirectory) {
    EXPECT_EQ(settings.downloadDirectory(), BrowserSettings::defaultDownloadDirectory());
    // A path that is not absolute is ignored on reading, yet stays in the store.
    storage->set(settings_key::downloadDirectory, "relative/path");
    EXPECT_EQ(settings.downloadDirectory(), BrowserSettings::defaultDownloadDirectory());
    // A URL that is no file URL is refused, so the earlier text is still there and no notice goes
    // out.
    settings.setDownloadDirectory("https://example.com/folder");
    EXPECT_EQ(storage->string(settings_key::downloadDirectory), "relative/path");
    EXPECT_EQ(changes, 0);
    // A file URL is stored as a plain path, with ".." resolved and the final slash dropped:
    // /tmp/x/../downloads/ becomes /tmp/downloads.
    settings.setDownloadDirectory("file:///tmp/x/../downloads/");
    EXPECT_EQ(settings.downloadDirectory(), "/tmp/downloads");
    EXPECT_EQ(storage->string(settings_key::downloadDirectory), "/tmp/downloads");
    EXPECT_EQ(changes, 1);
    // Equal to the cleaned path from the step before, so the counter stays at 1.
    settings.setDownloadDirectory("/tmp/downloads");
    EXPECT_EQ(changes, 1);
}

// Saved on every move of an app window: a change notice would make every window apply its settings again.
TEST_F(BrowserSettingsTest, WindowFrameIsKeptAsTextAndNeverPosts) {
    EXPECT_EQ(settings.windowFrame(), std::nullopt);
    settings.setWindowFrame("{{10, 20}, {640, 480}}");
    EXPECT_EQ(storage->string("window.frame"), "{{10, 20}, {640, 480}}");
    EXPECT_EQ(settings.windowFrame(), "{{10, 20}, {640, 480}}");
    EXPECT_EQ(changes, 0);
}

TEST_F(BrowserSettingsTest, OpenSavedFoldersSkipMalformedAndNeverPost) {
    // The word is skipped, and the last two identifiers differ only in case and count as one,
    // which leaves two folders out of four entries.
    storage->set(settings_key::openSavedFolders,
                 "bbbbbbbb-0000-4000-8000-000000000000 word AAAAAAAA-0000-4000-8000-000000000000 aaaaaaaa-0000-4000-8000-000000000000");
    EXPECT_EQ(settings.openSavedFolders().size(), 2u);
    // The same two folders as already read, only in other case, so even the malformed text is left
    // as it was.
    settings.setOpenSavedFolders({"BBBBBBBB-0000-4000-8000-000000000000", "AAAAAAAA-0000-4000-8000-000000000000"});
    EXPECT_EQ(storage->string(settings_key::openSavedFolders), "bbbbbbbb-0000-4000-8000-000000000000 word AAAAAAAA-0000-4000-8000-000000000000 aaaaaaaa-0000-4000-8000-000000000000");
    settings.setOpenSavedFolders({"BBBBBBBB-0000-4000-8000-000000000000"});
    EXPECT_EQ(storage->string(settings_key::openSavedFolders), "BBBBBBBB-0000-4000-8000-000000000000");
    // An empty list removes the key instead of storing empty text.
    settings.setOpenSavedFolders({});
    EXPECT_FALSE(storage->value(settings_key::openSavedFolders));
    EXPECT_EQ(changes, 0);
}

TEST_F(BrowserSettingsTest, LanguagesStoreSystemAsAbsence) {
    storage->set(settings_key::interfaceLanguage, "DE");
    EXPECT_EQ(settings.interfaceLanguage(), BrowserLanguage::system);
    // The caller passes the key and the current value, and the comparison uses that value. It has
    // to be read afresh for each call, or an unchanged language would be written and posted again.
    settings.setLanguage(BrowserLanguage::german, settings_key::interfaceLanguage, settings.interfaceLanguage());
    EXPECT_EQ(storage->string(settings_key::interfaceLanguage), "de");
    settings.setLanguage(BrowserLanguage::german, settings_key::interfaceLanguage, settings.interfaceLanguage());
    EXPECT_EQ(changes, 1);
    // Going back to the system language is a change and posts, but it is stored by removing the
    // key.
    settings.setLanguage(BrowserLanguage::system, settings_key::interfaceLanguage, settings.interfaceLanguage());
    EXPECT_FALSE(storage->value(settings_key::interfaceLanguage));
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace quenmar

namespace quenmar {
namespace {

TEST_F(BrowserSettingsTest, SearchEngineParsesRawValuesOnly) {
    EXPECT_EQ(settings.searchEngine(), SearchEngine::google);
    // The raw values are lower case, so this text is unknown and only reads as Google because that
    // is the default.
    storage->set(settings_key::searchEngine, "Google");
    EXPECT_EQ(settings.searchEngine(), SearchEngine::google);
    settings.setSearchEngine(SearchEngine::google);  // reads as the default already: left in place
    EXPECT_EQ(storage->string(settings_key::searchEngine), "Google");
    EXPECT_EQ(changes, 0);
    settings.setSearchEngine(SearchEngine::duckDuckGo);
    EXPECT_EQ(storage->string(settings_key::searchEngine), "duckduckgo");
    EXPECT_EQ(settings.searchEngine(), SearchEngine::duckDuckGo);
    EXPECT_EQ(changes, 1);
}

TEST_F(BrowserSettingsTest, CustomTemplateIsStoredTrimmedAndOnlyWhenValid) {
    EXPECT_EQ(settings.customSearchURLTemplate(), "");
    settings.setCustomSearchURLTemplate("  https://find.example/?q=%s \n");
    EXPECT_EQ(storage->string(settings_key::customSearchURLTemplate), "https://find.example/?q=%s");
    EXPECT_EQ(changes, 1);
    // None of the next three calls may write or post: the counter is still 1 after them and the
    // first template is still in force.
    settings.setCustomSearchURLTemplate("https://find.example/?q=%s");  // the same again
    settings.setCustomSearchURLTemplate("https://find.example/?q=");    // invalid: no placeholder
    settings.setCustomSearchURLTemplate("");                            // never emptied through the setter
    EXPECT_EQ(settings.customSearchURLTemplate(), "https://find.example/?q=%s");
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace quenmar
