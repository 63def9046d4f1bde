// Private tabs' cookie stores in the real program: an extension allowed in private tabs finds the private
// tab's session as a store of its own, sets and reads a cookie there that the standard store never has
// and the private page then sends, and sees the store go with the tab; an extension without private
// access is never shown the store nor its changes, and is refused it by id.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/BrowserExtensions.h"
#include "extensions/ExtensionRecord.h"
#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using nlohmann::json;
using test::shellQuote;

// Installs two extensions with the same permissions, gives one of them private access, and drives
// the program by keyboard while both report over HTTP. The allowed extension finds the private
// store and reports its id; the test passes that id to the other through /store-id, so that its
// attempts name a store that really exists. Installing, then changing the saved record, then
// launching is the needed order. Each background script starts with the shared reporting code,
// whose list of cookie changes shows what each extension was told.
class ExtensionPrivateCookieStores : public ::testing::Test {
protected:
    std::string store() const { return harness.dataDirectory() + "/WebExtensions"; }

    void install(const std::string& name, const std::string& background) {
        const auto source = temp.file(name);
        test::runCommand("mkdir -p " + shellQuote(source) + " " + shellQuote(store()));
        const json manifest = {{"manifest_version", 2},
                               {"name", name},
                               {"version", "1.0"},
                               {"background", {{"scripts", {"background.js"}}}},
                               {"permissions", {"cookies", "tabs", "http://127.0.0.1/*"}}};
        test::writeText(source + "/manifest.json", manifest.dump(2));
        // The parts build on each other: kReporting uses origin, and the background code uses
        // report, changes and later from kReporting. They are const declarations, so using one
        // before its line has run would throw.
        test::writeText(source + "/background.js", std::string("const origin = ") + json(server.origin()).dump() + ";\n" + kReporting + background);
        const auto result = test::runCommand(std::string(QUENMAR_EXTENSION_INSTALL_HELPER) + " " + shellQuote(store()) + " " + shellQuote(source) + " 1");
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    // What the switch "Allow in Private Tabs" in Settings saves.
    void allowInPrivateTabs(const std::string& name) {
        // Rewrites the saved records directly, so the extension must already be installed. The
        // test calls this before the launch, so that the program starts with the changed setting.
        const auto path = store() + "/" + BrowserExtensions::kInstalledFileName;
        auto records = decodeExtensionRecords(test::readText(path));
        ASSERT_TRUE(records.ok());
        bool found = false;
        for (auto& record : *records)
            if (record.name == name) {
                record.allowsPrivateTabs = true;
                found = true;
            }
        // Without this check a misspelt name would leave the file's meaning unchanged and the test
        // would fail much later, waiting for a report.
        ASSERT_TRUE(found) << name;
        test::writeText(path, encodeExtensionRecords(*records));
    }
    // Gives null when no request came and a discarded value when the body is no JSON, without
    // throwing, so callers check is_object() before they read fields.
    static json body(const std::optional<test::HttpRequest>& request) {
        return request ? json::parse(request->body, nullptr, false) : json();
    }

    // Each change is kept as a sign, the cookie's name and the store's id, so setting "hidden" in
    // store X reads "+hidden X". The listener is added at the start of the script, ahead of the
    // extension's own calls.
    static constexpr const char* kReporting = R"JS(
const report = (path, value) => fetch(origin + path, { method: "POST", body: JSON.stringify(value) });
const changes = [];
chrome.cookies.onChanged.addListener((info) => changes.push((info.removed ? "-" : "+") + info.cookie.name + " " + info.cookie.storeId));
const later = (work) => setTimeout(work, 100);
)JS";

    test::TempDir temp;
    test::ProgramHarness harness;
    test::LoopbackServer server;
};

// Waits for the private store, works in it, then waits for it to go.
const char* kAllowed = R"JS(
const url = origin + "/";
const whenPrivate = async () => {
  const stores = await chrome.cookies.getAllCookieStores();
  const store = stores.find((each) => each.id !== "0");
  if (!store) return later(whenPrivate);
  const result = { stores, id: store.id };
  result.tab = await chrome.tabs.get(store.tabIds[0]);
  result.set = await chrome.cookies.set({ url, name: "hidden", value: "away", storeId: store.id });
  result.got = await chrome.cookies.get({ url, name: "hidden", storeId: store.id });
  result.all = await chrome.cookies.getAll({ storeId: store.id });
  result.standard = (await chrome.cookies.get({ url, name: "hidden" })) || "none";
  for (let tries = 0; changes.length < 1 && tries < 600; tries++) await new Promise((done) => setTimeout(done, 50));
  result.changes = changes;
  report("/allowed-report", result);
  const whenGone = async () => {
    const left = await chrome.cookies.getAllCookieStores();
    if (left.some((each) => each.id === store.id)) return later(whenGone);
    report("/allowed-gone", left);
  };
  whenGone();
};
report("/ready-allowed", {});
whenPrivate();
)JS";

// Told the private store's id by the test, tries it.
const char* kRefused = R"JS(
const url = origin + "/";
const whenTold = async () => {
  const id = await (await fetch(origin + "/store-id")).text();
  if (!id) return later(whenTold);
  const result = { stores: await chrome.cookies.getAllCookieStores() };
  const attempt = async (name, work) => { try { await work(); result[name] = "allowed"; } catch (error) { result[name] = error.message; } };
  await attempt("get", () => chrome.cookies.get({ url, name: "hidden", storeId: id }));
  await attempt("set", () => chrome.cookies.set({ url, name: "planted", value: "no", storeId: id }));
  await attempt("getAll", () => chrome.cookies.getAll({ storeId: id }));
  result.changes = changes;
  report("/refused-report", result);
};
report("/ready-refused", {});
whenTold();
)JS";

