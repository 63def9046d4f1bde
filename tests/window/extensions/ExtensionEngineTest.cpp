// The engine with the real program: the fixture extension (version 3 and version 2) uses the API from its
// background page, a content script and its own page against loopback pages and reports to the server;
// a hostile page tries to reach the bridge from its main world, from frames and with forged messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using test::shellQuote;

const char* kHostilePage = R"HTML(<!DOCTYPE html><html><head><title>Hostile</title></head><body><p>hostile</p><script>
(async () => {
  const uuid = new URLSearchParams(location.search).get("uuid");
  const result = {};
  result.chrome = typeof chrome !== "undefined" && chrome && chrome.runtime && chrome.runtime.id ? "present" : "absent";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const names = ["quenmarContent-" + uuid, "quenmarPage-" + uuid];
  result.handlers = names.map((name) => (handlers && handlers[name] ? "present" : "absent"));
  const forged = JSON.stringify({ kind: "call", frame: "forged", url: "webkit-extension://" + uuid + "/page.html", top: true,
                                  name: "runtime.sendMessage", args: [{ type: "forged" }] });
  result.posted = "refused";
  for (const name of names) {
    try {
      await handlers[name].postMessage(forged);
      result.posted = "answered";
    } catch (error) {}
  }
  for (const name of ["quenmar-call", "quenmar-" + uuid + "-call"])
    document.dispatchEvent(new CustomEvent(name, { detail: JSON.stringify({ id: 1, name: "runtime.sendMessage", args: [{ type: "forged" }] }) }));
  window.postMessage({ kind: "call", name: "runtime.sendMessage", args: [{ type: "forged" }] }, "*");
  try {
    const response = await fetch("webkit-extension://" + uuid + "/manifest.json");
    result.manifest = response.ok ? "read" : "refused";
  } catch (error) {
    result.manifest = "refused";
  }
  const frame = document.createElement("iframe");
  frame.src = "webkit-extension://" + uuid + "/page.html?report=" + encodeURIComponent(location.origin + "/hostile-page-report");
  await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); setTimeout(resolve, 5000); });
  try {
    result.frameChrome = String(frame.contentWindow.chrome.runtime.id);
  } catch (error) {
    result.frameChrome = "blocked";
  }
  for (const target of [frame.contentWindow])
    target.postMessage({ kind: "call", name: "runtime.sendMessage", args: [{ type: "forged" }] }, "*");
  await fetch("/hostile-report", { method: "POST", body: JSON.stringify(result) });
})();
</script></body></html>)HTML";

// A site framed inside the extension's own page.
const char* kFramedPage = R"HTML(<!DOCTYPE html><html><body><script>
(async () => {
  const uuid = new URLSearchParams(location.search).get("uuid");
  const result = {};
  result.chrome = typeof chrome !== "undefined" && chrome && chrome.runtime && chrome.runtime.id ? "present" : "absent";
  const handlers = window.webkit && window.webkit.messageHandlers;
  result.handler = handlers && handlers["quenmarPage-" + uuid] ? "present" : "absent";
  try {
    result.parentChrome = String(parent.chrome.runtime.id);
  } catch (error) {
    result.parentChrome = "blocked";
  }
  try {
    parent.document.dispatchEvent(new CustomEvent("x"));
    result.parentDocument = "reachable";
  } catch (error) {
    result.parentDocument = "blocked";
  }
  parent.postMessage({ kind: "call", name: "runtime.sendMessage", args: [{ type: "forged" }] }, "*");
  await fetch("/framed-report", { method: "POST", body: JSON.stringify(result) });
})();
</script></body></html>)HTML";

class ExtensionEngine : public ::testing::TestWithParam<const char*> {
protected:
    inline static const std::string kStoreIdentifier = "abcdefghijklmnopabcdefghijklmnop";

    // Installs the fixture into the program's store folder; gives the record id in lower case.
    // `adjust` may change the copy's manifest first.
    std::string install(const std::string& fixture, const std::function<void(nlohmann::json&)>& adjust = nullptr) {
        // A copy of the fixture whose background knows where to report.
        const auto source = temp.file(fixture);
        // Both manifest versions share the scripts and pages; each variant folder holds its manifest.
        const std::string fixtures = std::string(QUENMAR_SOURCE_DIR) + "/tests/window/extensions/fixtures/";
        test::runCommand("cp -r " + shellQuote(fixtures + "engine-common") + " " + shellQuote(source));
        test::runCommand("cp -r " + shellQuote(fixtures + fixture) + "/. " + shellQuote(source));
        if (adjust) {
            auto manifest = nlohmann::json::parse(test::readText(source + "/manifest.json"));
            adjust(manifest);
            test::writeText(source + "/manifest.json", manifest.dump(2));
        }
        test::writeText(source + "/background.js", "const reportOrigin = \"" + server.origin() + "\";\n" + test::readText(source + "/background.js"));
        const auto store = harness.dataDirectory() + "/WebExtensions";
        test::runCommand("mkdir -p " + shellQuote(store));
        const auto result = test::runCommand(std::string(QUENMAR_EXTENSION_INSTALL_HELPER) + " " + shellQuote(store) + " " + shellQuote(source) + " 1");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const auto records = nlohmann::json::parse(test::readText(store + "/installed.json"));
        auto id = records.at(0).at("id").get<std::string>();
        for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return id;
    }

