// One password manager turns its toolbar action from a popup into a click while its popup is open; the
// browser closes the popup and performs the click for the tab in front, which the extension waits for.
// A popup's question to its background page, which no one sees, is answered at the background's full pace.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/ActionPopupRule.h"
#include "extensions/engine/gtk/ExtensionPageWindows.h"
#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/ExtensionPage.h"
#include "window/extensions/support/ExtensionRuntime.h"
#include "window/web/WebTestSupport.h"

namespace quenmar {
namespace {

using nlohmann::json;

// The view shows about:blank, already complete, before the popup's own document.
constexpr const char* kPopupReady = "return location.protocol === 'webkit-extension:' && document.readyState === 'complete' && typeof chrome === 'object';";

// An unpacked extension's folder: its manifest, a plain popup and a background script.
std::string extensionFolder(test::TempDir& temp, const std::string& name, const json& manifest, const std::string& background) {
    const auto folder = temp.file(name);
    test::runCommand("mkdir -p " + test::shellQuote(folder));
    test::writeText(folder + "/manifest.json", manifest.dump());
    test::writeText(folder + "/popup.html", "<!DOCTYPE html><html><body>popup</body></html>");
    test::writeText(folder + "/background.js", background);
    return folder;
}

// Installs the unpacked extension in the data folder as a person would, agreeing to the question: its id, or
// nothing when it failed.
std::string installFolder(const std::string& dataPath, const std::string& folder) {
    test::ExtensionRuntime installing(dataPath);
    test::scriptedDialogs().answerAlert(0);  // Install
    const auto installed = installing.run([&](auto done) { installing.manager().installPackage(folder, nullptr, std::move(done)); });
    EXPECT_TRUE(installed.ok()) << installed.error().message;
    return installed.ok() ? installing.manager().records().front().id : std::string();
}

// Opens the page in the window, waits for the extension's background, then clicks its action: the popup's
// view once its own document is ready, or null.
template <typename Window>
WebKitWebView* popupOverAPage(test::ExtensionRuntime& runtime, Window& window, const std::string& page, const std::string& id) {
    window.open(page);
    if (!test::waitUntil([&] { return window.selectedTab() && test::waitForLoad(*window.selectedTab(), page); }, 60)) return nullptr;
    if (!test::waitUntil([&] { return runtime.engine().readyBackgroundCount() == 1; }, 60)) return nullptr;
    if (!runtime.manager().performAction(id).ok()) return nullptr;
    auto* popover = runtime.engine().pageWindows().popover(id);
    if (!popover) return nullptr;
    auto* view = WEBKIT_WEB_VIEW(popover->get_child()->get_first_child()->gobj());
    const bool ready = test::waitUntil(
        [&] { return runtime.engine().pageWindows().isPopupVisible(id) && test::runInExtensionPage(view, kPopupReady) == true; }, 60);
    return ready ? view : nullptr;
}

TEST(ExtensionActionPopup, APopupTurnedIntoAClickClosesAndTheClickHappens) {
    test::ensureWebEnvironment();
    test::TempDir temp;
    test::TempDir data;
    const auto folder = extensionFolder(temp, "popup-to-click",
                                        {{"manifest_version", 3},
                                         {"name", "Popup To Click"},
                                         {"version", "1.0"},
                                         {"permissions", {"storage"}},
                                         {"background", {{"service_worker", "background.js"}}},
                                         {"action", {{"default_popup", "popup.html"}}}},
                                        "chrome.action.onClicked.addListener((tab) => chrome.storage.local.set({ clicked: true }));");
    const auto id = installFolder(data.path(), folder);
    ASSERT_FALSE(id.empty());
    // As the store would have recorded it.
    const auto recordsPath = data.path() + "/WebExtensions/installed.json";
    auto records = json::parse(test::readText(recordsPath));
    records.at(0)["storeIdentifier"] = kPopupToClickStoreIdentifier;
    test::writeText(recordsPath, records.dump());

    test::LoopbackServer site;
    site.route("/page", test::HttpResponse::page("Page"));
    test::TestWindows windows;
    test::ExtensionRuntime runtime(data.path());
    auto& window = windows.make();
    window.registerAsOpen();
    auto* view = popupOverAPage(runtime, window, site.url("/page"), id);
    ASSERT_NE(view, nullptr);
    // The popup goes away as the call is handled, so the page does not wait for the answer.
    EXPECT_EQ(test::runInExtensionPage(view, "try { chrome.action.setPopup({ popup: '' }); return 'sent'; } catch (e) { return String(e); }"), "sent");

    EXPECT_TRUE(test::waitUntil([&] { return !runtime.engine().pageWindows().isPopupVisible(id); }, 30));
    auto lower = id;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    test::ExtensionPage page(runtime.engine(), id, "webkit-extension://" + lower + "/popup.html");
    EXPECT_TRUE(test::waitUntil([&] { return page.run("return (await chrome.storage.local.get('clicked')).clicked === true;") == true; }, 30));
    window.removeFromOpenWindowControllers();
}

// The background answers after a chain of zero-delay timers, as script libraries schedule their steps.
// WebKit slows the timers of a page nobody sees to about one a second, which made popups wait many seconds.
TEST(ExtensionActionPopup, TheHiddenBackgroundAnswersThePopupAtFullPace) {
    test::ensureWebEnvironment();
    test::TempDir temp;
    test::TempDir data;
    const auto folder = extensionFolder(temp, "timer-chain",
                                        {{"manifest_version", 2},
                                         {"name", "Timer Chain"},
                                         {"version", "1.0"},
                                         {"background", {{"scripts", {"background.js"}}}},
                                         {"browser_action", {{"default_popup", "popup.html"}}}},
                                        R"JS(
chrome.runtime.onMessage.addListener((message, sender, respond) => {
  if (message !== "chain") return false;
  const start = performance.now();
  let steps = 0;
  const step = () => { if (++steps === 30) respond(performance.now() - start); else setTimeout(step, 0); };
  setTimeout(step, 0);
  return true;
});)JS");
    const auto id = installFolder(data.path(), folder);
    ASSERT_FALSE(id.empty());

    test::LoopbackServer site;
    site.route("/page", test::HttpResponse::page("Page"));
    test::TestWindows windows;
    test::ExtensionRuntime runtime(data.path());
    auto& window = windows.make();
    window.registerAsOpen();
    auto* view = popupOverAPage(runtime, window, site.url("/page"), id);
    ASSERT_NE(view, nullptr);
    const auto elapsed = test::runInExtensionPage(view, "return await chrome.runtime.sendMessage('chain');");
    ASSERT_TRUE(elapsed.is_number()) << elapsed.dump();
    // Unhindered the chain takes milliseconds; slowed it takes about twenty seconds.
    EXPECT_LT(elapsed.get<double>(), 5000.0);
    window.removeFromOpenWindowControllers();
}

}  // namespace
}  // namespace quenmar