TEST_F(ExtensionPrivateCookieStores, APrivateTabsStoreIsShownOnlyWithPrivateAccessAndGoesWithTheTab) {
    install("Private Cookies", kAllowed);
    install("Standard Cookies", kRefused);
    allowInPrivateTabs("Private Cookies");
    for (const char* path : {"/ready-allowed", "/ready-refused", "/allowed-report", "/allowed-gone", "/refused-report"})
        server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    for (const auto& [path, title] : std::map<std::string, std::string>{{"/start.html", "Start"}, {"/secret.html", "Secret"}, {"/again.html", "Again"}})
        server.route(path, test::HttpResponse::page(title));
    // Guards storeId, which the test writes while the route's handler may be reading it for a
    // request.
    std::mutex storeIdLock;
    std::string storeId;
    // Until the test has stored an id the answer has no text, which the script takes as "not yet"
    // and asks again after 100 ms.
    server.route("/store-id", [&](const test::HttpRequest&) {
        std::lock_guard<std::mutex> hold(storeIdLock);
        return test::HttpResponse{200, "text/plain", storeId};
    });

    const auto pid = harness.launch({server.url("/start.html")});
    ASSERT_TRUE(server.waitForRequest("/ready-allowed", 60)) << harness.output(pid);
    // Both backgrounds are running before the private tab opens, so an empty list of changes later
    // means that the extension was not told, not that it started too late.
    ASSERT_TRUE(server.waitForRequest("/ready-refused", 60)) << harness.output(pid);
    ASSERT_TRUE(harness.waitForWindowTitle("Start", 60)) << harness.output(pid);
    harness.runCommand("xdotool search --onlyvisible --name 'Start' windowactivate --sync 2>/dev/null; xdotool key ctrl+shift+n");
    ASSERT_TRUE(harness.waitForWindowTitle("Private", 30)) << harness.screenshot("private-cookies-tab");
    harness.runCommand("xdotool type --delay 20 '" + server.url("/secret.html") + "'; xdotool key Return");
    ASSERT_TRUE(harness.waitForWindowTitle("Secret", 60)) << harness.screenshot("private-cookies-page");

    const auto allowed = body(server.waitForRequest("/allowed-report", 60));
    ASSERT_TRUE(allowed.is_object()) << harness.output(pid);
    const auto id = allowed["id"].get<std::string>();
    EXPECT_NE(id, "0");
    // The standard store and the private one. The next check relies on the private store being
    // second.
    ASSERT_EQ(allowed["stores"].size(), 2u) << allowed.dump();
    EXPECT_EQ(allowed["stores"][1]["tabIds"], json::array({allowed["tab"]["id"]})) << allowed.dump();
    EXPECT_EQ(allowed["tab"]["incognito"], true) << allowed.dump();
    EXPECT_EQ(allowed["set"]["storeId"], id) << allowed.dump();
    EXPECT_EQ(allowed["got"]["value"], "away") << allowed.dump();
    EXPECT_EQ(allowed["got"]["storeId"], id);
    ASSERT_EQ(allowed["all"].size(), 1u) << allowed.dump();
    // The script puts this word in place of an empty answer, so the report shows that the lookup
    // in the standard store was made and found nothing.
    EXPECT_EQ(allowed["standard"], "none");
    // The script waits for the change for up to 600 rounds of 50 ms, about 30 seconds, because the
    // event may come after set has answered.
    EXPECT_EQ(allowed["changes"], json::array({"+hidden " + id})) << allowed.dump();

    {
        // The inner block releases the lock before the wait below. Held any longer, it would block
        // the handler for /store-id, and the report being waited for could not come.
        std::lock_guard<std::mutex> hold(storeIdLock);
        storeId = id;
    }
    const auto refused = body(server.waitForRequest("/refused-report", 60));
    ASSERT_TRUE(refused.is_object()) << harness.output(pid);
    EXPECT_EQ(refused["stores"], (json::array({{{"id", "0"}, {"tabIds", json::array()}}}))) << refused.dump();
    // The text must name the id that was asked for. An attempt that went through would have left
    // the word "allowed" instead.
    const auto refusal = "The cookie store \"" + id + "\" belongs to a private tab, and the extension is not allowed in private tabs.";
    for (const char* method : {"get", "set", "getAll"}) EXPECT_EQ(refused[method], refusal) << method;
    // The cookie "hidden" was set before this extension learned the id, so the change had already
    // happened and was kept from it.
    EXPECT_EQ(refused["changes"], json::array()) << refused.dump();

    // The private page sends the cookie set in its store.
    harness.runCommand("xdotool key ctrl+l; xdotool type --delay 20 '" + server.url("/again.html") + "'; xdotool key Return");
    const auto again = server.waitForRequest("/again.html", 60);
    ASSERT_TRUE(again) << harness.screenshot("private-cookies-again");
    // The exact match also shows that the refused extension's cookie "planted" did not reach this
    // store.
    EXPECT_EQ(again->header("cookie"), "hidden=away");

    // Closing the private tab drops its store.
    ASSERT_TRUE(harness.waitForWindowTitle("Again", 60)) << harness.screenshot("private-cookies-again-title");
    harness.runCommand("xdotool key ctrl+w");
    // The allowed extension has been asking for the stores every 100 ms since its report and posts
    // the remaining ones once the private id is missing from them.
    const auto gone = body(server.waitForRequest("/allowed-gone", 60));
    EXPECT_EQ(gone, (json::array({{{"id", "0"}, {"tabIds", json::array()}}}))) << harness.screenshot("private-cookies-closed");
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

}  // namespace
}  // namespace quenmar
