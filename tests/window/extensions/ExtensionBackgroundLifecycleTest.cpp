// A background page's own life: the scripts it imports run at once and in order, it hears of its install
// once and of each new version, and it has the web platform features of a current browser's pages.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/Dialogs.h"
#include "support/Command.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/ExtensionPage.h"
#include "window/extensions/support/ExtensionRuntime.h"
#include "window/web/WebTestSupport.h"

namespace quenmar {
namespace {

using nlohmann::json;
using test::shellQuote;

class ExtensionBackgroundLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureWebEnvironment();
        extensions.emplace(data.path());
    }

    std::string install() {
        const auto folder = temp.file("lifecycle-mv3");
        test::runCommand("cp -r " + shellQuote(std::string(QUENMAR_SOURCE_DIR) + "/tests/window/extensions/fixtures/lifecycle-mv3") + " " +
                         shellQuote(folder));
        test::scriptedDialogs().answerAlert(0);  // Install
        const auto status = extensions->run([&](auto done) { extensions->manager().installPackage(folder, nullptr, std::move(done)); });
        EXPECT_TRUE(status.ok()) << status.error().message;
        return extensions->manager().records().empty() ? std::string() : extensions->manager().records().front().id;
    }

    void restart() {
        extensions.reset();
        extensions.emplace(data.path());
    }

    // What the background answers once it runs, asked from the extension's own page.
    json backgroundState(const std::string& id) {
        EXPECT_TRUE(test::waitUntil([&] { return extensions->engine().readyBackgroundCount() == 1; }, 60));
        auto lower = id;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        test::ExtensionPage page(extensions->engine(), id, "webkit-extension://" + lower + "/page.html");
        auto state = page.run("return await chrome.runtime.sendMessage({});");
        state["pageIdle"] = page.run("return typeof requestIdleCallback;");
        return state;
    }

    test::TempDir temp;
    test::TempDir data;
    std::optional<test::ExtensionRuntime> extensions;
};

TEST_F(ExtensionBackgroundLifecycle, ImportsRunInOrderAndInstallAndUpdateAreToldOnce) {
    const auto id = install();
    ASSERT_FALSE(id.empty());
    auto state = backgroundState(id);
    EXPECT_EQ(state["imported"], json({"first", "second"})) << state.dump();
    EXPECT_EQ(state["missing"], "NetworkError") << state.dump();
    EXPECT_EQ(state["idle"], "function") << state.dump();
    EXPECT_EQ(state["pageIdle"], "function") << state.dump();
    EXPECT_EQ(state["events"], json({"installed:install"})) << state.dump();

    // Turned off and on again: nothing new to tell.
    ASSERT_TRUE(extensions->run([&](auto done) { extensions->manager().setEnabled(false, id, std::move(done)); }).ok());
    ASSERT_TRUE(extensions->run([&](auto done) { extensions->manager().setEnabled(true, id, std::move(done)); }).ok());
    EXPECT_EQ(backgroundState(id)["events"], json({"installed:install"}));

    restart();
    EXPECT_EQ(backgroundState(id)["events"], json({"installed:install", "startup"}));

    // A new version of the package on disk is an update from the old one.
    const auto manifestPath = data.path() + "/WebExtensions/" + id + "/resources/manifest.json";
    auto manifest = json::parse(test::readText(manifestPath), nullptr, false);
    ASSERT_TRUE(manifest.is_object()) << manifestPath;
    manifest["version"] = "1.1";
    test::writeText(manifestPath, manifest.dump(2));
    restart();
    EXPECT_EQ(backgroundState(id)["events"], json({"installed:install", "startup", "startup", "installed:update:1.0"}));
    EXPECT_EQ(extensions->manager().records().front().version, "1.1");
}

}  // namespace
}  // namespace quenmar
