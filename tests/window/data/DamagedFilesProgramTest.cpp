// The real program over a data folder whose files are damaged or hostile (a link to /dev/zero, a huge
// file, a folder, truncated JSON) and over a full disk: the first window comes up, the bad file is set
// aside, the person is told in the window, and what is done afterwards reaches the disk.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {
using test::HttpResponse;

// Fits text that has no straight single quote of its own. The notice titles qualify because their
// apostrophe is the curly one.
std::string quote(const std::string& text) { return "'" + text + "'"; }

// lstat looks at the link itself, so a link to /dev/zero that was moved aside counts as existing,
// whatever it points to.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// "/a/b.json" gives "/a". Text without a slash comes back whole, because substr then runs to the
// end.
std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool holds(const std::string& path, const std::string& text) { return test::readText(path).find(text) != std::string::npos; }

// accept() reports bad input as false instead of throwing. An empty file is not valid JSON either,
// so a store cut to nothing fails here.
bool isJson(const std::string& path) { return nlohmann::json::accept(test::readText(path)); }

// Works on the first window's exported actions. The parameter is GVariant text placed in the array
// that Activate expects, so "<''>" passes one empty string. Errors from gdbus end up in the
// returned text.
std::string activate(const test::ProgramHarness& harness, const std::string& action, const std::string& parameter) {
    return harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar/window/1"
                              " --method org.gtk.Actions.Activate " + action + " \"[" + parameter + "]\" \"{}\" 2>&1");
}

// The name labels the trace and the screenshot. make() is called when the parent folder exists but
// nothing is at the path yet.
struct Damage {
    const char* name;
    std::function<void(const test::ProgramHarness&, const std::string& path)> make;
};

const std::vector<Damage>& damages() {
    // The 200 MB file is sparse: quick to make, yet a reader gets 200 MB of zeros. The folder has
    // another folder inside, so a plain rmdir cannot remove it. The JSON stops in the middle of a
    // key, with its array and object still open.
    static const std::vector<Damage> list = {
        {"link to /dev/zero", [](const test::ProgramHarness& h, const std::string& path) { h.runCommand("ln -s /dev/zero " + quote(path)); }},
        {"200 MB file", [](const test::ProgramHarness& h, const std::string& path) { h.runCommand("truncate -s 200M " + quote(path)); }},
        {"folder", [](const test::ProgramHarness& h, const std::string& path) { h.runCommand("mkdir -p " + quote(path + "/inside")); }},
        {"truncated JSON", [](const test::ProgramHarness&, const std::string& path) { test::writeText(path, "[{\"uuid\": \"A\", \"ty"); }},
    };
    return list;
}

