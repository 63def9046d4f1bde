// The extension's own pages (an options page or popup) get the browser's adaptations before their own
// scripts run, as its service worker does: among them the idle interval's lower bound.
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

// Installs a small extension from a folder, opens its options page in a web view and asks the page
// what it saw. The page's own script records at load whether the adaptations were already in
// place; a second script, run by the test, then calls the idle API with three intervals. The
// alert's answer has to be queued before the install starts, and the page can be opened only once
// the install has given the extension an id.
TEST(ExtensionPageCompatibility, OptionsPagesAreAdaptedBeforeTheirScriptsRun) {
    test::ensureWebEnvironment();
    test::TempDir temp;
    test::TempDir data;
    test::ExtensionRuntime extensions(data.path());
    const auto folder = temp.file("adapted");
    test::runCommand("mkdir -p " + test::shellQuote(folder));
    test::writeText(folder + "/manifest.json", json({{"manifest_version", 3},
                                                     {"name", "Adapted"},
                                                     {"version", "1.0"},
                                                     {"permissions", {"idle", "storage"}},
                                                     {"options_page", "options.html"}})
                                                   .dump());
    test::writeText(folder + "/options.html", "<!DOCTYPE html><html><body><script src=\"options.js\"></script></body></html>");
    // Symbol.for looks in the registry shared by the whole page, so this finds the same symbol the
    // adaptations use. The result is stored at once, because a later look could not tell whether
    // the mark came first.
    test::writeText(folder + "/options.js", "globalThis.adaptedFirst = chrome[Symbol.for(\"Quenmar.extensionCompatibility.ready\")] === true;");
    test::scriptedDialogs().answerAlert(0);  // Install
    const auto installed = extensions.run([&](auto done) { extensions.manager().installPackage(folder, nullptr, std::move(done)); });
    ASSERT_TRUE(installed.ok()) << installed.error().message;
    const auto id = extensions.manager().records().front().id;
    // The address takes the id in lower case, while the record's own spelling is passed on
    // unchanged beside it.
    auto lower = id;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    test::ExtensionPage page(extensions.engine(), id, "webkit-extension://" + lower + "/options.html");
    // A thrown error is turned into text so that one run can report three outcomes: 10 is below
    // the bound, 20.5 is above it but no integer, and 30 passes.
    const auto result = page.run(R"(
        const interval = (seconds) => {
          try {
            chrome.idle.setDetectionInterval(seconds);
            return "accepted";
          } catch (error) {
            return error.name + ": " + error.message;
          }
        };
        return { adaptedFirst: globalThis.adaptedFirst, ten: interval(10), fraction: interval(20.5), thirty: interval(30) };)");
    EXPECT_EQ(result["adaptedFirst"], true) << result.dump();
    EXPECT_EQ(result["ten"], "TypeError: idle.setDetectionInterval requires an integer interval of at least 15 seconds.") << result.dump();
    EXPECT_EQ(result["fraction"], "TypeError: idle.setDetectionInterval requires an integer interval of at least 15 seconds.") << result.dump();
    EXPECT_EQ(result["thirty"], "accepted") << result.dump();
}

}  // namespace
}  // namespace quenmar
