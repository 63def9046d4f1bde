// A content script that messages its extension as soon as the browser starts: its page runs before the
// extension's background does, and the message waits for the background instead of finding no receiver.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using test::shellQuote;

// Both outcomes end in a report: an answer as {answer}, a rejection as {error} with its message. A
// missing receiver thus shows up in the posted body rather than as a silent timeout.
// location.origin sends it to the server the page came from.
const char* kContentScript = R"JS(
chrome.runtime.sendMessage({ type: "hello" }).then(
  (answer) => ({ answer }),
  (error) => ({ error: error.message })
).then((result) => fetch(location.origin + "/start-report", { method: "POST", body: JSON.stringify(result) }));
)JS";

// Answers within the listener call, so it need not return true to keep the channel open. It sends
// the type of the tab id, since the id itself differs between runs.
const char* kBackground = R"JS(
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message && message.type === "hello") sendResponse({ hello: "back", tab: sender.tab ? typeof sender.tab.id : "none" });
});
)JS";

// The extension is put in the store before the program is launched, so that it is already there
// when the first page loads.
TEST(ExtensionMessageAtStart, AContentScriptMessageSentAtOnceWaitsForTheBackground) {
    test::TempDir temp;
    test::ProgramHarness harness;
    test::LoopbackServer server;
    server.route("/start.html", test::HttpResponse::page("Start"));
    server.route("/start-report", test::HttpResponse{200, "text/plain", "ok"});

    const auto source = temp.file("early-message");
    test::runCommand("mkdir -p " + shellQuote(source));
    // document_start runs the script before the page's own content, the earliest a message can be
    // sent. The extra braces make content_scripts a list holding one object.
    test::writeText(source + "/manifest.json", nlohmann::json({{"manifest_version", 3},
                                                               {"name", "Early Message"},
                                                               {"version", "1.0"},
                                                               {"background", {{"service_worker", "background.js"}}},
                                                               {"host_permissions", {"http://127.0.0.1/*"}},
                                                               {"content_scripts",
                                                                {{{"matches", {"http://127.0.0.1/*"}}, {"js", {"content.js"}}, {"run_at", "document_start"}}}}})
                                                   .dump());
    test::writeText(source + "/content.js", kContentScript);
    test::writeText(source + "/background.js", kBackground);
    const auto store = harness.dataDirectory() + "/WebExtensions";
    test::runCommand("mkdir -p " + shellQuote(store));
    // Stop here if the helper fails; without the extension no report would come and the wait below
    // would run out.
    const auto installed = test::runCommand(std::string(QUENMAR_EXTENSION_INSTALL_HELPER) + " " + shellQuote(store) + " " + shellQuote(source) + " 1");
    ASSERT_EQ(installed.exitCode, 0) << installed.output;

    const auto pid = harness.launch({server.url("/start.html")});
    const auto report = server.waitForRequest("/start-report", 60);
    ASSERT_TRUE(report) << harness.output(pid) << harness.screenshot("extension-message-at-start");
    // Parsing with exceptions off turns a malformed body into a discarded value, which fails the
    // comparison and prints the body.
    const auto result = nlohmann::json::parse(report->body, nullptr, false);
    // "back" shows that the background's listener replied, and "number" that the sender carried a
    // real tab.
    EXPECT_EQ(result, nlohmann::json({{"answer", {{"hello", "back"}, {"tab", "number"}}}})) << report->body;
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

}  // namespace
}  // namespace quenmar
