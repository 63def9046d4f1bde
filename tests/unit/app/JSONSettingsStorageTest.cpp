/*
 * Checks that settings live in memory and are written to a JSON file on each change, through real
 * files in a temporary folder. The later tests put a layer of injected failures between storage
 * and disk. Together they fix two rules: a failed write loses no value, and a file that cannot be
 * understood is not overwritten before a copy is kept.
 */
#include "app/JSONSettingsStorage.h"

#include <gtest/gtest.h>

#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

TEST(JSONSettingsStorage, WritesSortedPrettyObjectAndRewritesOnRemoval) {
    test::TempDir dir;
    const auto path = dir.file("nested/folder/settings.json");
    {
        // This storage is gone before the second one opens the path, so the second can have its
        // values only from the file.
        JSONSettingsStorage storage(path);
        storage.set("z", true);
        storage.set("a", std::string("text"));
    }
    const auto text = test::readText(path);
    // "z" was set first but comes last, so the order is by key and not by insertion.
    EXPECT_LT(text.find("\"a\""), text.find("\"z\""));
    EXPECT_NE(text.find('\n'), std::string::npos);

    JSONSettingsStorage reread(path);
    EXPECT_EQ(reread.string("a"), "text");
    EXPECT_TRUE(reread.boolean("z"));
    EXPECT_FALSE(reread.string("z"));  // a Boolean is no string
    EXPECT_FALSE(reread.boolean("a"));

    // The file is replaced behind the storage's back. The rewrite takes its content from memory,
    // so "a" and "z" return and the "{}" is lost.
    test::writeText(path, "{}");
    reread.set("missing", std::nullopt);  // removing an absent key still rewrites the file
    EXPECT_EQ(nlohmann::json::parse(test::readText(path)), (nlohmann::json{{"a", "text"}, {"z", true}}));
}

TEST(JSONSettingsStorage, UnreadableFileIsKeptBesideBeforeTheFirstWrite) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {{"malformed", "{\"browser.tabLayout\": \"top\", "}, {"array", "[1, 2]"}, {"binary", std::string("\x00\xff\x01", 3)}};
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto path = dir.file("settings.json");
        test::writeText(path, c.content);
        JSONSettingsStorage storage(path);
        // The malformed text does hold this key, but nothing is salvaged from a file that fails to
        // parse.
        EXPECT_FALSE(storage.string("browser.tabLayout")) << c.name;
        EXPECT_EQ(test::readText(path), c.content) << "reading changes nothing: " << c.name;

        storage.set("browser.tabLayout", std::string("sidebar"));
        EXPECT_EQ(test::readText(dir.file("settings.unreadable.json")), c.content) << c.name;
        EXPECT_EQ(nlohmann::json::parse(test::readText(path)), (nlohmann::json{{"browser.tabLayout", "sidebar"}})) << c.name;

        // Only the first write preserves: later writes leave the kept copy alone.
        storage.set("other", true);
        EXPECT_EQ(test::readText(dir.file("settings.unreadable.json")), c.content) << c.name;
    }
}

TEST(JSONSettingsStorage, FailedWriteKeepsValueInMemoryAndFileIntact) {
    test::TempDir dir;
    test::FaultyFileOperations files;
    const auto path = dir.file("settings.json");
    test::writeText(path, R"({"kept": true})");
    JSONSettingsStorage storage(path, files);
    files.failNext(test::FaultyFileOperations::Operation::write, "", 1, true);
    storage.set("new", true);
    EXPECT_TRUE(storage.boolean("new"));
    EXPECT_EQ(test::readText(path), R"({"kept": true})");
    storage.set("later", true);
    // Each write stores the whole object, so the next successful one also brings "new", whose own
    // write had failed, to disk.
    EXPECT_EQ(nlohmann::json::parse(test::readText(path)), (nlohmann::json{{"kept", true}, {"new", true}, {"later", true}}));
}

TEST(JSONSettingsStorage, UnreadableFileThatCannotBeKeptIsNotOverwritten) {
    test::TempDir dir;
    test::FaultyFileOperations files;
    const auto path = dir.file("settings.json");
    test::writeText(path, "not json");
    JSONSettingsStorage storage(path, files);
    // Keeping the old file works by renaming it. When that fails, the write is given up as well
    // and the value stays in memory only.
    files.failNext(test::FaultyFileOperations::Operation::rename, "unreadable");
    storage.set("a", true);
    EXPECT_EQ(test::readText(path), "not json");
    EXPECT_TRUE(storage.boolean("a"));
}

}  // namespace
}  // namespace quenmar
