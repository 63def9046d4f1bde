// Host access of small extensions in the real program: what the person allows for one hour reaches the
// extension's scripts, content scripts and cross-origin reads at once, and its scripts lose it the moment
// the extension gives it back; the background reads from hosts it holds without their CORS headers, and
// from no others.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "support/Wait.h"
#include "window/extensions/support/ProgramExtensionTest.h"

namespace quenmar {
namespace {

// Shared by the backgrounds: the report helper and reads that say what became of them.
const char* kProbe = R"JS(
const report = (path, value) => fetch(ORIGIN + path, { method: "POST", body: JSON.stringify(value) }).catch(() => {});
async function read(url) {
  try {
    const response = await fetch(url);
    return { status: response.status, body: await response.text() };
  } catch (error) {
    return { error: String(error.message || error) };
  }
}
)JS";

class ExtensionHostAccess : public test::ProgramExtensionTest {
protected:
    void SetUp() override {
        server.route("/data", test::HttpResponse{200, "text/plain", "secret data"});
        for (const char* path : {"/background-ready", "/grant-report", "/fetch-report", "/content-report"})
            server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    }

    // The manifest and a background that knows the server and the probe, with any other files.
    void install(const nlohmann::json& manifest, const std::string& background, std::map<std::string, std::string> others = {}) {
        others["manifest.json"] = manifest.dump(2);
        others["background.js"] = "const ORIGIN = \"" + server.origin() + "\";\n" + kProbe + background;
        ProgramExtensionTest::install(others);
    }
    std::string requestLog() const {
        std::string log;
        for (const auto& request : server.requests()) log += request.method + " " + request.target + "\n";
        return log;
    }
};

TEST_F(ExtensionHostAccess, AGrantForOneHourReachesScriptsAndReadsAtOnce) {
    const nlohmann::json manifest = {
        {"manifest_version", 3},
        {"name", "Grant Probe"},
        {"version", "1.0"},
        {"background", {{"service_worker", "background.js"}}},
        {"permissions", {"scripting", "tabs"}},
        {"optional_host_permissions", {"http://127.0.0.1/*", "http://localhost/*"}},
        {"content_scripts", {{{"matches", {"http://127.0.0.1/*"}}, {"js", {"content.js"}}, {"run_at", "document_end"}}}},
    };
    install(manifest, R"JS(
const hosts = { origins: ["http://127.0.0.1/*", "http://localhost/*"] };
// The same server under a name the extension never held before the grant.
const elsewhere = ORIGIN.replace("127.0.0.1", "localhost") + "/data";
async function inject(tabId) {
  try {
    const [frame] = await chrome.scripting.executeScript({ target: { tabId }, func: () => document.title });
    return { title: frame.result };
  } catch (error) {
    return { error: error.message };
  }
}
function reloaded(tabId) {
  return new Promise((resolve) => {
    const listener = (id, info) => {
      if (id !== tabId || info.status !== "complete") return;
      chrome.tabs.onUpdated.removeListener(listener);
      resolve();
    };
    chrome.tabs.onUpdated.addListener(listener);
    chrome.tabs.reload(tabId);
  });
}
const removals = [];
chrome.permissions.onRemoved.addListener((removed) => removals.push(removed));
// A reload made before a content script has reported could cut its report off, so the steps wait for it.
let started = false;
let nextReport = null;
const reportArrives = () => new Promise((resolve) => { nextReport = resolve; });
chrome.runtime.onMessage.addListener((message, sender) => {
  if (message !== "reported" || !sender.tab) return;
  if (nextReport) nextReport();
  nextReport = null;
  if (!started) run(sender.tab.id);
});
async function run(tabId) {
  started = true;
  // Its content script's host came with the install; the extension gives it back first.
  const result = { givenBack: await chrome.permissions.remove(hosts) };
  await reloaded(tabId);
  result.before = await inject(tabId);
  result.readBefore = await read(elsewhere + "?before");
  result.granted = await chrome.permissions.request(hosts);
  result.contains = await chrome.permissions.contains(hosts);
  result.during = await inject(tabId);
  result.readDuring = await read(elsewhere + "?during");
  const reportedDuring = reportArrives();
  await reloaded(tabId);
  await reportedDuring;
  result.removed = await chrome.permissions.remove(hosts);
  result.after = await inject(tabId);
  await reloaded(tabId);
  result.removals = removals;
  report("/grant-report", result);
}
report("/background-ready", true);
)JS",
            {{"content.js", "fetch(\"/content-report\", { method: \"POST\", body: JSON.stringify(location.search) })\n"
              "  .then(() => chrome.runtime.sendMessage(\"reported\"));\n"}});
    server.route("/target.html", test::HttpResponse::page("Target"));
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/target.html")});