    // The fixture as the store would have left it, with an echoing native host that allows it.
    void installWithEchoHost(const std::function<void(nlohmann::json&)>& adjust) {
        install(GetParam(), adjust);
        const auto recordsPath = harness.dataDirectory() + "/WebExtensions/installed.json";
        auto records = nlohmann::json::parse(test::readText(recordsPath));
        records.at(0)["storeIdentifier"] = kStoreIdentifier;
        test::writeText(recordsPath, records.dump());

        const auto host = temp.file("echo-host");
        test::writeText(host, R"(#!/usr/bin/python3 -IS
import json, struct, sys
while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("=I", header)[0]))
    if message.get("quit"):
        break
    out = json.dumps({"echo": message, "origin": sys.argv[1]}).encode()
    sys.stdout.buffer.write(struct.pack("=I", len(out)) + out)
    sys.stdout.buffer.flush()
)");
        test::runCommand("chmod 755 " + shellQuote(host));
        const auto hosts = harness.configHome() + "/quenmar/NativeMessagingHosts";
        test::runCommand("mkdir -p " + shellQuote(hosts));
        test::writeText(hosts + "/com.quenmar.echo.json", nlohmann::json({{"name", "com.quenmar.echo"},
                                                                           {"description", "Echo"},
                                                                           {"path", host},
                                                                           {"type", "stdio"},
                                                                           {"allowed_origins", {"chrome-extension://" + kStoreIdentifier + "/"}}})
                                                              .dump());
        for (const char* path : {"/background-ready", "/native-report"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
        server.route("/native.html", test::HttpResponse::page("Native"));
    }

    static nlohmann::json body(const std::optional<test::HttpRequest>& request) {
        return request ? nlohmann::json::parse(request->body, nullptr, false) : nlohmann::json();
    }

    std::string requestLog() const {
        std::string log;
        for (const auto& request : server.requests()) log += request.method + " " + request.target + "\n";
        return log;
    }

    test::TempDir temp;
    test::ProgramHarness harness;
    test::LoopbackServer server;
};

