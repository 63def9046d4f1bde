// An extension address a site asked for and was refused is never trusted later: a site sends its tab to
// the extension's private page (by script, by a link, by a window it opens on a click), the browser quits
// and starts again, and the restored tabs are shown: the tabs are kept, showing the refusal again, and the
// private page never runs. An address the session holds is judged again at load, as if a site had asked.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

using test::shellQuote;

// A site page that sends its tab, or a window it opens, to an address of the extension.
const char* kSitePage = R"HTML(<!DOCTYPE html><html><head><title>SITE_TITLE</title></head><body><script>
const params = new URLSearchParams(location.search);
const target = "webkit-extension://" + params.get("uuid") + "/" + params.get("path") + "?report=" + encodeURIComponent(location.origin + "/secret-loaded");
const way = params.get("way");
if (way === "script") {
  location.href = target;
} else {
  const link = document.createElement("a");
  link.textContent = "Go";
  link.style = "position: fixed; inset: 0; display: block; background: yellow";
  if (way === "link") link.href = target;
  else link.onclick = (event) => { event.preventDefault(); window.open(target); fetch("/opened", { method: "POST" }); };
  document.body.appendChild(link);
}
</script></body></html>)HTML";

class ExtensionSessionTrust : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/background-ready", "/secret-loaded", "/opened", "/extension-tab", "/after"})
            server.route(path, test::HttpResponse{200, "text/plain", "ok"});
        server.route("/site.html", [](const test::HttpRequest& request) {
            std::string page = kSitePage;
            const auto way = request.query().find("way=link") != std::string::npos ? "Link" : request.query().find("way=open") != std::string::npos ? "Opener" : "Script";
            page.replace(page.find("SITE_TITLE"), 10, way);
            return test::HttpResponse{200, "text/html", page};
        });
        harness.runCommand("(openbox >/dev/null 2>&1 &)");
    }

    // The engine fixture as installed from a folder; gives its record id in lower case.
    std::string install() {
        const auto source = temp.file("engine-mv3");
        const std::string fixtures = std::string(QUENMAR_SOURCE_DIR) + "/tests/window/extensions/fixtures/";
        test::runCommand("cp -r " + shellQuote(fixtures + "engine-common") + " " + shellQuote(source));
        test::runCommand("cp -r " + shellQuote(fixtures + "engine-mv3") + "/. " + shellQuote(source));
        test::writeText(source + "/background.js", "const reportOrigin = \"" + server.origin() + "\";\n" + test::readText(source + "/background.js"));
        const auto store = harness.dataDirectory() + "/WebExtensions";
        test::runCommand("mkdir -p " + shellQuote(store));
        const auto result = test::runCommand(std::string(QUENMAR_EXTENSION_INSTALL_HELPER) + " " + shellQuote(store) + " " + shellQuote(source) + " 1");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        auto id = nlohmann::json::parse(test::readText(store + "/installed.json")).at(0).at("id").get<std::string>();
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return id;
    }

    bool showing(const std::string& title) const {
        const auto titles = harness.windowTitles();
        return std::any_of(titles.begin(), titles.end(), [&](const std::string& shown) { return shown.find(title) != std::string::npos; });
    }
    void keys(const std::string& title, const std::string& keys) const {
        harness.runCommand("xdotool search --onlyvisible --name " + shellQuote(title) + " windowactivate --sync 2>/dev/null; xdotool key --clearmodifiers " +
                           keys);
    }
    std::string requestLog() const {
        std::string log;
        for (const auto& request : server.requests()) log += request.method + " " + request.target + "\n";
        return log;
    }
    std::string sessionText() const { return test::readText(harness.dataDirectory() + "/Data/session.json"); }

    // Shows every restored tab of the window in turn, then a page of the server's, which loads after them.
    void selectEveryRestoredTab(std::size_t count) {
        for (std::size_t index = 1; index <= std::min<std::size_t>(count, 8); ++index) keys("Quenmar|Secret|Site|Fixture|Error|Link|Script|Opener", "ctrl+" + std::to_string(index));
        harness.launch({server.url("/after")});
        ASSERT_TRUE(server.waitForRequest("/after", 60)) << requestLog();
    }

    test::TempDir temp;
    test::ProgramHarness harness;
    test::LoopbackServer server;
};