// One bad file at a time, each with every kind of damage.
void runWithDamagedFile(const std::string& fileName, const std::string& noticeTitle) {
    // One server serves all the passes, while the harness below is made anew for each, so one
    // damage leaves nothing behind for the next.
    test::LoopbackServer server;
    server.route("/alpha", HttpResponse::page("Page Alpha"));
    for (const auto& damage : damages()) {
        SCOPED_TRACE(fileName + " as " + damage.name);
        test::ProgramHarness harness;
        const auto data = harness.dataDirectory() + "/Data";
        // The settings file has a path of its own outside the stores' naming scheme, so both it
        // and its kept copy are worked out separately.
        const auto path = fileName == "defaults.json" ? harness.defaultsPath() : data + "/" + fileName;
        // Dropping five characters removes ".json": "pins.json" is kept as "pins.unreadable.json"
        // in the same folder.
        const auto keptAt = fileName == "defaults.json" ? parentOf(path) + "/defaults.unreadable.json"
                                                        : data + "/" + fileName.substr(0, fileName.size() - 5) + ".unreadable.json";
        // The browser has not run yet, so the folders have to be made before anything can be put
        // in them.
        harness.runCommand("mkdir -p " + quote(data) + " " + quote(parentOf(path)));
        damage.make(harness, path);

        const auto started = std::chrono::steady_clock::now();
        const pid_t browser = harness.launch({server.url("/alpha")});
        ASSERT_TRUE(harness.waitForWindowTitle("Page Alpha", 30)) << harness.output(browser);
        // Counted from before the launch. The wait above allows more time than this limit, so a
        // slow start is reported as slow and the rest of the pass still runs.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, test::scaledSeconds(10)) << "first window";

        // Told in the window, with the place the file was moved to.
        ASSERT_TRUE(harness.waitForWindowTitle(noticeTitle, 30)) << harness.output(browser);
        EXPECT_NE(harness.output(browser).find(keptAt), std::string::npos) << harness.output(browser);
        EXPECT_TRUE(exists(keptAt));
        // Six characters tell the four damages apart ("link t", "200 MB", "folder", "trunca") and
        // keep the slashes of "/dev/zero" out of the file name.
        harness.screenshot("damaged-" + fileName + "-" + std::string(damage.name).substr(0, 6));
        // --sync holds the key press back until the alert has the focus; otherwise Return could go
        // to another window.
        harness.runCommand("xdotool search --onlyvisible --name " + quote(noticeTitle) + " windowfocus --sync key Return");
        // A wait of 0.1 seconds serves as a quick look at whether the title is still there,
        // repeated until it is not.
        ASSERT_TRUE(test::waitUntil([&] { return !harness.waitForWindowTitle(noticeTitle, 0.1); })) << "the alert closes";

        // What is done from now on is saved: a pin, a visit, a setting, the session.
        activate(harness, "togglePin", "<''>");
        ASSERT_TRUE(test::waitUntil([&] { return holds(data + "/pins.json", server.url("/alpha")); })) << harness.output(browser);
        ASSERT_TRUE(test::waitUntil([&] { return holds(data + "/items.json", "Page Alpha"); })) << harness.output(browser);
        activate(harness, "toggleSavedLinkTab", "<''>");
        ASSERT_TRUE(test::waitUntil([&] { return holds(data + "/saved.json", server.url("/alpha")); })) << harness.output(browser);
        // This action belongs to the application and not to a window, so the object path has no
        // "/window/1".
        harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar "
                           "--method org.gtk.Actions.Activate changeSearchEngine \"[<'bing'>]\" \"{}\"");
        ASSERT_TRUE(test::waitUntil([&] { return holds(harness.defaultsPath(), "bing"); })) << harness.output(browser);
        EXPECT_EQ(harness.terminate(browser), 0);
        // Checked only after the exit, when the browser can no longer change the file.
        EXPECT_TRUE(holds(data + "/session.json", server.url("/alpha"))) << test::readText(data + "/session.json");
        for (const char* store : {"/session.json", "/pins.json", "/items.json", "/saved.json"}) EXPECT_TRUE(isJson(data + store)) << store;
        EXPECT_TRUE(isJson(harness.defaultsPath()));
    }
}

TEST(DamagedFilesProgram, SettingsFile) { runWithDamagedFile("defaults.json", "Quenmar couldn’t read its settings file"); }
TEST(DamagedFilesProgram, Session) { runWithDamagedFile("session.json", "Quenmar couldn’t read “session.json”"); }
TEST(DamagedFilesProgram, Pins) { runWithDamagedFile("pins.json", "Quenmar couldn’t read “pins.json”"); }
TEST(DamagedFilesProgram, History) { runWithDamagedFile("items.json", "Quenmar couldn’t read “items.json”"); }
TEST(DamagedFilesProgram, SavedLinks) { runWithDamagedFile("saved.json", "Quenmar couldn’t read “saved.json”"); }