    // The question is the one window without a title; its first button, "Allow for One Hour", is the default.
    ASSERT_TRUE(test::waitUntil([&] {
        if (server.wasRequested("/grant-report")) return true;
        if (server.wasRequested("/data")) harness.runCommand("xdotool search --onlyvisible --name '^$' windowfocus --sync key Return 2>/dev/null");
        return false;
    }, 120)) << requestLog() << harness.output(pid) << harness.screenshot("host-access-grant");
    const auto result = body(server.requestsFor("/grant-report").front());
    const std::string refused = "Cannot access contents of the page. Extension manifest must request permission to access the respective host.";
    EXPECT_EQ(result["givenBack"], true) << result.dump();
    EXPECT_EQ(result["before"], nlohmann::json({{"error", refused}})) << result.dump();
    EXPECT_TRUE(result["readBefore"].contains("error")) << result.dump();
    EXPECT_EQ(result["granted"], true) << result.dump();
    EXPECT_EQ(result["contains"], true) << result.dump();
    EXPECT_EQ(result["during"], nlohmann::json({{"title", "Target"}})) << result.dump();
    EXPECT_EQ(result["readDuring"], nlohmann::json({{"status", 200}, {"body", "secret data"}})) << result.dump();
    EXPECT_EQ(result["removed"], true) << result.dump();
    EXPECT_EQ(result["after"], nlohmann::json({{"error", refused}})) << result.dump();
    // Both reads reached the server: the refusal was the browser's.
    EXPECT_EQ(server.requestsFor("/data").size(), 2u) << requestLog();
    // The content script ran on the first load (its host came with the install) and on the one made while
    // the grant held, on none of the others.
    EXPECT_EQ(server.requestsFor("/target.html").size(), 4u) << requestLog();
    EXPECT_EQ(server.requestsFor("/content-report").size(), 2u) << requestLog();
    const nlohmann::json givenBack = {{"permissions", nlohmann::json::array()}, {"origins", {"http://127.0.0.1/*"}}};
    const nlohmann::json removed = {{"permissions", nlohmann::json::array()}, {"origins", {"http://127.0.0.1/*", "http://localhost/*"}}};
    EXPECT_EQ(result["removals"], nlohmann::json::array({givenBack, removed})) << result.dump();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

TEST_F(ExtensionHostAccess, TheBackgroundReadsAcrossOriginsOnlyFromHostsItHolds) {
    const nlohmann::json manifest = {
        {"manifest_version", 3},
        {"name", "Fetch Probe"},
        {"version", "1.0"},
        {"background", {{"service_worker", "background.js"}}},
        {"host_permissions", {"http://127.0.0.1/*"}},
    };
    const auto elsewhere = "http://localhost:" + std::to_string(server.port()) + "/data?elsewhere";
    install(manifest, "(async () => report(\"/fetch-report\", { held: await read(ORIGIN + \"/data?held\"), elsewhere: await read(\"" + elsewhere +
                          "\") }))();\n");
    const auto pid = harness.launch();
    const auto result = body(server.waitForRequest("/fetch-report", 60));
    ASSERT_TRUE(result.is_object()) << requestLog() << harness.output(pid);
    EXPECT_EQ(result["held"], nlohmann::json({{"status", 200}, {"body", "secret data"}})) << result.dump();
    EXPECT_TRUE(result["elsewhere"].contains("error")) << result.dump();
    // The other host answered; its answer stayed out of the extension's reach.
    EXPECT_EQ(server.requestsFor("/data").size(), 2u) << requestLog();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

}  // namespace
}  // namespace quenmar
