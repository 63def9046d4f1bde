/*
 * Checks where application data lives and which folders get created on the way. Paths are built
 * from a base folder, an identifier and a relative part; asking for a path also creates it, and an
 * empty result means that it could not be provided. Names are checked before the disk is touched.
 */
#include <gtest/gtest.h>

#include "data/SystemService.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

TEST(DataDirectory, CreatesFoldersOnDemand) {
    test::TempDir dir;
    DataDirectory data(dir.path(), std::string("org.quenmar.Quenmar"));
    // An empty relative part stands for the identifier's folder itself.
    EXPECT_EQ(data.dataDirectory(""), dir.file("org.quenmar.Quenmar"));
    EXPECT_EQ(data.dataDirectory("Data/Apps/Mail.app"), dir.file("org.quenmar.Quenmar/Data/Apps/Mail.app"));
    // Asking for the path was enough to create all the levels in between.
    EXPECT_TRUE(FileOperations::system().isDirectory(dir.file("org.quenmar.Quenmar/Data/Apps/Mail.app")));
    EXPECT_EQ(data.appDirectory("Quenmar Mail.app"), dir.file("org.quenmar.Quenmar/Data/Apps/Quenmar Mail.app"));
}

TEST(DataDirectory, NothingWithoutHomeOrIdentifier) {
    test::TempDir dir;
    // Either missing half is enough to give no path, as the next line shows for the identifier.
    EXPECT_FALSE(DataDirectory(std::nullopt, std::string("id")).dataDirectory("Data"));
    EXPECT_FALSE(DataDirectory(dir.path(), std::nullopt).dataDirectory("Data"));
}

TEST(DataDirectory, NamesThatCouldLeaveTheFolderNeverReachTheFileSystem) {
    test::TempDir dir;
    // The base folder does not exist yet, which lets the last check detect even a single created
    // folder.
    DataDirectory data(dir.file("home"), std::string("org.quenmar.Quenmar"));
    for (const std::string name : {"", ".", "..", "a/b", "../../etc"}) {
        EXPECT_FALSE(data.appDirectory(name)) << name;
    }
    // Each part between slashes is checked, so an empty part is refused like "." and "..".
    for (const std::string subPath : {"Data/../..", "./Data", "Data//Apps", "/Data"}) {
        EXPECT_FALSE(data.dataDirectory(subPath)) << subPath;
    }
    EXPECT_FALSE(FileOperations::system().exists(dir.file("home")));
}

TEST(DataDirectory, FileInTheWayIsReportedNotDeleted) {
    test::TempDir dir;
    DataDirectory data(dir.path(), std::string("org.quenmar.Quenmar"));
    // Creates the parent first, so that the failure below can only come from the file named
    // "Data".
    ASSERT_TRUE(data.dataDirectory(""));
    test::writeText(dir.file("org.quenmar.Quenmar/Data"), "precious");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(data.ensureDirectory(dir.file("org.quenmar.Quenmar/Data")));
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Error creating directory"), std::string::npos);
    // The file in the way keeps its content; it is not replaced by a folder.
    EXPECT_EQ(test::readText(dir.file("org.quenmar.Quenmar/Data")), "precious");
}

}  // namespace
}  // namespace quenmar