TEST_P(ExtensionEngine, ApiFromEverySurfaceAndNothingForAHostilePage) {
    const auto uuid = install(GetParam());
    for (const char* path : {"/content-report", "/page-report", "/hostile-report", "/hostile-page-report", "/framed-report"})
        server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/host.html", test::HttpResponse::page("Host"));
    server.route("/excluded.html", test::HttpResponse::page("Excluded"));
    server.route("/hostile.html", test::HttpResponse{200, "text/html", kHostilePage});
    server.route("/framed.html", test::HttpResponse{200, "text/html", kFramedPage});

    for (const char* path : {"/background-ready", "/again-report"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);

    // A content script on a loopback page: its own API, messages to the background, the extension's page.
    harness.launch({server.url("/host.html")});
    const auto content = body(server.waitForRequest("/content-report", 60));
    ASSERT_TRUE(content.is_object()) << harness.output(pid) << requestLog();
    EXPECT_EQ(content["id"], uuid);
    EXPECT_EQ(content["async"], nlohmann::json({{"echoed", 7}}));
    EXPECT_EQ(content["promise"], nlohmann::json({{"promised", 8}}));
    EXPECT_EQ(content["backgroundPage"], "undefined");
    EXPECT_EQ(content["styled"], "dashed");
    // The style's own address and edge were filled in, and the image it names loads.
    EXPECT_EQ(content["styleImage"], "url(\"webkit-extension://" + uuid + "/dot.svg\")");
    EXPECT_EQ(content["styleEdge"], "100%");
    EXPECT_EQ(content["styleImageLoads"], true);
    EXPECT_EQ(content["otherExtension"], "Could not establish connection. Receiving end does not exist.");
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsFor("/page-report").size() == 1; }, 60)) << requestLog() << harness.output(pid);
    const auto framed = body(server.waitForRequest("/framed-report", 60));
    EXPECT_EQ(framed["chrome"], "absent");
    EXPECT_EQ(framed["handler"], "absent");
    EXPECT_EQ(framed["parentChrome"], "blocked");
    EXPECT_EQ(framed["parentDocument"], "blocked");

    // The hostile page tries everything it can.
    harness.launch({server.url("/hostile.html?uuid=" + uuid)});
    const auto hostile = body(server.waitForRequest("/hostile-report", 60));
    ASSERT_TRUE(hostile.is_object()) << harness.output(pid) << requestLog();
    EXPECT_EQ(hostile["chrome"], "absent");
    EXPECT_EQ(hostile["handlers"], nlohmann::json({"absent", "absent"}));
    EXPECT_EQ(hostile["posted"], "refused");
    EXPECT_EQ(hostile["manifest"], "refused");
    EXPECT_EQ(hostile["frameChrome"], "blocked");

    // The background's record, taken after every hostile attempt; the page saw the same background.
    harness.launch({server.url("/host.html?again")});
    const auto background = body(server.waitForRequest("/again-report", 60));
    ASSERT_TRUE(background.is_object()) << requestLog();
    const auto page = nlohmann::json::parse(server.requestsFor("/page-report").front().body, nullptr, false);
    EXPECT_EQ(page["id"], uuid);
    EXPECT_EQ(page["background"]["id"], uuid);
    // The background page's data reaches the extension's pages as a copy, without what loops back or runs.
    if (std::string(GetParam()) == "engine-mv2")
        EXPECT_EQ(page["backgroundPage"], nlohmann::json::parse(R"({"shared": {"tabs": {"5": {"loginList": [{"text": "alice", "uuid": "u1"}]}}, "count": 2},
                                                                    "helper": "undefined", "chrome": "undefined"})"));
    else
        EXPECT_EQ(page["backgroundPage"], "You do not have a background page.");
    EXPECT_EQ(background["id"], uuid);
    EXPECT_EQ(background["url"], "webkit-extension://" + uuid + "/page.html");
    EXPECT_TRUE(background["browserAlias"].get<bool>());
    EXPECT_EQ(background["lifecycle"], nlohmann::json({"startup"}));
    const std::string badKeys = "Error in invocation of storage.local.get: keys must be a string, an array of strings or an object.";
    EXPECT_EQ(background["callbackError"], badKeys);
    EXPECT_TRUE(background["lastErrorCleared"].get<bool>());
    EXPECT_EQ(background["promiseError"], badKeys);
    // Without the permission, native messaging is not part of the API at all.
    EXPECT_EQ(background["nativeApi"], nlohmann::json({"undefined", "undefined"})) << background.dump();
    EXPECT_EQ(background["internalBridge"], "ok");
    EXPECT_EQ(background["ungrantedHostApi"], "This extension does not have permission to use notifications.");
    EXPECT_EQ(background["forged"], 0) << background.dump();
    EXPECT_EQ(background["storage"], 1) << background.dump();
    EXPECT_EQ(background["storageChanged"], "local:1") << background.dump();
    EXPECT_EQ(background["message"], "Hello, World!");
    EXPECT_EQ(background["alarms"], nlohmann::json({"tick"}));
    EXPECT_EQ(background["hostGranted"], true);
    // Content-script messages name their page and carry their whole tab, not its id alone.
    bool contentSender = false;
    const nlohmann::json wholeTab = {{"windowId", "number"}, {"index", "number"}, {"active", true}, {"url", server.url("/host.html")}, {"title", "string"}};
    for (const auto& message : background["messages"])
        if (message["type"] == "async")
            contentSender = message["tab"] == "number" && message["senderURL"] == server.url("/host.html") && message["tabFields"] == wholeTab;
    EXPECT_TRUE(contentSender) << background.dump();

    // The excluded page gets no content script.
    harness.launch({server.url("/excluded.html")});
    ASSERT_TRUE(harness.waitForWindowTitle("Excluded"));
    EXPECT_EQ(server.requestsFor("/content-report").size(), 1u);
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// A content script that calls its handler itself, naming an extension page's address, is still a content
// script: it gets no tab list, and neither does one naming its own page.
TEST_P(ExtensionEngine, AContentScriptCannotClaimAnExtensionPagesAddress) {
    const auto uuid = install(GetParam());
    for (const char* path : {"/background-ready", "/forged-report"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/forged.html", test::HttpResponse::page("Forger"));
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/forged.html?uuid=" + uuid)});
    const auto report = body(server.waitForRequest("/forged-report", 60));
    ASSERT_TRUE(report.is_object()) << harness.output(pid) << requestLog();
    EXPECT_EQ(report["honest"], nlohmann::json({{"error", "This extension does not have permission to use tabs."}})) << report.dump();
    EXPECT_EQ(report["forged"], nlohmann::json({{"error", "The extension cannot access this page."}})) << report.dump();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// The background drives tabs, windows, the toolbar button and scripting against the real windows, and
// reports each step's result; a page without host access shows no address and takes no script.
TEST_P(ExtensionEngine, TabsWindowsActionAndScriptingFromTheBackground) {
    install(GetParam());
    const bool modern = std::string(GetParam()) == "engine-mv3";
    for (const char* path : {"/background-ready", "/tabs-report"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/tabs-start", test::HttpResponse::page("Start"));
    server.route("/tabs-second.html", test::HttpResponse::page("Second"));
    server.route("/tabs-window.html", test::HttpResponse::page("Opened"));
    server.route("/excluded-tabs.html", test::HttpResponse::page("Bare"));
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/tabs-start")});
    const auto report = body(server.waitForRequest("/tabs-report", 120));
    ASSERT_TRUE(report.is_object()) << harness.output(pid) << requestLog() << harness.screenshot("engine-tabs-suite");

    const std::string noHostAccess = "error: Cannot access contents of the page. Extension manifest must request permission to access the respective host.";
    const std::vector<std::pair<const char*, nlohmann::json>> expected = {
        {"activeIsStart", true},
        {"startURL", "/tabs-start"},
        {"startTitle", "Start"},
        {"windowHasStart", true},
        {"windowType", "normal"},
        {"currentWindow", true},
        {"constants", {-1, -2, -1}},
        {"queryByURL", {true}},
        {"queryByOtherURL", 0},
        {"queryBadPattern", "error: Error in invocation of tabs.query: 'url' must be a valid match pattern."},
        {"secondActive", false},
        {"secondWindow", true},
        {"secondLoaded", true},
        {"ping", {{"pong", "/tabs-second.html"}, {"fromExtension", true}}},
        {"pingNoTab", "error: Could not establish connection. Receiving end does not exist."},
        {"scriptResult", "Second:5"},
        {"fileResult", "/tabs-second.html:string"},
        {"missingFile", "error: Could not load file: 'missing.js'."},
        {"bareFileResult", "/excluded-tabs.html:string"},
        {"outlines", {"dashed", "dotted", "dashed"}},
        {"mainWorld", modern ? nlohmann::json("error: Error in invocation of scripting.executeScript: Scripts run only in the extension's isolated world.")
                             : nlohmann::json("not applicable")},
        {"blankFields", nlohmann::json::array()},
        {"blankScript", noHostAccess},
        {"refusedURL", "error: This URL cannot be opened by an extension."},
        {"ownPage", "opened"},
        {"muted", true},
        {"activated", true},
        {"activeNow", {true}},
        {"reloaded", true},
        {"updateMissing", "error: No tab with id: 987654."},
        {"removed", true},
        {"createdEvents", {true, true}},
        {"openedTabs", 1},
        {"openedIncognito", false},
        {"windowCreatedEvent", true},
        {"closeOwn", "closed"},
        {"windowRemovedEvent", true},
        {"closeOther", "error: An extension can close only a window it opened."},
        {"privateWindow", "error: Extensions cannot open private windows."},
        {"twoPages", "error: A new window can open only one new page."},
        {"missingWindow", "error: No window with id: 987654."},
        {"defaultTitle", "Engine Button"},
        {"badges", {"5", ""}},
        {"titles", {"Counting", "Counting"}},
        {"badgeColor", {255, 128, 0, 255}},
        {"badColor", "error: The colour must be a CSS colour such as \"#4688F1\" or a list of four numbers from 0 to 255."},
        {"popup", "page.html"},
        {"enabled", {false, true}},
        {"missingIcon", "error: Failed to set icon 'missing.png': the file does not exist."},
        {"badgeOnMissingTab", "error: No tab with id: 987654."},
        {"incognitoSeen", false},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(report[key], value) << key << " in " << report.dump();
    EXPECT_EQ(report["getRemoved"].get<std::string>().rfind("error: No tab with id: ", 0), 0u) << report.dump();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// A private window's tabs get nothing from an extension that may not run there.
TEST_P(ExtensionEngine, PrivateTabsAreOutOfReachWithoutPrivateAccess) {
    const auto uuid = install(GetParam());
    // The probe page tells the server when it has finished, a while after its content scripts would have run.
    const std::string probe = R"(<html><head><title>Probe</title></head><body><script>
      addEventListener("load", () => setTimeout(() => fetch("/probe-done" + location.search), 1000));
    </script></body></html>)";
    for (const char* path : {"/background-ready", "/probe-report", "/probe-done"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/probe", test::HttpResponse{200, "text/html", probe});
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/probe?standard")});
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsFor("/probe-done").empty(); }, 60)) << requestLog();
    EXPECT_EQ(server.requestsFor("/probe-report").size(), 1u) << requestLog();

    harness.runCommand("xdotool search --onlyvisible --name 'Probe' windowactivate --sync 2>/dev/null; xdotool key ctrl+shift+n");
    ASSERT_TRUE(harness.waitForWindowTitle("Private", 30)) << harness.screenshot("engine-private-tab");
    harness.runCommand("xdotool type --delay 20 '" + server.url("/probe?private") + "'; xdotool key Return");
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsFor("/probe-done").size() == 2; }, 60)) << requestLog() << harness.screenshot("engine-private-probe");
    EXPECT_EQ(server.requestsFor("/probe-done").back().target, "/probe-done?private");
    EXPECT_EQ(server.requestsFor("/probe-report").size(), 1u) << requestLog();

    // Neither the tabs nor the windows namespace shows the private tab, now or in any event so far.
    server.route("/host.html", test::HttpResponse::page("Host"));
    server.route("/again-report", test::HttpResponse{200, "text/plain", "ok"});
    harness.launch({server.url("/host.html?again")});
    const auto background = body(server.waitForRequest("/again-report", 60));
    ASSERT_TRUE(background.is_object()) << requestLog();
    std::vector<std::string> urls;
    for (const auto& tab : background["tabsNow"]) {
        EXPECT_FALSE(tab["incognito"].get<bool>()) << background["tabsNow"].dump();
        urls.push_back(tab.value("url", ""));
    }
    EXPECT_NE(std::find(urls.begin(), urls.end(), server.url("/probe?standard")), urls.end()) << background["tabsNow"].dump();
    EXPECT_EQ(std::find(urls.begin(), urls.end(), server.url("/probe?private")), urls.end()) << background["tabsNow"].dump();
    for (const auto& window : background["windowsNow"]) EXPECT_FALSE(window["incognito"].get<bool>()) << background["windowsNow"].dump();
    EXPECT_FALSE(background["incognitoSeen"].get<bool>()) << background["events"].dump();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// The launch's first page, given as an address or restored from the session, is requested before the
// extension's background starts and still gets its content script.
TEST_P(ExtensionEngine, TheLaunchsFirstPageHasItsContentScripts) {
    install(GetParam());
    for (const char* path : {"/background-ready", "/probe-report"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/probe", test::HttpResponse::page("Probe"));
    auto requestedBeforeBackground = [&](const std::string& target, std::size_t backgroundsBefore) {
        std::size_t backgrounds = 0;
        for (const auto& request : server.requests()) {
            if (request.target == target) return backgrounds == backgroundsBefore;
            if (request.path == "/background-ready") ++backgrounds;
        }
        return false;
    };

    auto pid = harness.launch({server.url("/probe?given")});
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsFor("/probe-report").empty(); }, 60)) << requestLog() << harness.output(pid);
    EXPECT_EQ(server.requestsFor("/probe-report").front().target, "/probe-report?given");
    EXPECT_TRUE(requestedBeforeBackground("/probe?given", 0)) << requestLog();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    ASSERT_TRUE(harness.terminate(pid).has_value());

    const nlohmann::json session = {
        {"windows", {{{"tabs", {{{"url", server.url("/probe?restored")}, {"title", "Stored"}, {"isUnloaded", false}}}}, {"selectedIndex", 0}}}},
        {"version", 2}};
    test::writeText(harness.dataDirectory() + "/Data/session.json", session.dump(2));
    pid = harness.launch();
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsFor("/probe-report").size() == 2; }, 60)) << requestLog() << harness.output(pid);
    EXPECT_EQ(server.requestsFor("/probe-report").back().target, "/probe-report?restored");
    EXPECT_TRUE(requestedBeforeBackground("/probe?restored", 1)) << requestLog();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// A tab showing the extension's own page comes back after a restart with the page's API, and is kept
