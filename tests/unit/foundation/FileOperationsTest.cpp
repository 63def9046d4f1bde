/*
 * Tests the file helpers on real files in a temporary folder, on a pipe and on plain path strings.
 * FileOperations::system() shows the ordinary behaviour, while FaultyFileOperations runs the same
 * calls until failNext arms a failure, which the next matching operation uses up. An armed failure
 * must therefore come directly before the call it is meant for. Each test that needs files makes
 * its own folder, so the tests share no state and can run in any order.
 */
#include "foundation/FileOperations.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <optional>

#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar {
using test::FaultyFileOperations;

TEST(AtomicWrite, FailureAtAnyStepKeepsThePreviousContent) {
    test::TempDir dir;
    const auto path = dir.file("data.json");
    FaultyFileOperations files;
    ASSERT_TRUE(writeFileAtomically(files, path, "old"));

    // A write that stops partway would leave data.json damaged if it were written in place. Still
    // reading "old" shows that the new bytes go elsewhere first.
    files.failNext(FaultyFileOperations::Operation::write, "", 1, /*writeHalf=*/true);
    EXPECT_FALSE(writeFileAtomically(files, path, "new content"));
    EXPECT_EQ(test::readText(path), "old");

    // Here the new content has been written in full and only the last step fails, so the path must
    // still lead to the old file.
    files.failNext(FaultyFileOperations::Operation::rename);
    EXPECT_FALSE(writeFileAtomically(files, path, "new content"));
    EXPECT_EQ(test::readText(path), "old");

    // No temporary file is left behind by the failures.
    auto names = files.listDirectory(dir.path());
    ASSERT_TRUE(names);
    // The one entry is data.json itself; a leftover temporary file would raise the count.
    EXPECT_EQ(names->size(), 1u);

    // Both armed failures are used up by now, so the same call succeeds, and the earlier failures
    // have left nothing that blocks a retry.
    ASSERT_TRUE(writeFileAtomically(files, path, "new content"));
    EXPECT_EQ(test::readText(path), "new content");
}

TEST(FileOperations, ReadHonoursSizeBoundAndCreateDirectoriesRefusesFiles) {
    test::TempDir dir;
    auto& files = FileOperations::system();
    test::writeText(dir.file("big"), std::string(100, 'x'));
    // The bound is inclusive: 100 bytes are refused at 99 and read at 100. A file over the bound
    // is an error, not a shortened result.
    EXPECT_FALSE(files.readFile(dir.file("big"), 99));
    EXPECT_TRUE(files.readFile(dir.file("big"), 100));
    EXPECT_TRUE(files.createDirectories(dir.file("a/b/c")));
    EXPECT_TRUE(files.isDirectory(dir.file("a/b/c")));
    // A regular file can neither serve as a parent folder nor pass for the folder asked for.
    EXPECT_FALSE(files.createDirectories(dir.file("big/sub")));
    EXPECT_FALSE(files.createDirectories(dir.file("big")));
}

// A stream has no size to check up front (a pipe, a file still growing): the limit holds as bytes arrive.
TEST(FileOperations, StreamedReadStopsPastItsSizeBound) {
    for (const std::size_t maxBytes : {std::size_t(99), std::size_t(100)}) {
        SCOPED_TRACE(maxBytes);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // A pipe takes 100 bytes without a reader, so this write cannot block the test's only
        // thread. Closing the write end afterwards gives the reader its end of file; without that,
        // the read with limit 100 would wait forever.
        ASSERT_EQ(::write(ends[1], std::string(100, 'x').data(), 100), 100);
        ::close(ends[1]);
        const auto read = readAllFromDescriptor(ends[0], "pipe", maxBytes);
        ::close(ends[0]);
        if (maxBytes < 100) {
            ASSERT_FALSE(read);
            // The code tells a passed limit apart from a failed read.
            EXPECT_EQ(read.error().code, EFBIG);
        } else {
            ASSERT_TRUE(read);
            EXPECT_EQ(read->size(), 100u);
        }
    }
}