TEST(DamagedFilesProgram, HandEditThatDoesNotParseIsKeptWhenTheSettingsChange) {
    test::ProgramHarness harness;
    harness.writeDefaults({{"browser.tabLayout", "sidebar"}});
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("New Tab", 30)) << harness.output(browser);
    // The object is never closed and ends in a comma, so the text cannot be parsed.
    const std::string edit = "{\"browser.tabLayout\": \"top\",\n";
    test::writeText(harness.defaultsPath(), edit);
    test::letTimePass(1);  // the watcher reads the edit; nothing to wait for, the edit is refused
    // A settings change: the search engine, through the application's action.
    harness.runCommand("gdbus call --session --dest org.quenmar.Quenmar --object-path /org/quenmar/Quenmar "
                       "--method org.gtk.Actions.Activate changeSearchEngine \"[<'duckduckgo'>]\" \"{}\"");
    const auto keptAt = parentOf(harness.defaultsPath()) + "/defaults.unreadable.json";
    ASSERT_TRUE(test::waitUntil([&] { return exists(keptAt); })) << harness.output(browser);
    // Compared whole: the person's edit is kept byte for byte, not repaired or reformatted.
    EXPECT_EQ(test::readText(keptAt), edit);
    EXPECT_TRUE(isJson(harness.defaultsPath()));
    EXPECT_TRUE(harness.waitForWindowTitle("Quenmar couldn’t read its settings file", 30)) << harness.output(browser);
    harness.screenshot("settings-hand-edit-kept");
    EXPECT_EQ(harness.terminate(browser), 0);
}

// A 2 MB tmpfs over the data folder, unmounted whatever the test's end.
class SmallDisk {
public:
    // Mounting needs privileges and an existing folder. A failure is only remembered here; the
    // test asks mounted() before relying on the size limit.
    explicit SmallDisk(const std::string& path) : path_(path) { mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=2m") == 0; }
    ~SmallDisk() {
        // MNT_DETACH takes the mount away even while a process still has files open on it, as a
        // browser does when an assertion ends the test early.
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST(DamagedFilesProgram, FullDiskKeepsThePreviousSessionAndPinsAndSaysSo) {
    test::LoopbackServer server;
    server.route("/alpha", HttpResponse::page("Page Alpha"));
    server.route("/beta", HttpResponse::page("Page Beta"));
    test::ProgramHarness harness;
    const auto data = harness.dataDirectory() + "/Data";
    harness.runCommand("mkdir -p " + quote(data));
    // Declared after the harness, so it is unmounted before the harness is destroyed.
    SmallDisk disk(data);
    ASSERT_TRUE(disk.mounted());

    pid_t browser = harness.launch({server.url("/alpha")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page Alpha", 30)) << harness.output(browser);
    activate(harness, "togglePin", "<''>");
    ASSERT_TRUE(test::waitUntil([&] { return holds(data + "/pins.json", server.url("/alpha")); })) << harness.output(browser);
    // The browser is ended first, so that the texts read below are final and can be compared after
    // the second run.
    EXPECT_EQ(harness.terminate(browser), 0);
    const auto session = test::readText(data + "/session.json");
    const auto pins = test::readText(data + "/pins.json");
    // Without this, two empty texts would compare equal at the end and prove nothing.
    ASSERT_TRUE(holds(data + "/session.json", server.url("/alpha")));

    // Filled to the last byte.
    harness.runCommand("dd if=/dev/zero of=" + quote(data + "/filler") + " bs=4096 2>/dev/null; dd if=/dev/zero of=" + quote(data + "/last") +
                       " bs=1 2>/dev/null");
    // touch may still succeed on a full disk because an empty file needs no data, so the probe
    // also has to store a byte before "written" is printed.
    ASSERT_NE(harness.runCommand("touch " + quote(data + "/probe") + " && echo x > " + quote(data + "/probe") + " && echo written"), "written\n");

    browser = harness.launch({server.url("/beta")});
    ASSERT_TRUE(harness.waitForWindowTitle("Page Beta", 30)) << harness.output(browser);
    activate(harness, "togglePin", "<''>");
    ASSERT_TRUE(harness.waitForWindowTitle("Quenmar can’t save your data", 30)) << harness.output(browser);
    harness.screenshot("full-disk-notice");
    EXPECT_EQ(harness.terminate(browser), 0);
    // The second run had another page and another pin to store. The same text as before means the
    // failed writes neither replaced nor shortened the files.
    EXPECT_EQ(test::readText(data + "/session.json"), session);
    EXPECT_EQ(test::readText(data + "/pins.json"), pins);
    EXPECT_TRUE(isJson(data + "/session.backup.json"));
    EXPECT_TRUE(isJson(data + "/pins.backup.json"));
}

}  // namespace
}  // namespace quenmar