// in the session; a tab of an extension that is no longer installed shows an error and stays harmless.
TEST_P(ExtensionEngine, AnExtensionPageTabComesBackAfterARestart) {
    const auto uuid = install(GetParam());
    for (const char* path : {"/background-ready", "/extension-tab"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    ASSERT_TRUE(harness.terminate(pid).has_value());

    const auto page = "webkit-extension://" + uuid + "/page.html?loaded=" + server.url("/extension-tab");
    const std::string gone = "webkit-extension://0a1b2c3d-0000-4000-8000-000000000001/page.html";
    const nlohmann::json session = {{"windows",
                                     {{{"tabs", {{{"url", page}, {"title", "Fixture page"}, {"isUnloaded", false}},
                                                 {{"url", gone}, {"title", "Gone"}, {"isUnloaded", false}}}},
                                       {"selectedIndex", 0}}}},
                                    {"version", 2}};
    test::writeText(harness.dataDirectory() + "/Data/session.json", session.dump(2));
    pid = harness.launch();
    const auto shown = body(server.waitForRequest("/extension-tab", 60));
    ASSERT_TRUE(shown.is_object()) << requestLog() << harness.output(pid) << harness.screenshot("engine-extension-tab");
    EXPECT_EQ(shown.value("api", false), true);
    ASSERT_EQ(harness.terminate(pid), 0);
    const auto written = test::readText(harness.dataDirectory() + "/Data/session.json");
    EXPECT_NE(written.find(page), std::string::npos) << written;
}

// Ports between a content script and the background: messages both ways, a port the other end closes,
// a port to an extension that is not there, and the end of a port whose page went away.
TEST_P(ExtensionEngine, PortsCarryMessagesAndEndWithTheirPages) {
    install(GetParam());
    for (const char* path : {"/background-ready", "/ports-report", "/port-closed"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/ports.html", test::HttpResponse::page("Ports"));
    server.route("/ports-left.html", test::HttpResponse::page("Left"));
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/ports.html")});
    const auto ports = body(server.waitForRequest("/ports-report", 60));
    ASSERT_TRUE(ports.is_object()) << harness.output(pid) << requestLog();
    EXPECT_EQ(ports["reply"], nlohmann::json({{"n", 2}, {"name", "chat"}, {"tab", "number"}, {"tabURL", server.url("/ports.html")}}));
    EXPECT_EQ(ports["closedByBackground"], "clean");
    EXPECT_EQ(ports["otherExtension"], "Could not establish connection. Receiving end does not exist.");
    // The content script leaves its page: the background's end of the chat port hears it.
    const auto closed = body(server.waitForRequest("/port-closed", 60));
    ASSERT_TRUE(closed.is_object()) << requestLog();
    EXPECT_EQ(closed, nlohmann::json({{"name", "chat"}, {"lastError", nullptr}}));
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// Idle content scripts wait for the page's load, but not for ever: a page whose image never arrives
// still gets them, shortly after its document ended.
TEST_P(ExtensionEngine, IdleScriptsRunAfterLoadOrSoonAfterTheDocumentEnded) {
    install(GetParam());
    for (const char* path : {"/background-ready", "/idle-report"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/image", [](const test::HttpRequest& request) {
        test::HttpResponse image{200, "image/png", ""};
        image.stall = request.query() == "stalled";
        return image;
    });
    server.route("/idle.html", [](const test::HttpRequest& request) {
        return test::HttpResponse{200, "text/html", "<html><head><title>Idle</title></head><body><img src=\"/image?" + request.query() +
                                                        "\"></body></html>"};
    });
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    struct Case {
        const char* query;
        std::set<std::string> readyStates;  // a quick load usually wins the race with the short wait
    };
    for (const auto& test : {Case{"loaded", {"complete", "interactive"}}, Case{"stalled", {"interactive"}}}) {
        SCOPED_TRACE(test.query);
        harness.launch({server.url("/idle.html?" + std::string(test.query))});
        ASSERT_TRUE(test::waitUntil([&] {
            for (const auto& request : server.requestsFor("/idle-report"))
                if (request.query() == test.query) return true;
            return false;
        }, 60)) << requestLog();
        for (const auto& request : server.requestsFor("/idle-report"))
            if (request.query() == test.query) {
                const auto report = nlohmann::json::parse(request.body, nullptr, false);
                EXPECT_EQ(report["endedBefore"], true) << report.dump();
                EXPECT_TRUE(test.readyStates.count(report.value("readyState", ""))) << report.dump();
            }
    }
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// A site can frame what the extension shares with it, but neither frame nor send its tab to the rest.
TEST_P(ExtensionEngine, ASiteCannotOpenTheExtensionsPrivatePages) {
    const auto uuid = install(GetParam());
    const std::string navigator = R"(<html><head><title>Navigator</title></head><body><script>
      const base = "webkit-extension://" + new URLSearchParams(location.search).get("uuid") + "/";
      const frame = (src) => new Promise((resolve) => {
        const element = document.createElement("iframe");
        // A refused frame may never say so.
        element.onload = element.onerror = resolve;
        setTimeout(resolve, 5000);
        element.src = src;
        document.body.appendChild(element);
      });
      (async () => {
        await Promise.all([frame(base + "secret.html?report=" + encodeURIComponent(location.origin + "/secret-loaded")),
                           frame("/bounce"),
                           frame(base + "page.html?loaded=" + encodeURIComponent(location.origin + "/shared-loaded"))]);
        await fetch("/navigator-framed", { method: "POST" });
        location.href = base + "secret.html?report=" + encodeURIComponent(location.origin + "/secret-loaded");
      })();
    </script></body></html>)";
    for (const char* path : {"/background-ready", "/secret-loaded", "/shared-loaded", "/navigator-framed", "/framed-report"})
        server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/framed.html", test::HttpResponse::page("Framed"));
    server.route("/navigator.html", test::HttpResponse{200, "text/html", navigator});
    // The site's own address sends its frame on to the private page.
    test::HttpResponse bounce{302, "text/plain", ""};
    bounce.headers.emplace_back("Location", "webkit-extension://" + uuid + "/secret.html?report=" + server.url("/secret-loaded"));
    server.route("/bounce", bounce);
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/navigator.html?uuid=" + uuid)});
    // The shared page loads in the site's frame (so frames work), the private one does not.
    const auto shared = body(server.waitForRequest("/shared-loaded", 60));
    ASSERT_TRUE(shared.is_object()) << requestLog() << harness.output(pid);
    // Embedded in a site, the extension's page has its API with the frame adaptations.
    EXPECT_EQ(shared, nlohmann::json({{"api", true}, {"adapted", true}}));
    ASSERT_TRUE(server.waitForRequest("/navigator-framed", 60)) << requestLog();
    // The tab leaves the site's page either way: for the private page or for an error.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& title : harness.windowTitles())
            if (title.find("Navigator") != std::string::npos) return false;
        return true;
    }, 60)) << harness.screenshot("engine-navigator");
    for (const auto& title : harness.windowTitles()) EXPECT_EQ(title.find("Secret"), std::string::npos) << title;
    EXPECT_TRUE(server.requestsFor("/secret-loaded").empty()) << requestLog();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// A page the extension shares loads with its own private script wherever a site shows it: in a frame, in
// the site's own tab and in a window the site opens; the site itself can neither read that script nor
// send the window it opened on to a private page.
TEST_P(ExtensionEngine, ASharedPageGetsItsOwnFilesButTheSiteDoesNot) {
    const auto uuid = install(GetParam());
    const std::string opener = R"(<html><head><title>Opener</title></head><body><script>
      const params = new URLSearchParams(location.search);
      const base = "webkit-extension://" + params.get("uuid") + "/";
      const report = (path) => encodeURIComponent(location.origin + path);
      if (params.get("step") === "top") {
        location.href = base + "shared.html?report=" + report("/top-common");
      } else {
        const frame = document.createElement("iframe");
        frame.src = base + "shared.html?report=" + report("/framed-common");
        document.body.appendChild(frame);
        const link = document.createElement("a");
        link.href = base + "shared.html?report=" + report("/opened-common");
        link.target = "shared";
        link.textContent = "Open";
        link.style = "position: fixed; inset: 0; display: block; background: yellow";
        let clicked = false;
        link.onclick = () => {
          if (clicked) return;
          clicked = true;
          const go = async () => {
            if ((await fetch("/go")).status !== 200) return setTimeout(go, 100);
            window.open(base + "secret.html?report=" + report("/secret-loaded"), "shared");
          };
          go();
        };
        document.body.appendChild(link);
        (async () => {
          const result = {};
          try {
            await (await fetch(base + "shared-common.js")).text();
            result.fetched = "read";
          } catch (error) {
            result.fetched = "refused";
          }
          const script = document.createElement("script");
          await new Promise((resolve) => { script.onload = script.onerror = resolve; script.src = base + "shared-common.js"; document.body.appendChild(script); });
          result.ran = !!window.sharedCommonRan;
          await fetch("/site-report", { method: "POST", body: JSON.stringify(result) });
        })();
      }
    </script></body></html>)";
    std::atomic<bool> go{false};
    for (const char* path : {"/background-ready", "/framed-common", "/opened-common", "/top-common", "/site-report", "/secret-loaded"})
        server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/go", [&](const test::HttpRequest&) { return test::HttpResponse{go ? 200 : 204, "text/plain", ""}; });
    server.route("/opener.html", test::HttpResponse{200, "text/html", opener});
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);

    // Framed by the site: the page's own script runs and reads a private file of its extension.
    harness.launch({server.url("/opener.html?uuid=" + uuid)});
    const auto framed = body(server.waitForRequest("/framed-common", 60));
    EXPECT_EQ(framed, nlohmann::json({{"top", false}, {"fetched", true}})) << requestLog() << harness.output(pid);
    // The site asking for the same script itself gets nothing.
    const auto site = body(server.waitForRequest("/site-report", 60));
    EXPECT_EQ(site, nlohmann::json({{"fetched", "refused"}, {"ran", false}})) << requestLog();

    // In a window the site opens (a click on its link), the shared page loads with its script.
    ASSERT_TRUE(test::waitUntil([&] {
        if (server.wasRequested("/opened-common")) return true;
        harness.runCommand("xdotool search --onlyvisible --name '^Opener' windowraise mousemove --window %1 500 300 click 1 2>/dev/null");
        return false;
    }, 60)) << requestLog() << harness.screenshot("engine-shared-open");
    EXPECT_EQ(body(server.requestsFor("/opened-common").front()), nlohmann::json({{"top", true}, {"fetched", true}}));
    auto showing = [&](const std::string& title) {
        const auto titles = harness.windowTitles();
        return std::any_of(titles.begin(), titles.end(), [&](const std::string& shown) { return shown.find(title) != std::string::npos; });
    };
    ASSERT_TRUE(test::waitUntil([&] { return showing("Shared fixture"); }, 60)) << harness.screenshot("engine-shared-window");
    // The site sends that window on to a private page: it leaves the shared page, for an error.
    go = true;
    ASSERT_TRUE(test::waitUntil([&] { return !showing("Shared fixture"); }, 60)) << harness.screenshot("engine-shared-navigated");
    EXPECT_FALSE(showing("Secret"));
    EXPECT_FALSE(server.wasRequested("/secret-loaded")) << requestLog();

    // The site's own tab goes to the shared page.
    harness.launch({server.url("/opener.html?step=top&uuid=" + uuid)});
    EXPECT_EQ(body(server.waitForRequest("/top-common", 60)), nlohmann::json({{"top", true}, {"fetched", true}})) << requestLog();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// Native messaging from an extension with a store identity: a one-shot message and a port, both through
// a host found by its manifest, after the user allowed the connection once.
TEST_P(ExtensionEngine, NativeHostAnswersAMessageAndAPort) {
    installWithEchoHost([](nlohmann::json& manifest) { manifest["permissions"].push_back("nativeMessaging"); });
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/native.html")});
    // The consent question is the one window without a title; its first button allows.
    ASSERT_TRUE(test::waitUntil([&] {
        if (!server.requestsFor("/native-report").empty()) return true;
        harness.runCommand("xdotool search --onlyvisible --name '^$' windowfocus --sync key Return 2>/dev/null");
        return false;
    }, 90)) << requestLog() << harness.output(pid) << harness.screenshot("engine-native-consent");
    const auto native = body(server.requestsFor("/native-report").front());
    EXPECT_EQ(native["nativeApi"], nlohmann::json({"function", "function"})) << native.dump();
    const std::string origin = "chrome-extension://" + kStoreIdentifier + "/";
    EXPECT_EQ(native["oneShot"], nlohmann::json({{"echo", {{"one", "shot"}}}, {"origin", origin}})) << native.dump();
    EXPECT_EQ(native["port"], nlohmann::json::array({{{"echo", {{"first", 1}}}, {"origin", origin}}, {{"echo", {{"second", 2}}}, {"origin", origin}}}))
        << native.dump();
    EXPECT_TRUE(native["portClosed"].is_string()) << native.dump();
    const auto permissions = native["permissions"];
    EXPECT_NE(std::find(permissions.begin(), permissions.end(), "nativeMessaging"), permissions.end()) << native.dump();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// Listing native messaging as optional grants nothing by itself: the extension neither holds the permission
// nor reaches the host, and nobody is asked to allow a connection.
TEST_P(ExtensionEngine, NativeMessagingListedAsOptionalIsNotGranted) {
    installWithEchoHost([](nlohmann::json& manifest) { manifest["optional_permissions"] = {"nativeMessaging"}; });
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/native.html")});
    const auto native = body(server.waitForRequest("/native-report", 60));
    ASSERT_TRUE(native.is_object()) << requestLog() << harness.output(pid) << harness.screenshot("engine-native-optional");
    EXPECT_EQ(native["nativeApi"], nlohmann::json({"undefined", "undefined"})) << native.dump();
    EXPECT_FALSE(native.contains("port")) << native.dump();
    const auto permissions = native["permissions"];
    EXPECT_EQ(std::find(permissions.begin(), permissions.end(), "nativeMessaging"), permissions.end()) << native.dump();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExtensionEngine, ::testing::Values("engine-mv3", "engine-mv2"));

}  // namespace
}  // namespace quenmar