TEST(FileOperations, FileHoldsExactlyComparesEveryBlockThroughEitherFileSystem) {
    test::TempDir dir;
    // Past one block of the comparison, with the difference in the second.
    std::string bytes(100 * 1024, 'a');
    // Every seventh byte varies, giving b, i, p, c and so on, repeating after 140 bytes. No
    // power-of-two block is a multiple of that, so comparing a block with the wrong offset shows
    // up.
    for (std::size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>('b' + i % 20);
    std::string laterByte = bytes;
    // The pattern uses only the letters a to u, so '!' differs from whatever stood at offset
    // 92160.
    laterByte[90 * 1024] = '!';
    test::writeText(dir.file("store"), bytes);
    test::writeText(dir.file("empty"), "");
    ASSERT_TRUE(FileOperations::system().createDirectories(dir.file("folder")));
    struct Case {
        const char* name;
        std::string path;
        std::string bytes;
        bool holds;
    };
    // The longer and shorter cases differ by one byte at the end and match up to there, so
    // comparing only the common part would wrongly pass. A missing file or a folder does not count
    // as holding zero bytes.
    const Case cases[] = {
        {"same bytes", dir.file("store"), bytes, true},
        {"a byte differs after the first block", dir.file("store"), laterByte, false},
        {"file is longer", dir.file("store"), bytes.substr(0, bytes.size() - 1), false},
        {"file is shorter", dir.file("store"), bytes + "x", false},
        {"empty file, no bytes", dir.file("empty"), "", true},
        {"missing file", dir.file("missing"), "", false},
        {"folder", dir.file("folder"), "", false},
    };
    FaultyFileOperations faulty;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(fileHoldsExactly(FileOperations::system(), each.path, each.bytes), each.holds);
        EXPECT_EQ(fileHoldsExactly(faulty, each.path, each.bytes), each.holds);
    }
    // Other file operations read through their own seam, which may fail.
    faulty.failNext(FaultyFileOperations::Operation::read, "store");
    // The first case held with this very file and these bytes, so the false result comes from the
    // injected read failure.
    EXPECT_FALSE(fileHoldsExactly(faulty, dir.file("store"), bytes));
}

TEST(PathHelpers, SplitAndJoin) {
    EXPECT_EQ(parentPath("/a/b/c"), "/a/b");
    EXPECT_EQ(parentPath("/a"), "/");
    // A trailing slash is ignored rather than yielding an empty last component.
    EXPECT_EQ(lastPathComponent("/a/b.app/"), "b.app");
    EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(deletingPathExtension("items.json"), "items");
    // A leading dot marks a hidden name, not an extension.
    EXPECT_EQ(pathExtension(".hidden"), "");
}

}  // namespace quenmar

namespace quenmar {

TEST(FileOperations, ContentsAreTheFilesBytesLargeOrSmall) {
    test::TempDir dir;
    // Past the size from which the real file system reads into a buffer prepared in one call.
    std::string large(3 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
    test::writeText(dir.file("large"), large);
    test::writeText(dir.file("small"), "{\"a\":1}");
    test::writeText(dir.file("empty"), "");
    ASSERT_TRUE(FileOperations::system().createDirectories(dir.file("folder")));
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t maxBytes;
        std::optional<std::string> expected;  // nothing: the read fails
    };
    // The limit is inclusive for large files too: 3145851 bytes pass at exactly that limit and
    // fail one below. The device never reaches an end, so with no effective limit it has to be
    // refused rather than read.
    const Case cases[] = {
        {"large file", dir.file("large"), UINT64_MAX, large},
        {"large file at its size limit", dir.file("large"), large.size(), large},
        {"large file over the limit", dir.file("large"), large.size() - 1, std::nullopt},
        {"small file", dir.file("small"), UINT64_MAX, "{\"a\":1}"},
        {"empty file", dir.file("empty"), UINT64_MAX, ""},
        {"missing file", dir.file("missing"), UINT64_MAX, std::nullopt},
        {"folder", dir.file("folder"), UINT64_MAX, std::nullopt},
        {"device", "/dev/zero", UINT64_MAX, std::nullopt},
    };
    FaultyFileOperations faulty;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The cast gives both list elements the same pointer type, without which the loop's list
        // has no deducible type.
        for (FileOperations* files : {&FileOperations::system(), static_cast<FileOperations*>(&faulty)}) {
            auto contents = readFileContents(*files, each.path, each.maxBytes);
            ASSERT_EQ(contents.ok(), each.expected.has_value());
            if (!contents) continue;
            // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of content.
            EXPECT_TRUE(contents->bytes() == *each.expected);
            // A moved value keeps the bytes, large or small; the one moved from holds none.
            FileContents moved = std::move(*contents);
            EXPECT_TRUE(moved.bytes() == *each.expected);
            EXPECT_TRUE(contents->empty());
            // The target already owns bytes, so the assignment has to replace them, not just fill
            // an empty value.
            FileContents assigned(std::string("other"));
            assigned = std::move(moved);
            EXPECT_TRUE(assigned.bytes() == *each.expected);
        }
    }
    // Other file operations read through their own seam, which may fail.
    faulty.failNext(FaultyFileOperations::Operation::read, "large");
    EXPECT_FALSE(readFileContents(faulty, dir.file("large")));
}

}  // namespace quenmar
