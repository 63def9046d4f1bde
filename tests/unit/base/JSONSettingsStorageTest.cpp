/*
 * Tests the settings store that keeps its values in memory and writes them as one JSON object on
 * each change. Two promises are checked throughout: a file that cannot be read as settings is
 * moved beside under an "unreadable" name before anything is written in its place, and a failed
 * write loses neither the old file nor the value in memory. Faulty file operations provoke the
 * failures, and the shared notices show what the user is told. Those notices outlive a single
 * test, so tests that count them reset them first.
 */
#include "base/JSONSettingsStorage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "foundation/StorageNotices.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

// The load reports what it found; the storage decides that a failure sets the file aside.
TEST(JSONSettingsStorage, LoadTellsMissingFromUnreadableFromAnObject) {
    struct Case {
        const char* text;  // nothing: no file
        bool ok;
        bool hasObject;
    };
    // Only a missing file is a success without an object. An empty file is a failure like any
    // other text that does not parse, and so is valid JSON that is not an object.
    for (const auto& c : {Case{nullptr, true, false}, Case{R"({"a":1})", true, true}, Case{"[1]", false, false},
                          Case{"not json", false, false}, Case{"", false, false}}) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        test::TempDir dir;
        const auto path = dir.file("settings.json");
        if (c.text) test::writeText(path, c.text);
        const auto loaded = JSONSettingsStorage::loadFile(path);
        ASSERT_EQ(loaded.ok(), c.ok);
        // A failed result holds no value to look into.
        if (!c.ok) continue;
        EXPECT_EQ(loaded->has_value(), c.hasObject);
        if (c.hasObject) {
            EXPECT_EQ(**loaded, (nlohmann::json{{"a", 1}}));
        }
    }
}

TEST(JSONSettingsStorage, WritesSortedPrettyObjectAndRewritesOnRemoval) {
    test::TempDir dir;
    // Neither folder exists yet, so the first write has to create them.
    const auto path = dir.file("nested/folder/settings.json");
    {
        JSONSettingsStorage storage(path);
        storage.set("z", true);
        storage.set("a", std::string("text"));
    }
    const auto text = test::readText(path);
    // "z" was set first, so finding "a" before it shows that the keys are sorted and not kept in
    // order of arrival.
    EXPECT_LT(text.find("\"a\""), text.find("\"z\""));
    EXPECT_NE(text.find('\n'), std::string::npos);

    JSONSettingsStorage reread(path);
    EXPECT_EQ(reread.string("a"), "text");
    EXPECT_TRUE(reread.boolean("z"));
    EXPECT_FALSE(reread.string("z"));  // a Boolean is no string
    EXPECT_FALSE(reread.boolean("a"));

    test::writeText(path, "{}");
    reread.set("missing", std::nullopt);  // removing an absent key still rewrites the file
    // The rewrite comes from memory, so both values return although the file had been emptied from
    // outside.
    EXPECT_EQ(nlohmann::json::parse(test::readText(path)), (nlohmann::json{{"a", "text"}, {"z", true}}));
}

TEST(JSONSettingsStorage, UnreadableFileIsKeptBesideAtOnce) {
    struct Case {
        const char* name;
        // The length is given because the content starts with a zero byte, where a plain C string
        // would end.
        std::string content;
    } cases[] = {{"malformed", "{\"browser.tabLayout\": \"top\", "}, {"array", "[1, 2]"}, {"binary", std::string("\x00\xff\x01", 3)}};
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto path = dir.file("settings.json");
        test::writeText(path, c.content);
        JSONSettingsStorage storage(path);
        EXPECT_FALSE(storage.string("browser.tabLayout")) << c.name;
        // Checked before any set: loading alone already moves the file aside.
        EXPECT_EQ(test::readText(dir.file("settings.unreadable.json")), c.content) << c.name;

        storage.set("browser.tabLayout", std::string("sidebar"));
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
    // Once writing works again, this write carries all values in memory, including the one whose
    // own write failed.
    storage.set("later", true);
    EXPECT_EQ(nlohmann::json::parse(test::readText(path)), (nlohmann::json{{"kept", true}, {"new", true}, {"later", true}}));
}

TEST(JSONSettingsStorage, UnreadableFileThatCannotBeKeptIsNotOverwritten) {
    test::TempDir dir;
    test::FaultyFileOperations files;
    const auto path = dir.file("settings.json");
    test::writeText(path, "not json");
    // Two failures are arranged so that moving the file aside fails at loading and again before
    // the write. The store must then give up the write and keep the value only in memory.
    files.failNext(test::FaultyFileOperations::Operation::rename, "unreadable", 2);
    JSONSettingsStorage storage(path, files);
    storage.set("a", true);
    EXPECT_EQ(test::readText(path), "not json");
    EXPECT_TRUE(storage.boolean("a"));
}

