// Navigation events of the real program as an extension hears them: each commit says how its load began,
// so that a reload by the person's key is told apart from a link or a form, as password managers need.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Wait.h"
#include "window/extensions/support/ProgramExtensionTest.h"

namespace quenmar {
namespace {

class ExtensionNavigationEvents : public test::ProgramExtensionTest {
protected:
    // The commits reported so far, as "transition path" lines.
    std::vector<std::string> commits() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requestsFor("/commit")) {
            const auto details = body(request);
            const auto url = details.value("url", std::string());
            seen.push_back(details.value("transitionType", std::string()) + " " + url.substr(url.find('/', 8)));
        }
        return seen;
    }
    bool committed(const std::string& line) const {
        const auto seen = commits();
        return std::find(seen.begin(), seen.end(), line) != seen.end();
    }
    std::string described() const {
        std::string text;
        for (const auto& line : commits()) text += line + "\n";
        return text;
    }
};

TEST_F(ExtensionNavigationEvents, ACommitSaysWhetherItWasALinkAReloadOrAForm) {
    install({{"manifest.json", nlohmann::json({{"manifest_version", 3},
                                               {"name", "Navigation Probe"},
                                               {"version", "1.0"},
                                               {"background", {{"service_worker", "background.js"}}},
                                               {"permissions", {"webNavigation"}},
                                               {"host_permissions", {"http://127.0.0.1/*"}}})
                                   .dump()},
             {"background.js", "chrome.webNavigation.onCommitted.addListener((details) => " +
                                   reportTo("/commit", "{ transitionType: details.transitionType, url: details.url }") + ");\n" +
                                   reportTo("/background-ready", "true") + ";\n"}});
    for (const char* path : {"/commit", "/background-ready"}) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    server.route("/start.html", test::HttpResponse::page("Start"));
    // Sent by the person's Return in its field.
    server.route("/form.html", test::HttpResponse{200, "text/html", "<title>Form</title><form method='post' action='/sent.html'>"
                                                                    "<input name='a' value='1' autofocus onfocus=\"fetch('/focused')\"></form>"});
    server.route("/focused", test::HttpResponse{200, "text/plain", "ok"});
    server.route("/sent.html", test::HttpResponse::page("Sent"));

    const auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    harness.launch({server.url("/start.html")});
    ASSERT_TRUE(test::waitUntil([&] { return committed("link /start.html"); }, 60)) << described() << harness.output(pid);

    ASSERT_TRUE(harness.waitForWindowTitle("Start")) << harness.output(pid);
    harness.runCommand("xdotool search --onlyvisible --name 'Start' windowfocus --sync key ctrl+r");
    ASSERT_TRUE(test::waitUntil([&] { return committed("reload /start.html"); }, 60))
        << described() << harness.output(pid) << harness.screenshot("navigation-reload");

    harness.launch({server.url("/form.html")});
    ASSERT_TRUE(test::waitUntil([&] { return committed("link /form.html"); }, 60)) << described() << harness.output(pid);
    ASSERT_TRUE(harness.waitForWindowTitle("Form")) << harness.output(pid);
    // On a busy machine the title shows before the field takes the focus; a Return before that is lost.
    harness.runCommand("xdotool search --onlyvisible --name 'Form' windowfocus --sync");
    ASSERT_TRUE(server.waitForRequest("/focused", 60)) << harness.output(pid);
    harness.runCommand("xdotool search --onlyvisible --name 'Form' windowfocus --sync key Return");
    ASSERT_TRUE(test::waitUntil([&] { return server.wasRequested("/sent.html"); }, 60)) << described() << harness.output(pid);
    // The commit of a form's answer is heard before the answer's address shows, so only its kind is checked.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto seen = commits();
        return std::any_of(seen.begin(), seen.end(), [](const std::string& line) { return line.starts_with("form_submit "); });
    }, 60)) << described() << harness.output(pid);
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

}  // namespace
}  // namespace quenmar
