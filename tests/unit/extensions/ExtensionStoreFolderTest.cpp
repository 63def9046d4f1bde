/*
 * Tests the file operations behind staged and removed extension packages. Creation must give
 * owner-only permissions and refuse a path that is already taken, while removal must delete a tree
 * without following its links. Both are checked against real files in a temporary folder.
 */
#include "extensions/ExtensionStoreFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Command.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

// Reads a link itself, not its target, and drops the file type bits so that only the permission
// bits are compared.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(ExtensionStoreFolder, StagedPackagesAreReadableOnlyByTheUser) {
    test::TempDir temp;
    // The umask belongs to the whole process, so the old one is put back before the checks.
    const auto previous = ::umask(0);  // even a permissive umask gives no one else access
    const auto folder = temp.file(".store-A");
    ASSERT_TRUE(createPrivateFolder(folder).ok());
    ASSERT_TRUE(writePrivateFile(folder + "/extension.zip", "PK").ok());
    ::umask(previous);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/extension.zip"), 0600u);
    // Never into something that is already there (a planted folder or link).
    EXPECT_FALSE(createPrivateFolder(folder).ok());
    ASSERT_EQ(::symlink("/tmp", temp.file("link").c_str()), 0);
    EXPECT_FALSE(writePrivateFile(temp.file("link"), "x").ok());
    EXPECT_FALSE(writePrivateFile(folder + "/extension.zip", "again").ok());
}

TEST(ExtensionStoreFolder, RemovalDoesNotFollowLinksOutOfTheFolder) {
    test::TempDir temp;
    const auto outside = temp.file("outside");
    test::runCommand("mkdir -p " + test::shellQuote(outside) + " " + test::shellQuote(temp.file("package/resources")));
    test::writeText(outside + "/keep.txt", "keep");
    ASSERT_EQ(::symlink(outside.c_str(), temp.file("package/resources/link").c_str()), 0);
    ASSERT_TRUE(removeItemRecursively(temp.file("package")).ok());
    EXPECT_NE(::access(temp.file("package").c_str(), F_OK), 0);
    EXPECT_EQ(test::readText(outside + "/keep.txt"), "keep");
    // Removing something that does not exist counts as success.
    EXPECT_TRUE(removeItemRecursively(temp.file("missing")).ok());
}

}  // namespace
}  // namespace quenmar
