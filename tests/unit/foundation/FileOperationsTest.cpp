#include "foundation/FileOperations.h"

#include <gtest/gtest.h>

#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar {
using test::FaultyFileOperations;

TEST(AtomicWrite, FailureAtAnyStepKeepsThePreviousContent) {
    test::TempDir dir;
    const auto path = dir.file("data.json");
    FaultyFileOperations files;
    ASSERT_TRUE(writeFileAtomically(files, path, "old"));

    files.failNext(FaultyFileOperations::Operation::write, "", 1, /*writeHalf=*/true);
    EXPECT_FALSE(writeFileAtomically(files, path, "new content"));
    EXPECT_EQ(test::readText(path), "old");

    files.failNext(FaultyFileOperations::Operation::rename);
    EXPECT_FALSE(writeFileAtomically(files, path, "new content"));
    EXPECT_EQ(test::readText(path), "old");

    // No temporary file is left behind by the failures.
    auto names = files.listDirectory(dir.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 1u);

    ASSERT_TRUE(writeFileAtomically(files, path, "new content"));
    EXPECT_EQ(test::readText(path), "new content");
}

TEST(FileOperations, ReadHonoursSizeBoundAndCreateDirectoriesRefusesFiles) {
    test::TempDir dir;
    auto& files = FileOperations::system();
    test::writeText(dir.file("big"), std::string(100, 'x'));
    EXPECT_FALSE(files.readFile(dir.file("big"), 99));
    EXPECT_TRUE(files.readFile(dir.file("big"), 100));
    EXPECT_TRUE(files.createDirectories(dir.file("a/b/c")));
    EXPECT_TRUE(files.isDirectory(dir.file("a/b/c")));
    EXPECT_FALSE(files.createDirectories(dir.file("big/sub")));
    EXPECT_FALSE(files.createDirectories(dir.file("big")));
}

TEST(PathHelpers, SplitAndJoin) {
    EXPECT_EQ(parentPath("/a/b/c"), "/a/b");
    EXPECT_EQ(parentPath("/a"), "/");
    EXPECT_EQ(lastPathComponent("/a/b.app/"), "b.app");
    EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(deletingPathExtension("items.json"), "items");
    EXPECT_EQ(pathExtension(".hidden"), "");
}

}  // namespace quenmar
