// The real program while other programs change its data folder: a history file rewritten in place over
// and over (a sync or restore tool, an editor), the whole folder deleted, the folder made read-only.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/JsonConventions.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {
using test::HttpResponse;
using test::ProgramHarness;

std::string singleQuoted(const std::string& text) { return "'" + text + "'"; }

bool fileHolds(const std::string& path, const std::string& text) { return test::readText(path).find(text) != std::string::npos; }

std::string activate(const ProgramHarness& harness, const std::string& action) {
    return harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar/window/1"
                              " --method org.gtk.Actions.Activate " + action + " \"[<''>]\" \"{}\" 2>&1");
}

std::string historyText(int count, const std::string& prefix) {
    nlohmann::json items = nlohmann::json::array();
    const auto seen = toReferenceSeconds(std::chrono::system_clock::now() - std::chrono::hours(1));
    for (int k = 0; k < count; ++k) {
        items.push_back({{"uuid", prefix + std::to_string(k)},
                         {"type", "url"},
                         {"content", "https://" + prefix + std::to_string(k) + ".example/some/longer/path/to/a/page?query=" + std::to_string(k)},
                         {"title", "A seeded page with a title of ordinary length, number " + std::to_string(k)},
                         {"lastVisitedAt", seen}});
    }
    return items.dump();
}

