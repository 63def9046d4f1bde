// Installations killed with SIGKILL at random moments never leave an unreadable records file, and a
// record always names a complete package.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "extensions/BrowserExtensions.h"
#include "extensions/engine/ExtensionResourceStore.h"
#include "foundation/FileOperations.h"
#include "support/Command.h"
#include "support/FakeExtensionEngine.h"
#include "support/Wait.h"
#include "support/TempDir.h"

// POSIX leaves the declaration of this variable to the program. It has to sit outside the
// namespaces to name the C library's own.
extern char** environ;

namespace quenmar {
namespace {

using test::readText;
using test::shellQuote;

// Runs the installations in a separate process, so that SIGKILL ends only that process and not the
// test. The caller owns the returned pid and has to collect it with waitpid.
pid_t startHelper(const std::string& store, const std::string& source, int count) {
    const std::string helper = QUENMAR_EXTENSION_INSTALL_HELPER;
    const std::string countText = std::to_string(count);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn wants pointers to non-const characters and a null at the end. The strings are
    // locals of this function and outlive the call.
    char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(store.c_str()), const_cast<char*>(source.c_str()),
                    const_cast<char*>(countText.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return pid;
}

// Uses lstat, so a symbolic link that points to a folder does not count as one.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Every record names a package folder holding the copied extension.
void expectConsistentStore(const std::string& store) {
    const auto path = store + "/installed.json";
    // A kill before the first record was written leaves no file, and that is a consistent state.
    if (!FileOperations::system().exists(path)) return;
    const auto decoded = decodeExtensionRecords(readText(path));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    // Checks one direction only: a record needs its package. A package folder without a record is
    // allowed here and is looked for after the final sweep.
    for (const auto& record : *decoded) {
        EXPECT_TRUE(FileOperations::system().isRegularFile(store + "/" + record.id + "/resources/manifest.json")) << record.id;
        EXPECT_TRUE(FileOperations::system().isRegularFile(store + "/" + record.id + "/resources/content.js")) << record.id;
    }
}

TEST(ExtensionInstallKill, RandomKillsNeverLeaveARecordsFileUnreadable) {
    test::TempDir temp;
    const auto source = temp.file("extension");
    test::runCommand("mkdir -p " + shellQuote(source));
    test::writeText(source + "/manifest.json", R"({"manifest_version": 3, "name": "Killed", "version": "1", "permissions": ["storage"]})");
    // The size is compared again at the end of the test, where a partly copied file would show.
    test::writeText(source + "/content.js", std::string(200'000, 'x'));
    const auto store = temp.file("WebExtensions");

    // How long one undisturbed installation takes here, to spread the kills over the work.
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    const pid_t timed = startHelper(store, source, 1);
    ASSERT_EQ(waitpid(timed, &status, 0), timed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto oneInstallation = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    // A fixed seed repeats the same generator sequence in each run, although the moment a kill
    // lands still depends on the machine.
    std::mt19937 random(20261214);
    // The helper is asked for two installations, so the delays cover twice the measured time. If
    // one takes 40,000 microseconds, kills fall between 0 and 80,000. The lower bound of 1 keeps
    // the range from being empty.
    std::uniform_int_distribution<long> delay(0, std::max<long>(1, oneInstallation.count() * 2));
    int killedMidway = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t pid = startHelper(store, source, 2);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        // After this the process is gone, so nothing can write to the store while it is being
        // checked.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A helper that finished before the signal exits normally and is not counted.
        if (WIFSIGNALED(status)) ++killedMidway;
        expectConsistentStore(store);
    }
    // If each helper had finished in time, the rounds would have shown nothing about interrupted
    // work.
    EXPECT_GT(killedMidway, 0);

    // A start after the last kill sweeps what the interrupted runs left and keeps every record.
    const auto workFolders = [&] { return test::runCommand("find " + shellQuote(store) + " -name '.runtime-*'").output; };
    // The number is only printed, because it depends on where the kills landed.
    const auto leftByKills = workFolders();
    std::printf("preparation work folders left by the kills: %zu\n", static_cast<std::size_t>(std::count(leftByKills.begin(), leftByKills.end(), '\n')));
    const auto before = decodeExtensionRecords(readText(store + "/installed.json"));
    ASSERT_TRUE(before.ok());
    // Declared before the manager, which holds a pointer to it, and therefore destroyed after it.
    test::FakeExtensionEngine engine;
    BrowserExtensions::Options options;
    options.directory = store;
    options.engine = &engine;
    BrowserExtensions manager(options);
    bool restored = false;
    manager.restoreInstalledExtensions([&] { restored = true; });
    ASSERT_TRUE(test::waitUntil([&] { return restored; }, 60));
    // The folder checks below need the sweep to have finished, not just the callback to have run.
    manager.waitForFileWork();
    EXPECT_EQ(manager.records(), *before);
    for (const auto& record : *before) EXPECT_TRUE(engine.hasContext(record.id));
    EXPECT_TRUE(manager.failures().empty());
    for (const auto& snapshot : manager.snapshots()) EXPECT_EQ(snapshot.errorMessage, std::nullopt) << snapshot.id;
    // Every listed extension loads as the engine reads it: the package it was given opens and serves its
    // files whole.
    ASSERT_EQ(engine.loads.size(), before->size());
    for (const auto& load : engine.loads) {
        SCOPED_TRACE(load.recordId);
        const auto package = ExtensionResourceStore::open(load.packagePath);
        ASSERT_TRUE(package.ok()) << package.error().message;
        const auto manifest = (*package)->read("manifest.json");
        ASSERT_TRUE(manifest.ok());
        // The runtime copy of the manifest is rewritten for the engine, but names the same extension.
        const auto parsed = nlohmann::json::parse(manifest->bytes, nullptr, false);
        // Parsing runs without exceptions, so broken JSON arrives as a discarded value and fails
        // here.
        ASSERT_TRUE(parsed.is_object()) << manifest->bytes;
        EXPECT_EQ(parsed.value("name", ""), "Killed");
        EXPECT_EQ(parsed.value("version", ""), "1");
        const auto content = (*package)->read("content.js");
        ASSERT_TRUE(content.ok());
        EXPECT_EQ(content->bytes.size(), 200'000u);
    }
    EXPECT_EQ(workFolders(), "") << "preparation work folders are gone";
    auto listed = FileOperations::system().listDirectory(store);
    ASSERT_TRUE(listed.ok());
    // Apart from the records file, a name in the store has to belong to a record and be a real
    // folder. This is where packages that were copied but not recorded would show.
    for (const auto& name : *listed) {
        if (name == "installed.json") continue;
        const bool recorded = std::any_of(before->begin(), before->end(), [&](const ExtensionRecord& r) { return r.id == name; });
        EXPECT_TRUE(recorded && isDirectory(store + "/" + name)) << "left behind: " << name;
    }
}

}  // namespace
}  // namespace quenmar
