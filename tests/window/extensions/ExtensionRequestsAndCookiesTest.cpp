// Request events and cookies as small extensions use them in the real program: what a tab's page load
// tells webRequest listeners (by their filters, only for hosts the extension may access), and cookies
// set, read, removed and reported on the tabs' own session.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using nlohmann::json;
using test::shellQuote;

// Runs the whole program with an extension already in its store. A test installs the extension,
// sets the server's routes and launches the program; the background script then posts its findings
// to the loopback server, where waitForRequest picks them up and body parses them. The extension
// must be installed before the first launch, since its files are written straight into the
// program's data folder.
class ExtensionRequestsAndCookies : public ::testing::Test {
protected:
    // Writes the extension's files (the manifest among them) and installs it into the program's store.
    void install(const json& manifest, const std::string& background) {
        const auto source = temp.file("extension");
        test::runCommand("mkdir -p " + shellQuote(source));
        test::writeText(source + "/manifest.json", manifest.dump(2));
        test::writeText(source + "/background.js", "const origin = " + json(server.origin()).dump() + ";\n" + background);
        // The store lies in the harness's own data directory, so the launched program finds the
        // extension there.
        const auto store = harness.dataDirectory() + "/WebExtensions";
        test::runCommand("mkdir -p " + shellQuote(store));
        const auto result = test::runCommand(std::string(QUENMAR_EXTENSION_INSTALL_HELPER) + " " + shellQuote(store) + " " + shellQuote(source) + " 1");
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    // A request that never came gives a null value, and a body that is not JSON gives a discarded
    // value without throwing. Neither is an object or an array, so the type check after each call
    // catches both.
    static json body(const std::optional<test::HttpRequest>& request) {
        return request ? json::parse(request->body, nullptr, false) : json();
    }
    // The server on another name than 127.0.0.1, which the extensions here may not access.
    std::string elsewhere(const std::string& path) const { return "http://localhost:" + std::to_string(server.port()) + path; }

    test::TempDir temp;
    test::ProgramHarness harness;
    test::LoopbackServer server;
};

// Every event of every request, listeners filtered by url and type, headers when asked for, and a
// blocking listener whose answer changes nothing.
const char* kRequestListeners = R"JS(
const seen = [];
const all = { urls: ["<all_urls>"] };
const where = (url) => { const parsed = new URL(url); return parsed.hostname === "127.0.0.1" ? parsed.pathname : parsed.hostname + parsed.pathname; };
for (const name of ["onBeforeRequest", "onBeforeSendHeaders", "onSendHeaders", "onHeadersReceived", "onResponseStarted", "onCompleted", "onErrorOccurred"])
  chrome.webRequest[name].addListener((details) => seen.push({ event: name, url: where(details.url), type: details.type, tabId: details.tabId,
                                                              status: details.statusCode, error: details.error }), all);
chrome.webRequest.onBeforeRequest.addListener(() => ({ cancel: true }), all, ["blocking"]);
const pictures = [];
chrome.webRequest.onCompleted.addListener((details) => pictures.push(where(details.url)), { urls: ["*://*/*.png"], types: ["image"] });
const scripts = [];
chrome.webRequest.onBeforeRequest.addListener((details) => scripts.push(where(details.url)), { urls: ["<all_urls>"], types: ["script"] });
const headers = {};
chrome.webRequest.onSendHeaders.addListener((details) => { if (details.url.endsWith("/picture.png")) headers.request = details.requestHeaders; }, all, ["requestHeaders"]);
chrome.webRequest.onCompleted.addListener((details) => { if (details.url.endsWith("/picture.png")) headers.response = details.responseHeaders; }, all, ["responseHeaders"]);
let refused = "accepted";
const failing = () => {};
const originalError = console.error;
console.error = (error) => { refused = String(error && error.message || error); originalError(error); };
chrome.webRequest.onCompleted.addListener(failing, { urls: ["not a pattern"] });
// A blocker's filter: socket and extension-page schemes beside the web ones.
const mixed = [];
chrome.webRequest.onBeforeRequest.addListener((details) => { mixed.push(where(details.url)); },
                                              { urls: ["http://*/*", "https://*/*", "ws://*/*", "wss://*/*", "chrome-extension://*/*"], types: ["main_frame"] }, ["blocking"]);
const byWindow = { own: [], other: [] };
chrome.webRequest.onCompleted.addListener((details) => {
  if (!details.url.endsWith("/done")) return;
  fetch(origin + "/report", { method: "POST", body: JSON.stringify({ seen, pictures, scripts, headers, refused, byWindow, mixed,
                                                                     failingKept: chrome.webRequest.onCompleted.hasListener(failing) }) });
}, all);
// By the browser window the page's tab lies in, and by a window that does not exist.
chrome.windows.getAll().then((windows) => {
  chrome.webRequest.onBeforeRequest.addListener((details) => byWindow.own.push(where(details.url)), { urls: ["*://*/page.html"], windowId: windows[0].id });
  chrome.webRequest.onBeforeRequest.addListener((details) => byWindow.other.push(where(details.url)), { urls: ["*://*/page.html"], windowId: windows[0].id + 1000 });
  fetch(origin + "/ready", { method: "POST", body: "{}" });
});
)JS";