TEST(DataFolderChangesProgram, AHistoryFileRewrittenInPlaceDuringVisitsIsNeverReadHalfWritten) {
    test::LoopbackServer server;
    for (int page = 0; page < 8; ++page) server.route("/page" + std::to_string(page), HttpResponse::page("Page " + std::to_string(page)));
    ProgramHarness harness;
    const auto data = harness.dataDirectory() + "/Data";
    harness.runCommand("mkdir -p " + singleQuoted(data));
    // About 48 MB: reading and decoding it takes long enough for the rewrites to land in the middle.
    test::writeText(data + "/original.json", historyText(300'000, "seeded-"));
    // With 1,000 entries against 300,000, each swap changes the file's length greatly, so a read
    // that spans one would mix two very different texts.
    test::writeText(data + "/other.json", historyText(1'000, "other-"));
    // A copy, since the loop below needs original.json as a source that stays unchanged.
    harness.runCommand("cp " + singleQuoted(data + "/original.json") + " " + singleQuoted(data + "/items.json"));

    const pid_t browser = harness.launch({server.url("/page0")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page 0", 60)) << harness.output(browser);
    // Rewrites in place, as cp does: the file is cut to nothing, then filled again; until the marker goes,
    // whatever the test's end.
    const auto marker = data + "/rewriting";
    // Has to exist before the loop starts, or the loop would end at its first check.
    test::writeText(marker, "");
    // Its destructor also runs when an ASSERT returns early, so the background loop cannot outlive
    // the test. Removing a marker that is already gone does no harm, as happens after a full run.
    struct MarkerRemoval {
        std::string path;
        ~MarkerRemoval() { std::filesystem::remove(path); }
    } removal{marker};
    // The loop runs in the background with its output redirected, so the command returns while the
    // rewriting goes on. "stopped" is created only after the last round of copies.
    harness.runCommand("cd " + singleQuoted(data) + " && (while [ -e rewriting ]; do cp other.json items.json; cp original.json items.json; done; "
                       "touch stopped) >/dev/null 2>&1 &");
    for (int page = 1; page < 8; ++page) {
        const auto title = "Page " + std::to_string(page);
        // A launch while the browser is running exits with 0 by itself, and its page shows up in
        // the browser already open.
        EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/page" + std::to_string(page))}), 30), 0);
        // Also ends when the browser dies, so a crash is noticed at once; the two assertions below
        // tell it from a page that never came.
        test::waitUntil([&] { return !harness.isRunning(browser) || harness.waitForWindowTitle(title, 0.1); }, 60);
        ASSERT_TRUE(harness.isRunning(browser)) << title << "\n" << harness.output(browser);
        ASSERT_TRUE(harness.waitForWindowTitle(title, 0.1)) << title << "\n" << harness.output(browser);
    }
    std::filesystem::remove(marker);
    // A round already begun still finishes both copies. From here on, no rewrite can disturb the
    // quit.
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(data + "/stopped"); })) << "the rewrites end";

    // The quit waits for the history writes of those visits; each one read the file whole or not at all.
    const auto exitCode = harness.terminate(browser, test::kWaitSeconds * 2);
    // An empty value means the browser did not exit in the time given, which is a different
    // failure from a bad exit code.
    ASSERT_TRUE(exitCode.has_value()) << harness.output(browser);
    EXPECT_EQ(*exitCode, 0) << harness.output(browser);
    // With exceptions turned off, parse() returns a discarded value for broken text, so a
    // half-written backup fails the check without throwing.
    EXPECT_FALSE(nlohmann::json::parse(test::readText(data + "/items.backup.json"), nullptr, false).is_discarded());
    const auto output = harness.output(browser);
    // GLib marks its critical messages with this word in the output.
    EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << output;
}

TEST(DataFolderChangesProgram, ADeletedDataFolderIsWrittenAgainWithEverythingTheWindowShows) {
    test::LoopbackServer server;
    server.route("/alpha", HttpResponse::page("Page Alpha"));
    server.route("/beta", HttpResponse::page("Page Beta"));
    ProgramHarness harness;
    const auto data = harness.dataDirectory() + "/Data";

    const pid_t browser = harness.launch({server.url("/alpha")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page Alpha", 30)) << harness.output(browser);
    activate(harness, "togglePin");
    activate(harness, "toggleSavedLinkTab");
    // Both stores have to be on disk before the folder goes, so that the deletion really takes the
    // stored pin and link away.
    ASSERT_TRUE(test::waitUntil([&] { return fileHolds(data + "/pins.json", server.url("/alpha")); })) << harness.output(browser);
    ASSERT_TRUE(test::waitUntil([&] { return fileHolds(data + "/saved.json", server.url("/alpha")); })) << harness.output(browser);

    harness.runCommand("rm -rf " + singleQuoted(data));
    // The running browser keeps its state while the folder is missing; this launch only hands it
    // another page.
    EXPECT_EQ(harness.waitForExit(harness.launch({server.url("/beta")}), 30), 0);
    ASSERT_TRUE(harness.waitForWindowTitle("Page Beta", 30)) << harness.output(browser);
    activate(harness, "togglePin");
    activate(harness, "toggleSavedLinkTab");
    ASSERT_TRUE(test::waitUntil([&] { return fileHolds(data + "/pins.json", server.url("/beta")); })) << harness.output(browser);
    ASSERT_TRUE(test::waitUntil([&] { return fileHolds(data + "/saved.json", server.url("/beta")); })) << harness.output(browser);
    EXPECT_EQ(harness.terminate(browser), 0);

    // The earlier pin and link were still shown; they are still stored.
    for (const char* store : {"/pins.json", "/pins.backup.json", "/saved.json", "/saved.backup.json"}) {
        EXPECT_TRUE(fileHolds(data + store, server.url("/alpha"))) << store << ": " << test::readText(data + store);
        EXPECT_TRUE(fileHolds(data + store, server.url("/beta"))) << store << ": " << test::readText(data + store);
    }
}

TEST(DataFolderChangesProgram, AReadOnlyDataFolderIsToldOnceAndWhatIsKeptMeanwhileIsWrittenOnceItIsWritable) {
    test::LoopbackServer server;
    server.route("/alpha", HttpResponse::page("Page Alpha"));
    ProgramHarness harness;
    const auto data = harness.dataDirectory() + "/Data";

    const pid_t browser = harness.launch({server.url("/alpha")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page Alpha", 30)) << harness.output(browser);
    // The visit is stored before the folder is locked, so it is not among the changes left
    // waiting.
    ASSERT_TRUE(test::waitUntil([&] { return fileHolds(data + "/items.json", server.url("/alpha")); })) << harness.output(browser);
    test::ReadOnlyFolder folder(data);
    // Confirms that the lock took effect; otherwise the writes would succeed and no notice would
    // come.
    ASSERT_TRUE(folder.readOnly());

    // Two separate stores fail to save here, yet the person should see one notice; the last check
    // counts on that.
    activate(harness, "togglePin");
    activate(harness, "toggleSavedLinkTab");
    const std::string notice = "Quenmar can’t save your data";
    ASSERT_TRUE(harness.waitForWindowTitle(notice, 30)) << harness.output(browser);
    harness.screenshot("read-only-data-folder");
    harness.runCommand("xdotool search --onlyvisible --name " + singleQuoted(notice) + " windowfocus --sync key Return");
    ASSERT_TRUE(test::waitUntil([&] { return !harness.waitForWindowTitle(notice, 0.1); })) << "the alert closes";
    // Looked at after the notice, when a save has already been tried, so the missing text is not
    // just a write still to come.
    EXPECT_FALSE(fileHolds(data + "/pins.json", server.url("/alpha")));
    EXPECT_FALSE(fileHolds(data + "/saved.json", server.url("/alpha")));

    // Writable again: the pin and the link kept in memory reach the disk without anything else being done.
    folder.makeWritable();
    // Nothing is clicked or launched after the folder is unlocked, so the browser has to try the
    // write again by itself within the 30 seconds.
    EXPECT_TRUE(test::waitUntil([&] { return fileHolds(data + "/pins.json", server.url("/alpha")); }, 30)) << harness.output(browser);
    EXPECT_TRUE(test::waitUntil([&] { return fileHolds(data + "/saved.json", server.url("/alpha")); }, 30)) << harness.output(browser);
    EXPECT_EQ(harness.terminate(browser), 0);
    // The first and last positions are the same only when the notice does not occur a second time
    // in the output.
    EXPECT_EQ(harness.output(browser).find(notice), harness.output(browser).rfind(notice)) << "told once";
}

}  // namespace
}  // namespace quenmar