TEST_F(ExtensionSessionTrust, APrivatePageASiteAskedForNeverComesBackAfterARestart) {
    const auto uuid = install();
    auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    const auto site = [&](const std::string& way, const std::string& path) {
        return server.url("/site.html?way=" + way + "&path=" + path + "&uuid=" + uuid);
    };

    // By script, to the private page and to the manifest: the tab leaves the site's page for an error.
    for (const char* path : {"secret.html", "manifest.json"}) {
        const auto asked = server.requestsFor("/site.html").size();
        harness.launch({site("script", path)});
        ASSERT_TRUE(test::waitUntil([&] { return server.requestsFor("/site.html").size() > asked && !showing("Script"); }, 60))
            << harness.screenshot("trust-script");
    }
    // By a link the person clicks.
    harness.launch({site("link", "secret.html")});
    ASSERT_TRUE(harness.waitForWindowTitle("Link", 60)) << harness.screenshot("trust-link-page");
    // Clicked again only when a click went unheard: clicks on a page while it leaves for another web process
    // make WebKit's sandboxed web process log a critical now and then.
    ASSERT_TRUE(test::waitUntil([&] {
        if (!showing("Link")) return true;
        harness.runCommand("xdotool search --onlyvisible --name '^Link' windowactivate --sync mousemove --window %1 500 300 click 1 2>/dev/null");
        return false;
    }, 60, 2)) << harness.screenshot("trust-link");
    // By a window the site opens on a click.
    harness.launch({site("open", "secret.html")});
    ASSERT_TRUE(harness.waitForWindowTitle("Opener", 60)) << harness.screenshot("trust-open-page");
    ASSERT_TRUE(test::waitUntil([&] {
        if (server.wasRequested("/opened")) return true;
        harness.runCommand("xdotool search --onlyvisible --name '^Opener' windowactivate --sync mousemove --window %1 500 300 click 1 2>/dev/null");
        return false;
    }, 60, 2)) << harness.screenshot("trust-open");
    ASSERT_TRUE(test::waitUntil([&] { return !showing("Opener"); }, 60)) << harness.screenshot("trust-opened");
    EXPECT_FALSE(server.wasRequested("/secret-loaded")) << requestLog();

    // Quit with the keyboard; the session keeps the tabs the sites sent away, at the refused addresses.
    keys("Quenmar|Site|Link|Opener|Script", "ctrl+q");
    ASSERT_EQ(harness.waitForExit(pid, 60), 0) << harness.output(pid);
    const auto saved = sessionText();
    EXPECT_NE(saved.find("secret.html"), std::string::npos) << saved;
    EXPECT_NE(saved.find("manifest.json"), std::string::npos) << saved;

    // Start again and show every restored tab: the private page never runs.
    pid = harness.launch();
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsFor("/background-ready").size() == 2; }, 60)) << harness.output(pid);
    const auto restored = nlohmann::json::parse(saved, nullptr, false);
    ASSERT_TRUE(restored.is_object()) << saved;
    selectEveryRestoredTab(restored["windows"][0]["tabs"].size());
    EXPECT_FALSE(server.wasRequested("/secret-loaded")) << requestLog();
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// A session with extension addresses: they load as a site's would. The private page and the manifest are
// refused and their tabs stay, showing it; a page shared with every site comes back.
TEST_F(ExtensionSessionTrust, ARestoredExtensionAddressIsJudgedAsASitesLoad) {
    const auto uuid = install();
    auto pid = harness.launch();
    ASSERT_TRUE(server.waitForRequest("/background-ready", 60)) << harness.output(pid);
    ASSERT_TRUE(harness.terminate(pid).has_value());

    const auto base = "webkit-extension://" + uuid + "/";
    const auto secret = base + "secret.html?report=" + server.url("/secret-loaded");
    const auto manifest = base + "manifest.json";
    const auto shared = base + "page.html?loaded=" + server.url("/extension-tab");
    const nlohmann::json session = {{"windows",
                                     {{{"tabs", {{{"url", secret}, {"title", "Secret"}, {"isUnloaded", false}},
                                                 {{"url", manifest}, {"title", "Manifest"}, {"isUnloaded", false}},
                                                 {{"url", shared}, {"title", "Fixture page"}, {"isUnloaded", false}}}},
                                       {"selectedIndex", 0}}}},
                                    {"version", 2}};
    test::writeText(harness.dataDirectory() + "/Data/session.json", session.dump(2));
    pid = harness.launch();
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsFor("/background-ready").size() == 2; }, 60)) << harness.output(pid);
    selectEveryRestoredTab(3);
    ASSERT_TRUE(server.waitForRequest("/extension-tab", 60)) << requestLog() << harness.screenshot("trust-restored");
    EXPECT_FALSE(server.wasRequested("/secret-loaded")) << requestLog();
    ASSERT_EQ(harness.terminate(pid), 0);
    const auto written = sessionText();
    EXPECT_NE(written.find(secret), std::string::npos) << written;
    EXPECT_NE(written.find(manifest), std::string::npos) << written;
    EXPECT_NE(written.find(shared), std::string::npos) << written;
}

}  // namespace
}  // namespace quenmar
