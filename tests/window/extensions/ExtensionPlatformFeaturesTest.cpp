// What real extensions need from the pages and namespaces they run in, tried with small extensions in the
// real program: idle callbacks in background pages and content scripts (uBlock Origin builds its cosmetic
// filters with them) and the cookies of the browsing session (Privacy Badger reads them as it starts); and
// what an extension's writes answer once its storage folder takes no writes.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/ProgramExtensionTest.h"

namespace quenmar {
namespace {

using test::shellQuote;

// Both surfaces ask for an idle callback, cancel a second one, and report what they saw.
const char* kIdleProbe = R"JS(
function probe(report) {
  const result = { type: typeof requestIdleCallback, cancelType: typeof cancelIdleCallback };
  if (result.type !== "function") return report(result);
  let cancelledRan = false;
  cancelIdleCallback(requestIdleCallback(() => { cancelledRan = true; }));
  requestIdleCallback((deadline) => {
    result.remaining = deadline.timeRemaining() >= 0;
    result.didTimeout = typeof deadline.didTimeout;
    setTimeout(() => { result.cancelledRan = cancelledRan; report(result); }, 50);
  }, { timeout: 1000 });
}
)JS";

// Each test installs an extension, starts the program and lets the extension's scripts post what
// they observed to a loopback server, whose recorded requests the test then compares with the
// expected JSON. Extensions and the routes they report to are set up before the launch, since
// scripts may report as soon as they run. The tests on this fixture share its server and harness;
// the storage test at the end builds its own and installs through a helper program. There, a route
// added later serves as the signal that lets the script go on.
class ExtensionPlatformFeatures : public test::ProgramExtensionTest {};

TEST_F(ExtensionPlatformFeatures, BackgroundAndContentScriptsHaveIdleCallbacks) {
    // The braces decide the JSON type: content_scripts needs the extra pair to become an array
    // holding one object, since a list of name and value pairs alone would become the object
    // itself.
    const nlohmann::json manifest = {
        {"manifest_version", 2},
        {"name", "Idle Probe"},
        {"version", "1.0"},
        {"background", {{"scripts", {"probe.js", "background.js"}}}},
        {"permissions", {"http://127.0.0.1/*"}},
        {"content_scripts", {{{"matches", {"http://127.0.0.1/*"}}, {"js", {"probe.js", "content.js"}}, {"run_at", "document_start"}}}},
    };
    // probe.js comes first in both script lists, because background.js and content.js call the
    // probe function it declares. The two differ just in the path they report to, so a failure
    // names the surface.
    install({{"manifest.json", manifest.dump(2)},
             {"probe.js", kIdleProbe},
             {"background.js", "probe((result) => " + reportTo("/background-report", "result") + ");\n"},
             {"content.js", "probe((result) => " + reportTo("/content-report", "result") + ");\n"}});
    for (const char* path : {"/background-report", "/content-report"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/page.html", test::HttpResponse::page("Idle Page"));
    const auto pid = harness.launch({server.url("/page.html")});

    // Where requestIdleCallback is missing, the probe reports the two type fields and stops, so
    // the comparison fails with a readable difference instead of a time-out. cancelledRan is read
    // 50 ms after the second callback ran, which leaves a callback that was wrongly kept time to
    // show itself.
    const nlohmann::json expected = {{"type", "function"}, {"cancelType", "function"}, {"remaining", true}, {"didTimeout", "boolean"}, {"cancelledRan", false}};
    for (const char* report : {"/background-report", "/content-report"}) {
        const auto seen = body(server.waitForRequest(report, 60));
        EXPECT_EQ(seen, expected) << report << "\n" << harness.output(pid);
    }
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// The files of one content-script entry share their top-level declarations, as KeePassXC-Browser's
// eighteen files do (its classes extend each other's).
TEST_F(ExtensionPlatformFeatures, ContentScriptFilesShareTheirDeclarations) {
    const nlohmann::json manifest = {
        {"manifest_version", 2},
        {"name", "Shared Declarations"},
        {"version", "1.0"},
        {"permissions", {"http://127.0.0.1/*"}},
        {"content_scripts", {{{"matches", {"http://127.0.0.1/*"}}, {"js", {"first.js", "second.js"}}, {"run_at", "document_end"}}}},
    };
    // first.js ends inside a line comment on purpose: if the sources were joined with nothing
    // between them, the opening line of second.js would become part of that comment. Strict mode
    // matters too, since the shared names are const, let and class declarations, which do not
    // become properties of the global object.
    install({{"manifest.json", manifest.dump(2)},
             {"first.js", "'use strict';\nconst greeting = \"hello\";\nlet counter = 1;\nclass Base { name() { return \"base\"; } }\n// no newline at the end"},
             {"second.js", "'use strict';\nclass Derived extends Base {}\ncounter += 1;\nfetch(\"/shared-report\", { method: \"POST\", body: JSON.stringify("
                           "{ greeting, counter, name: new Derived().name() }) });\n"}});
    server.route("/shared-report", test::HttpResponse{200, "text/plain", "ok"});
    server.route("/page.html", test::HttpResponse::page("Shared Page"));
    const auto pid = harness.launch({server.url("/page.html")});
    const auto report = body(server.waitForRequest("/shared-report", 60));
    // The counter starts at 1 in the first file and is raised in the second, giving 2, and the
    // name comes from the inherited method. The outer parentheses keep the macro from splitting
    // its arguments at the commas between the braces.
    EXPECT_EQ(report, (nlohmann::json{{"greeting", "hello"}, {"counter", 2}, {"name", "base"}})) << harness.output(pid);
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// A page sets a cookie; the background reads it back when the page's content script asks. Like Privacy
// Badger as it starts, the background also listens for replaced tabs before it says it is ready.
TEST_F(ExtensionPlatformFeatures, CookiesOfTheBrowsingSessionAndReplacedTabs) {
    // The content script matches just addresses that begin with /cookie, so the message that
    // starts the reading is sent when the test opens that page.
    const nlohmann::json manifest = {
        {"manifest_version", 2},
        {"name", "Cookie Reader"},
        {"version", "1.0"},
        {"background", {{"scripts", {"background.js"}}}},
        {"permissions", {"cookies", "http://127.0.0.1/*"}},
        {"content_scripts", {{{"matches", {"http://127.0.0.1/cookie*"}}, {"js", {"content.js"}}, {"run_at", "document_idle"}}}},
    };
    // If adding the onReplaced listener threw, the script would stop there and /background-ready
    // would never be requested. The message listener is added in the same run of the script as
    // that report, before any message can be handled. lastError is read inside the callback
    // because it is set just for that time.
    install({{"manifest.json", manifest.dump(2)},
             {"background.js", "chrome.tabs.onReplaced.addListener(() => {});\n" + reportTo("/background-ready", "true") + ";\nchrome.runtime.onMessage.addListener((message, sender) => {\n"
                               "  chrome.cookies.getAll({ name: \"tracker\" }, (cookies) => " +
                                   reportTo("/cookies-report", "{ cookies, error: chrome.runtime.lastError ? chrome.runtime.lastError.message : null }") +
                                   ");\n});\n"},
             {"content.js", "chrome.runtime.sendMessage({ type: \"read\" });\n"}});
    for (const char* path : {"/background-ready", "/cookies-report"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    auto page = test::HttpResponse::page("Cookie Page");
    // The attributes decide what is checked below: Max-Age makes the cookie persistent, so session
    // is false, and the absence of Domain ties it to the host, so hostOnly is true.
    page.headers.push_back({"Set-Cookie", "tracker=abc123; Path=/; Max-Age=3600"});
    server.route("/cookie.html", page);
    // Started without the cookie page, so that the background is listening before a content script
    // can send its message.
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/cookie.html")});

    const auto report = body(server.waitForRequest("/cookies-report", 60));
    ASSERT_TRUE(report.is_object()) << harness.output(pid);
    EXPECT_TRUE(report["error"].is_null()) << report.dump();
    ASSERT_EQ(report["cookies"].size(), 1u) << report.dump();
    const auto& cookie = report["cookies"][0];
    EXPECT_EQ(cookie["value"], "abc123");
    EXPECT_EQ(cookie["domain"], "127.0.0.1");
    EXPECT_EQ(cookie["hostOnly"], true);
    EXPECT_EQ(cookie["session"], false);
    EXPECT_EQ(cookie["path"], "/");
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// Stores a value and a rule, waits for the test's word, then writes again and reports the answers.
const char* kWritesAfterTheFolderLocks = R"JS(
const rule = (id, filter) => ({ id, action: { type: "block" }, condition: { urlFilter: filter, resourceTypes: ["image"] } });
const message = async (work) => { try { await work(); return "saved"; } catch (error) { return String(error && error.message || error); } };
(async () => {
  await chrome.storage.local.set({ kept: "before" });
  await chrome.declarativeNetRequest.updateDynamicRules({ addRules: [rule(1, "first-image")] });
  await fetch(origin + "/ready", { method: "POST", body: "{}" });
  while ((await fetch(origin + "/go")).status !== 200) await new Promise((done) => setTimeout(done, 100));
  const report = {};
  report.set = await message(() => chrome.storage.local.set({ kept: "after" }));
  report.got = (await chrome.storage.local.get("kept")).kept;
  report.rules = await message(() => chrome.declarativeNetRequest.updateDynamicRules({ addRules: [rule(2, "second-image")] }));
  report.setAgain = await message(() => chrome.storage.local.set({ other: 1 }));
  fetch(origin + "/report", { method: "POST", body: JSON.stringify(report) });
})();
)JS";

// The script stores a value and a rule while writing still works, then reports /ready and polls
// /go. The test makes the folder read-only in between, so the later writes are the ones that fail.
// Three writes are refused, and the person must still see a single notice.
TEST(ExtensionStorageFailures, AFolderThatTakesNoWritesFailsTheCallsKeepsWhatIsStoredAndIsToldOnce) {
    test::TempDir temp;
    test::ProgramHarness harness;
    test::LoopbackServer server;
    const auto source = temp.file("extension");
    test::runCommand("mkdir -p " + shellQuote(source));
    test::writeText(source + "/manifest.json", nlohmann::json{{"manifest_version", 3},
                                                     {"name", "Keeper"},
                                                     {"version", "1.0"},
                                                     {"background", {{"service_worker", "background.js"}}},
                                                     {"permissions", {"storage", "declarativeNetRequest"}},
                                                     {"host_permissions", {"http://127.0.0.1/*"}}}
                                                   .dump(2));
    // The script builds its addresses from origin, so the constant has to come before it. Dumping
    // the string as JSON gives a correctly quoted JavaScript literal.
    test::writeText(source + "/background.js", "const origin = " + nlohmann::json(server.origin()).dump() + ";\n" + kWritesAfterTheFolderLocks);
    const auto store = harness.dataDirectory() + "/WebExtensions";
    test::runCommand("mkdir -p " + shellQuote(store));
    const auto installed = test::runCommand(std::string(QUENMAR_EXTENSION_INSTALL_HELPER) + " " + shellQuote(store) + " " + shellQuote(source) + " 1");
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    // The path /go is left out here: the script asks for it every 100 ms and goes on at the first
    // answer with status 200.
    for (const char* path : {"/ready", "/report"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/page.html", test::HttpResponse::page("Keeper Page"));

    const auto pid = harness.launch({server.url("/page.html")});
    ASSERT_TRUE(server.waitForRequest("/ready", 60)) << harness.output(pid);
    ASSERT_TRUE(harness.waitForWindowTitle("Keeper Page", 60)) << harness.output(pid);
    // Waiting for /ready first ensures that the calls storing "before" and the first rule have
    // completed.
    test::ReadOnlyFolder folder(harness.dataDirectory() + "/Extension Storage");
    ASSERT_TRUE(folder.readOnly());
    // Opens the gate, and so has to come after the folder is confirmed read-only; earlier, the
    // script's second round of writes could still succeed.
    server.route("/go", test::HttpResponse{200, "text/plain", "go"});

    const auto request = server.waitForRequest("/report", 60);
    ASSERT_TRUE(request) << harness.output(pid);
    // With exceptions turned off, a body that is no JSON gives a discarded value instead of a
    // throw.
    const auto report = nlohmann::json::parse(request->body, nullptr, false);
    // The reason, without the person's folders in it.
    EXPECT_EQ(report["set"], "The extension's storage could not be saved: Read-only file system.") << report.dump();
    EXPECT_EQ(report["setAgain"], report["set"]);
    // A refused write must not linger in memory either: reading after the failed set of "after"
    // still gives the earlier value.
    EXPECT_EQ(report["got"], "before") << report.dump();
    EXPECT_EQ(report["rules"], "Internal error while updating dynamic rules: Read-only file system.") << report.dump();

    // The apostrophe is the typographic one, as in the window's title. It is no shell quote, so
    // the text can stand between single quotes in the command below.
    const std::string notice = "Quenmar can’t save your data";
    ASSERT_TRUE(harness.waitForWindowTitle(notice, 30)) << harness.output(pid);
    harness.runCommand("xdotool search --onlyvisible --name '" + notice + "' windowfocus --sync key Return");
    // Each try looks for the window for just 0.1 seconds, so the wait ends soon after the alert is
    // gone.
    ASSERT_TRUE(test::waitUntil([&] { return !harness.waitForWindowTitle(notice, 0.1); })) << "the alert closes";
    // Writes are possible again before the program is asked to end, so the exit status of 0 is
    // expected with a working folder.
    folder.makeWritable();
    EXPECT_EQ(harness.terminate(pid), 0);
    // The first and the last position agree when the text occurs no more than once in the output.
    EXPECT_EQ(harness.output(pid).find(notice), harness.output(pid).rfind(notice)) << "told once";
}

}  // namespace
}  // namespace quenmar