// The page fetches /done once it has loaded. When that request completes, a listener posts
// everything gathered so far to /report, and the test reads all its results from that one message.
TEST_F(ExtensionRequestsAndCookies, RequestEventsOfAPageLoadReachTheListenersThatAskedForThem) {
    install({{"manifest_version", 3},
             {"name", "Request Watcher"},
             {"version", "1.0"},
             {"background", {{"service_worker", "background.js"}}},
             {"permissions", {"webRequest"}},
             {"host_permissions", {"http://127.0.0.1/*"}}},
            kRequestListeners);
    for (const char* path : {"/ready", "/report", "/done", "/style.css", "/script.js"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    // The bodies are not real pictures. The test needs only the requests, their type and their
    // headers, not a decoded image.
    for (const char* path : {"/picture.png", "/elsewhere.png"}) server.route(path, test::HttpResponse{200, "image/png", "png"});
    test::HttpResponse broken;
    // The server closes the connection without an answer, which makes the load end in an error
    // event.
    broken.dropsConnection = true;
    server.route("/broken.png", broken);
    // The load event fires after the stylesheet, the script and the three images have finished or
    // failed, so /done is asked for only after their requests have ended.
    server.route("/page.html", test::HttpResponse{200, "text/html; charset=utf-8",
                                                  "<html><head><title>Requests</title><link rel=\"stylesheet\" href=\"/style.css\"><script src=\"/script.js\"></script>"
                                                  "</head><body><img src=\"/picture.png\"><img src=\"" + elsewhere("/elsewhere.png") +
                                                      "\"><img src=\"/broken.png\"><script>addEventListener(\"load\", () => fetch(\"/done\"));</script>"
                                                      "</body></html>"});
    const auto pid = harness.launch();
    // The script posts /ready after adding its last listeners, the two bound to a window id.
    // Opening the page earlier could let its first events pass unheard.
    ASSERT_TRUE(server.waitForRequest("/ready", 60)) << harness.output(pid);
    harness.launch({server.url("/page.html")});

    const auto report = body(server.waitForRequest("/report", 60));
    ASSERT_TRUE(report.is_object()) << harness.output(pid);
    // The blocking listener's answer changed nothing, and the other host was asked too.
    EXPECT_TRUE(server.wasRequested("/picture.png"));
    // The server did receive this request, so its absence from the events below comes from the
    // missing permission and not from a load that never happened.
    EXPECT_TRUE(server.wasRequested("/elsewhere.png"));

    std::map<std::string, std::vector<std::string>> events;
    std::map<std::string, std::string> types;
    for (const auto& event : report["seen"]) {
        const auto url = event["url"].get<std::string>();
        events[url].push_back(event["event"].get<std::string>());
        types[url] = event["type"].get<std::string>();
        // A request that belongs to no tab carries -1 in this API, so each event heard must come
        // from a tab.
        EXPECT_TRUE(event["tabId"].is_number_integer() && event["tabId"].get<std::int64_t>() > 0) << event.dump();
    }
    const std::vector<std::string> whole = {"onBeforeRequest", "onBeforeSendHeaders", "onSendHeaders", "onHeadersReceived", "onResponseStarted", "onCompleted"};
    // Each load of the address tells every step once, in order; the engine may load an image twice.
    for (const char* url : {"/page.html", "/style.css", "/script.js", "/picture.png"}) {
        const auto& told = events[url];
        // An empty list would skip the loop below and pass without any check.
        ASSERT_FALSE(told.empty()) << url << "\n" << report.dump();
        // Cuts the events into groups of six. Twelve events, from an image loaded twice, give
        // groups starting at 0 and 6. A thirteenth would form a group of one, which differs from
        // the full sequence and fails; std::min keeps that last group within the list.
        for (std::size_t start = 0; start < told.size(); start += whole.size())
            EXPECT_EQ(std::vector<std::string>(told.begin() + start, told.begin() + std::min(told.size(), start + whole.size())), whole) << url << "\n" << report.dump();
    }
    EXPECT_EQ(types["/page.html"], "main_frame");
    EXPECT_EQ(types["/style.css"], "stylesheet");
    EXPECT_EQ(types["/script.js"], "script");
    EXPECT_EQ(types["/picture.png"], "image");
    EXPECT_EQ(types["/done"], "xmlhttprequest");
    // Only the final event is fixed, not the steps that came before the connection broke.
    ASSERT_FALSE(events["/broken.png"].empty()) << report.dump();
    EXPECT_EQ(events["/broken.png"].back(), "onErrorOccurred") << report.dump();
    // Nothing of the host the extension may not access.
    EXPECT_EQ(events.count("localhost/elsewhere.png"), 0u) << report.dump();
    // The filter wants images ending in .png that completed. /broken.png ends in an error and
    // /elsewhere.png is out of reach, which leaves /picture.png, once or more.
    for (const auto& picture : report["pictures"]) EXPECT_EQ(picture, "/picture.png") << report["pictures"];
    EXPECT_FALSE(report["pictures"].empty());
    // The filter names all addresses but only the script type, so the stylesheet, images and page
    // stay out.
    EXPECT_EQ(report["scripts"], json::array({"/script.js"}));
    // Both listeners match the page's address and differ only in windowId. The second uses the
    // real id plus 1000, a window that does not exist, and must hear nothing.
    EXPECT_EQ(report["byWindow"], (json{{"own", {"/page.html"}}, {"other", json::array()}}));
    // The filter lists socket and extension schemes beside http and https. It must still be
    // accepted as a whole and deliver the page's main frame, once.
    EXPECT_EQ(report["mixed"], json::array({"/page.html"})) << report.dump();
    // Headers are handed over only to listeners that ask for them by name in the last argument of
    // addListener, so these two come from separate listeners.
    EXPECT_NE(report["headers"]["request"].dump().find("\"Sec-Fetch-Dest\""), std::string::npos) << report["headers"].dump();
    EXPECT_NE(report["headers"]["response"].dump().find("image/png"), std::string::npos) << report["headers"].dump();
    // The script replaces console.error to catch this text. An exception thrown by addListener
    // would have stopped the script before it could post /ready, so the bad pattern must be
    // reported without throwing.
    EXPECT_NE(report["refused"].get<std::string>().find("Invalid url pattern"), std::string::npos) << report["refused"];
    // The refused listener is not kept either.
    EXPECT_EQ(report["failingKept"], false);
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// A private tab's loads stay unseen by an extension without private access, between a standard tab's
// loads that it hears.
TEST_F(ExtensionRequestsAndCookies, APrivateTabsRequestsStayUnseenWithoutPrivateAccess) {
    // In this older manifest form the host pattern stands among the permissions. The script posts
    // its list as soon as the request for /after.html begins, so that page marks the end of the
    // test.
    install({{"manifest_version", 2},
             {"name", "Request Counter"},
             {"version", "1.0"},
             {"background", {{"scripts", {"background.js"}}}},
             {"permissions", {"webRequest", "http://127.0.0.1/*"}}},
            "const seen = [];\n"
            "chrome.webRequest.onBeforeRequest.addListener((details) => {\n"
            "  seen.push(new URL(details.url).pathname);\n"
            "  if (details.url.endsWith(\"/after.html\")) fetch(origin + \"/seen\", { method: \"POST\", body: JSON.stringify(seen) });\n"
            "}, { urls: [\"<all_urls>\"] });\n"
            "fetch(origin + \"/ready\", { method: \"POST\", body: \"{}\" });\n");
    // The routes are all in place before the launch, since the background posts /ready as soon as
    // it runs.
    for (const char* path : {"/ready", "/seen"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    for (const auto& [path, title] : std::map<std::string, std::string>{{"/before.html", "Before"}, {"/secret.html", "Secret"}, {"/after.html", "After"}})
        server.route(path, test::HttpResponse::page(title));
    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/ready", 60)) << harness.output(pid);
    harness.launch({server.url("/before.html")});
    ASSERT_TRUE(harness.waitForWindowTitle("Before", 60)) << harness.output(pid);
    // Key presses go to the focused window, so the window is activated first and --sync waits
    // until that has happened.
    harness.runCommand("xdotool search --onlyvisible --name 'Before' windowactivate --sync 2>/dev/null; xdotool key ctrl+shift+n");
    ASSERT_TRUE(harness.waitForWindowTitle("Private", 30)) << harness.screenshot("requests-private-tab");
    // The new private tab takes the typed address, and Return opens it.
    harness.runCommand("xdotool type --delay 20 '" + server.url("/secret.html") + "'; xdotool key Return");
    // The private page must have loaded before /after.html is opened, or the list could be posted
    // before the private request was even made.
    ASSERT_TRUE(harness.waitForWindowTitle("Secret", 60)) << harness.screenshot("requests-private-page");
    harness.launch({server.url("/after.html")});

    const auto seen = body(server.waitForRequest("/seen", 60));
    ASSERT_TRUE(seen.is_array()) << harness.output(pid);
    // The exact list also shows that the background's own request for /ready, made after the
    // listener was added, is not reported to it.
    EXPECT_EQ(seen, (json::array({"/before.html", "/after.html"})));
    // Shows that the private page was really asked for, so its absence from the list means it was
    // withheld from the extension.
    EXPECT_TRUE(server.wasRequested("/secret.html"));
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// Sets two cookies, reads one back, removes it, is refused a host it may not access, and reports what
// cookies.onChanged told it; the tab then sends the cookie that stayed.
const char* kCookieSteps = R"JS(
const changes = [];
chrome.cookies.onChanged.addListener((info) => changes.push((info.removed ? "-" : "+") + info.cookie.name + "=" + info.cookie.value + " " + info.cause));
const settle = async (count) => { for (let tries = 0; changes.length < count && tries < 600; tries++) await new Promise((done) => setTimeout(done, 50)); };
(async () => {
  const url = origin + "/";
  const result = {};
  result.set = await chrome.cookies.set({ url, name: "flavour", value: "oat", expirationDate: Math.floor(Date.now() / 1000) + 3600 });
  await chrome.cookies.set({ url, name: "kept", value: "stays" });
  result.got = await chrome.cookies.get({ url, name: "flavour" });
  result.removed = await chrome.cookies.remove({ url, name: "flavour" });
  result.afterRemoval = String(await chrome.cookies.get({ url, name: "flavour" }));
  result.afterRemovalByCallback = await new Promise((answer) => chrome.cookies.get({ url, name: "flavour" }, (...values) => answer(values.map(String))));
  try {
    await chrome.cookies.set({ url: origin.replace("127.0.0.1", "localhost") + "/", name: "foreign", value: "no" });
    result.foreign = "set";
  } catch (error) {
    result.foreign = error.message;
  }
  await settle(3);
  result.changes = changes;
  fetch(origin + "/cookies-report", { method: "POST", body: JSON.stringify(result) });
})();
)JS";

// The script runs all its steps by itself at startup and posts one report. A page opened
// afterwards shows which cookies the tabs' session really holds.
TEST_F(ExtensionRequestsAndCookies, CookiesSetReadRemovedAndReportedOnTheTabsSession) {
    install({{"manifest_version", 2},
             {"name", "Cookie Keeper"},
             {"version", "1.0"},
             {"background", {{"scripts", {"background.js"}}}},
             {"permissions", {"cookies", "http://127.0.0.1/*"}}},
            kCookieSteps);
    // Set before the launch, because the script starts by itself and does not wait for the test.
    server.route("/cookies-report", test::HttpResponse{200, "text/plain", "ok"});
    server.route("/echo.html", test::HttpResponse::page("Echo"));
    const auto pid = harness.launch();
    const auto report = body(server.waitForRequest("/cookies-report", 60));
    ASSERT_TRUE(report.is_object()) << harness.output(pid);
    EXPECT_EQ(report["set"]["value"], "oat") << report.dump();
    // The cookie was set without a domain, so it belongs to the host of the address.
    EXPECT_EQ(report["set"]["domain"], "127.0.0.1");
    EXPECT_EQ(report["got"]["value"], "oat") << report.dump();
    // This cookie was given an expiry one hour ahead, so it is not a session cookie.
    EXPECT_EQ(report["got"]["session"], false);
    EXPECT_EQ(report["removed"]["name"], "flavour");
    // Nothing found is null, as other browsers answer.
    EXPECT_EQ(report["afterRemoval"], "null");
    // The script collects every argument the callback receives. One "null" means it was called
    // with a single null, whereas a call without arguments would give an empty list.
    EXPECT_EQ(report["afterRemovalByCallback"], json::array({"null"}));
    EXPECT_EQ(report["foreign"], "No host permissions for cookies at url: \"http://localhost:" + std::to_string(server.port()) + "/\".");
    // The script waits for three changes, looking every 50 ms up to 600 times, about 30 seconds,
    // before it reports. The refused cookie must add no fourth entry, and a removal is told with
    // the value the cookie had.
    EXPECT_EQ(report["changes"], (json::array({"+flavour=oat explicit", "+kept=stays explicit", "-flavour=oat explicit"}))) << report.dump();

    // Opened only after the report, when the first cookie has already been removed.
    harness.launch({server.url("/echo.html")});
    const auto echo = server.waitForRequest("/echo.html", 60);
    ASSERT_TRUE(echo) << harness.output(pid);
    // The tab sends exactly the cookie that the extension left in place, which shows that both use
    // the same session and that the removal took effect there.
    EXPECT_EQ(echo->header("cookie"), "kept=stays");
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

}  // namespace
}  // namespace quenmar