// Gives depth arrays inside one another, so nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JSONSettingsStorage, FileThatIsNoSettingsIsNeverReadAndIsKeptBeside) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
    } cases[] = {
        {"link to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
        {"pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
        {"larger than any settings file", [](const std::string& path) { test::writeText(path, "{\"a\": \"" + std::string(9 << 20, 'x') + "\"}"); }},
        {"a value nested too deep", [](const std::string& path) { test::writeText(path, "{\"a\": " + nested(64) + "}"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StorageNotices::shared().reset();
        test::TempDir dir;
        const auto path = dir.file("defaults.json");
        c.make(path);
        struct stat before {};
        // lstat looks at the link itself. With stat, the first case would compare /dev/zero
        // instead of the entry in the folder.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        // A pipe or /dev/zero read endlessly would hang here, which the test's own time limit reports.
        JSONSettingsStorage storage(path);
        EXPECT_TRUE(storage.values().empty());

        struct stat kept {};
        ASSERT_EQ(::lstat(dir.file("defaults.unreadable.json").c_str(), &kept), 0);
        // An equal inode number shows that the entry was renamed. A copy would have to read it,
        // which must not happen for a pipe or an endless device.
        EXPECT_EQ(kept.st_ino, before.st_ino) << "the file itself is kept beside";
        storage.set("browser.tabLayout", std::string("top"));
        EXPECT_EQ(nlohmann::json::parse(test::readText(path)), (nlohmann::json{{"browser.tabLayout", "top"}}));
        const auto notices = StorageNotices::shared().takePending();
        // Loading and the later write together report the problem once.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices.front().detail.find(dir.file("defaults.unreadable.json")), std::string::npos) << notices.front().detail;
    }
}

TEST(JSONSettingsStorage, ValuesNestedUpToTheLimitAreRead) {
    test::TempDir dir;
    const auto path = dir.file("defaults.json");
    // The object is a level too, so 63 arrays make 64 levels, the deepest that is read. The 64
    // arrays in the test above make 65 and are refused.
    test::writeText(path, "{\"a\": " + nested(63) + "}");
    JSONSettingsStorage storage(path);
    EXPECT_TRUE(storage.value("a"));
}

TEST(JSONSettingsStorage, HandEditThatDoesNotParseIsKeptBesideBeforeTheNextWrite) {
    StorageNotices::shared().reset();
    test::TempDir dir;
    const auto path = dir.file("defaults.json");
    test::writeText(path, R"({"kept": true})");
    JSONSettingsStorage storage(path);
    const std::string edit = R"({"kept": true, "browser.tabLayout": "top",)";
    test::writeText(path, edit + std::string(20, ' '));  // another size: the file changed
    // The changed file does not disturb the values already loaded.
    EXPECT_TRUE(storage.boolean("kept"));

    // The write notices the foreign text and moves it aside first. The new file comes from memory,
    // so the layout in the broken edit is not taken over.
    storage.set("window", 1);
    EXPECT_EQ(test::readText(dir.file("defaults.unreadable.json")), edit + std::string(20, ' '));
    EXPECT_EQ(nlohmann::json::parse(test::readText(path)), (nlohmann::json{{"kept", true}, {"window", 1}}));
    EXPECT_EQ(StorageNotices::shared().takePending().size(), 1u);

    // A half-written edit followed by its good end is simply taken; nothing is set aside then.
    test::TempDir other;
    const auto otherPath = other.file("defaults.json");
    JSONSettingsStorage later(otherPath);
    // Text that fails to parse is only refused for now. The good text after it replaces it, so the
    // next set finds nothing to keep beside.
    EXPECT_FALSE(later.adoptFileText("{\"a\""));
    EXPECT_TRUE(later.adoptFileText(R"({"a": 1})"));
    later.set("b", 2);
    EXPECT_FALSE(::access(other.file("defaults.unreadable.json").c_str(), F_OK) == 0);
}

TEST(JSONSettingsStorage, FullDiskKeepsTheFileAndTellsOnce) {
    StorageNotices::shared().reset();
    test::TempDir dir;
    test::FaultyFileOperations files;
    const auto path = dir.file("settings.json");
    test::writeText(path, R"({"kept": true})");
    JSONSettingsStorage storage(path, files);
    // Both writes below fail for lack of space, but only one notice may come of them. The third
    // succeeds and brings "a" and "b" to disk along with "c".
    files.failNext(test::FaultyFileOperations::Operation::write, "", 2, true, ENOSPC);
    storage.set("a", 1);
    storage.set("b", 2);
    EXPECT_EQ(test::readText(path), R"({"kept": true})");
    EXPECT_EQ(StorageNotices::shared().takePending().size(), 1u) << "told once";
    storage.set("c", 3);
    EXPECT_EQ(nlohmann::json::parse(test::readText(path)), (nlohmann::json{{"kept", true}, {"a", 1}, {"b", 2}, {"c", 3}}));
}

}  // namespace
}  // namespace quenmar
