// An extension's context-menu items and keyboard commands in the real program, chosen with a real
// right-click and pressed with real keys; the extension reports what it heard to the loopback server.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/ProgramExtensionTest.h"

namespace quenmar {
namespace {

using test::shellQuote;

// A link, a paragraph to select words of and plain page, each at a known place; the first pointer move tells
// where the page sits in the window.
const char* kMenuPage = R"HTML(<!DOCTYPE html>
<html><head><title>Menu Page</title></head>
<body style="margin:0">
<a id="link" href="/target.html" style="display:block;margin:20px 20px 0;width:300px;height:80px;background:#ccf">Target link</a>
<p id="words" style="margin:60px 20px 0;height:60px;font-size:40px">Chosen words</p>
<div style="margin:80px 20px 0;width:300px;height:100px;background:#cfc">Plain</div>
<script>
let located = false;
addEventListener("mousemove", (event) => {
  if (located) return;
  located = true;
  fetch("/pointer", { method: "POST", body: JSON.stringify({ x: event.clientX, y: event.clientY }) });
});
</script>
</body></html>)HTML";

// Where the middle of a menu's last entry lies above the bottom of the menu's window (and its first below the top).
constexpr int kLastEntryFromBottom = 26;

// Holds the steps both tests share: put the extension in place with install, give its report paths
// an answer with routeReports, and, once the program runs, find and focus its window with
// pageWindow.
class ExtensionMenusAndCommands : public test::ProgramExtensionTest {
protected:
    // The browser window showing the page, focused.
    std::string pageWindow() {
        // Stays empty if no visible window takes the page's title in time. It is still returned
        // then, so callers check for empty before building a command from it.
        std::string id;
        test::waitUntil([&] {
            // head keeps one id when several windows match. The trailing newline is stripped
            // because the id is spliced into the middle of later shell commands, where a newline
            // would end the command early.
            id = harness.runCommand("xdotool search --onlyvisible --name 'Menu Page' 2>/dev/null | head -1");
            while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
            return !id.empty();
        }, 60);
        // Activating matters for the key presses that follow, since xdotool key without a window
        // sends them to whatever has the focus.
        if (!id.empty()) harness.runCommand("xdotool windowactivate --sync " + id + " 2>/dev/null");
        return id;
    }
    // Takes files by value so the two standard entries can be added to the caller's extras; an
    // extra named manifest.json or background.js is overwritten. The base class is named in the
    // call because this install hides the one it inherits.
    void install(const nlohmann::json& manifest, const std::string& background, std::map<std::string, std::string> files = {}) {
        files["manifest.json"] = manifest.dump(2);
        files["background.js"] = background;
        ProgramExtensionTest::install(files);
    }
    // Gives each path a plain 200 answer. Both tests call it before launch, as the background
    // sends /ready while it is still starting.
    void routeReports(const std::vector<std::string>& paths) {
        for (const auto& path : paths) server.route(path, test::HttpResponse{200, "text/plain", "ok"});
    }
};

// Works through one menu choice after another on the same page. The choice that opens a tab has to
// come last, because expectClick requires every report to name /menu.html as its tab.
TEST_F(ExtensionMenusAndCommands, ItemsChosenWithARightClickReportTheirPlace) {
    const nlohmann::json manifest = {
        {"manifest_version", 2},
        {"name", "Menu Probe"},
        {"version", "1.0"},
        {"background", {{"scripts", {"background.js"}}}},
        {"permissions", {"contextMenus", "http://127.0.0.1/*"}},
    };
    // The ids array collects what each create call returns, in call order. The item without an id
    // is bound to audio, which the page does not have, so it tests the generated id without adding
    // an entry to the menus opened below.
    install(manifest, std::string("const ids = [\n") +
                          "  chrome.contextMenus.create({ id: \"page-item\", title: \"Page Item\", contexts: [\"page\"] }),\n"
                          "  chrome.contextMenus.create({ id: \"link-item\", title: \"Link Item\", contexts: [\"link\"] }),\n"
                          "  chrome.contextMenus.create({ id: \"look-up\", title: \"Look Up %s\", contexts: [\"selection\"] }),\n"
                          "  chrome.contextMenus.create({ id: \"tools\", title: \"Tools\", contexts: [\"selection\"] }),\n"
                          "  chrome.contextMenus.create({ id: \"count\", parentId: \"tools\", title: \"Count\", contexts: [\"selection\"] }),\n"
                          "  chrome.contextMenus.create({ title: \"Generated\", contexts: [\"audio\"] }),\n"
                          "  chrome.contextMenus.create({ id: \"small\", title: \"Small\", type: \"radio\", contexts: [\"selection\"] }),\n"
                          "  chrome.contextMenus.create({ id: \"large\", title: \"Large\", type: \"radio\", contexts: [\"selection\"] }),\n"
                          "];\n"
                          "chrome.contextMenus.onClicked.addListener((info, tab) => " +
                          reportToComputed("\"/clicked-\" + info.menuItemId", "{ info, tab: { id: tab.id, url: tab.url } }") + ");\n" +
                          reportTo("/ready", "ids") + ";\n");
    routeReports({"/ready", "/pointer", "/clicked-page-item", "/clicked-link-item", "/clicked-look-up", "/clicked-count", "/clicked-large"});
    server.route("/menu.html", test::HttpResponse{200, "text/html; charset=utf-8", kMenuPage});
    server.route("/target.html", test::HttpResponse::page("Target"));
    const auto pid = harness.launch({server.url("/menu.html")});
    const auto ready = body(server.waitForRequest("/ready", 60));
    // The item created without an id answers with the number 1, not a string. The comparison is
    // exact, so order and types both count.
    EXPECT_EQ(ready, (nlohmann::json{"page-item", "link-item", "look-up", "tools", "count", 1, "small", "large"})) << "create answers with the id at once\n" << harness.output(pid);

    const auto window = pageWindow();
    ASSERT_FALSE(window.empty()) << harness.output(pid);
    // The page reports only its first mousemove, so this move to a known window position must come
    // before any other pointer use.
    harness.runCommand("xdotool mousemove --window " + window + " 700 600");
    const auto pointer = body(server.waitForRequest("/pointer", 60));
    ASSERT_TRUE(pointer.is_object()) << harness.output(pid);
    // The page's origin inside the window is the position sent minus the position the page saw. If
    // the page reports 700, 520, then left is 0 and top is 80, and page point 170, 60 is clicked
    // at window point 170, 140. This relies on one CSS pixel being one window pixel.
    const int left = 700 - pointer["x"].get<int>(), top = 600 - pointer["y"].get<int>();
    // The extensions' entries come last: the pointer picks the menu's last entry (the first with
    // `fromTop`; the menu is a window of its own) and leaves the menu, so that the keys alone move on.
    const auto chooseFromMenu = [&](int x, int y, const std::string& keys, bool fromTop = false) {
        // x and y are page coordinates, moved by left and top into window coordinates; button 3
        // opens the context menu there.
        harness.runCommand("xdotool mousemove --window " + window + " " + std::to_string(left + x) + " " + std::to_string(top + y) + " click 3");
        std::map<std::string, int> geometry;
        // A failed ASSERT returns from this lambda only, not from the test, so no keys are sent
        // when no menu showed up.
        ASSERT_TRUE(test::waitUntil([&] {
            // Emptied on every try so that values from an earlier try cannot be mixed with this
            // one.
            geometry.clear();
            // With --shell the geometry comes as lines such as X=400 and HEIGHT=300, which the
            // loop below splits at the equals sign. Lines whose value does not start with a digit
            // are passed over, so stoi has a number to read.
            const auto shell = harness.runCommand("xdotool search --onlyvisible --name '^quenmar$' getwindowgeometry --shell 2>/dev/null");
            std::istringstream lines(shell);
            for (std::string line; std::getline(lines, line);)
                if (const auto equals = line.find('='); equals != std::string::npos && std::isdigit(static_cast<unsigned char>(line[equals + 1])))
                    geometry[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
            // xdotool prints HEIGHT after X, Y and WIDTH, so its presence means the menu is open
            // and its place is known.
            return geometry.count("HEIGHT") > 0;
        })) << "no menu opened at " << x << "," << y;
        // These are screen coordinates. For a menu at 400, 300 sized 200 by 400, the pointer goes
        // to 500, 674 for the last entry or 500, 326 for the first, then out to 370, 270. One
        // xdotool call does it all in order, and the delay spaces out the keys.
        harness.runCommand("xdotool mousemove " + std::to_string(geometry["X"] + geometry["WIDTH"] / 2) + " " +
                           std::to_string(fromTop ? geometry["Y"] + kLastEntryFromBottom : geometry["Y"] + geometry["HEIGHT"] - kLastEntryFromBottom) +
                           " mousemove " +
                           std::to_string(geometry["X"] - 30) + " " + std::to_string(geometry["Y"] - 30) + " key --delay 150 " + keys);
    };

    // Compares only the listed keys, so a report may carry more. Each item is chosen at most once
    // in this test, so the path alone tells which choice a report belongs to.
    const auto expectClick = [&](const std::string& id, const nlohmann::json& expectedInfo) {
        const auto report = body(server.waitForRequest("/clicked-" + id, 30));
        ASSERT_TRUE(report.is_object()) << id << "\n" << harness.output(pid);
        for (const auto& [key, value] : expectedInfo.items()) EXPECT_EQ(report["info"][key], value) << id << ": " << key << " in " << report.dump();
        EXPECT_EQ(report["tab"]["url"], server.url("/menu.html")) << id;
        EXPECT_TRUE(report["tab"]["id"].is_number_integer()) << id;
    };

    // The plain block spans y 300 to 400, clear of the link at 20 to 100 and the words at 160 to
    // 220.
    chooseFromMenu(170, 350, "Return");
    expectClick("page-item", {{"menuItemId", "page-item"}, {"pageUrl", server.url("/menu.html")}, {"editable", false}});
    // Has to be asked before the next choice, which does click the link item.
    EXPECT_FALSE(server.wasRequested("/clicked-link-item"));

    chooseFromMenu(170, 60, "Return");
    expectClick("link-item", {{"menuItemId", "link-item"}, {"linkUrl", server.url("/target.html")}, {"pageUrl", server.url("/menu.html")}});

    // Two items for a selection sit under the extension's name; the second opens a submenu of its own.
    harness.runCommand("xdotool mousemove --window " + window + " " + std::to_string(left + 90) + " " + std::to_string(top + 190) +
                       " click --repeat 2 --delay 80 1");
    // The double click selected "Chosen", and right-clicking inside the selection keeps it for all
    // three choices. Right opens the extension's submenu and each Down moves one entry: Look Up,
    // Tools, Small, Large. One Down therefore reaches Look Up.
    chooseFromMenu(90, 190, "Right Down Return");
    expectClick("look-up", {{"menuItemId", "look-up"}, {"selectionText", "Chosen"}});
    // Two Downs reach Tools, the second Right opens its submenu, and one more Down lands on Count.
    chooseFromMenu(90, 190, "Right Down Down Right Down Return");
    expectClick("count", {{"menuItemId", "count"}, {"parentMenuItemId", "tools"}, {"selectionText", "Chosen"}});
    // The first of a radio run is the one checked until another is chosen.
    chooseFromMenu(90, 190, "Right Down Down Down Down Return");
    expectClick("large", {{"menuItemId", "large"}, {"wasChecked", false}, {"checked", true}});

    // The browser's own link entries beside the extension's each keep their own action: the first opens
    // a tab in this window, not another window.
    chooseFromMenu(170, 60, "Return", true);
    ASSERT_TRUE(server.waitForRequest("/target.html", 30)) << harness.output(pid);
    // A tab in the same window leaves one matching title, whether it reads Menu Page or Target; a
    // second window would make the count 2. The newline is part of what wc prints.
    EXPECT_EQ(harness.runCommand("xdotool search --onlyvisible --name '^(Menu Page|Target)$' 2>/dev/null | wc -l"), "1\n");
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

// Covers three fates of a suggested key: free and so bound, already the browser's and so left
// alone, and bound to the toolbar action, which opens a popup instead of firing onCommand.
TEST_F(ExtensionMenusAndCommands, SuggestedKeysFireCommandsButLeaveTheBrowsersKeys) {
    const nlohmann::json manifest = {
        {"manifest_version", 2},
        {"name", "Command Probe"},
        {"version", "1.0"},
        {"background", {{"scripts", {"background.js"}}}},
        {"permissions", {"http://127.0.0.1/*"}},
        {"commands",
         {{"say-hello", {{"suggested_key", {{"default", "Ctrl+Shift+Y"}, {"mac", "Command+Shift+Y"}}}, {"description", "Say hello"}}},
          {"new-tab-please", {{"suggested_key", {{"default", "Ctrl+T"}}}, {"description", "Clashes with New Tab"}}},
          {"_execute_browser_action", {{"suggested_key", {{"linux", "Alt+Shift+P"}}}}}}},
        {"browser_action", {{"default_popup", "popup.html"}}},
    };
    // getAll is called after both listeners are added, so once /ready arrives the keys can be
    // pressed without losing an event. The popup's script is a file of its own because the default
    // extension policy blocks inline scripts.
    install(manifest, "chrome.commands.onCommand.addListener((command, tab) => " +
                          reportToComputed("\"/command-\" + command", "{ command, tab: tab && { id: tab.id, url: tab.url } }") + ");\n" +
                          "chrome.tabs.onCreated.addListener(() => " + reportTo("/tab-created", "true") + ");\n" +
                          "chrome.commands.getAll((commands) => " + reportTo("/ready", "commands") + ");\n",
            {{"popup.html", "<!DOCTYPE html><title>Popup</title><script src=\"popup.js\"></script>"},
             {"popup.js", reportTo("/popup-opened", "true") + ";\n"}});
    routeReports({"/ready", "/command-say-hello", "/command-new-tab-please", "/tab-created", "/popup-opened"});
    server.route("/menu.html", test::HttpResponse{200, "text/html; charset=utf-8", kMenuPage});
    const auto pid = harness.launch({server.url("/menu.html")});
    const auto ready = body(server.waitForRequest("/ready", 60));
    // Shortcuts come back with Shift first, so Ctrl+Shift+Y reads Shift+Ctrl+Y. The list is in
    // name order, which is also the manifest's order, as nlohmann::json sorts object keys. A
    // command without a description reports an empty one.
    EXPECT_EQ(ready, (nlohmann::json{{{"name", "_execute_browser_action"}, {"description", ""}, {"shortcut", "Shift+Alt+P"}},
                                     {{"name", "new-tab-please"}, {"description", "Clashes with New Tab"}, {"shortcut", ""}},
                                     {{"name", "say-hello"}, {"description", "Say hello"}, {"shortcut", "Shift+Ctrl+Y"}}}))
        << "the key the browser uses is reported unbound\n" << harness.output(pid);

    const auto window = pageWindow();
    ASSERT_FALSE(window.empty()) << harness.output(pid);
    harness.runCommand("xdotool key --clearmodifiers ctrl+shift+y");
    const auto command = body(server.waitForRequest("/command-say-hello", 30));
    ASSERT_TRUE(command.is_object()) << harness.output(pid);
    EXPECT_EQ(command["tab"]["url"], server.url("/menu.html"));

    // The toolbar action's own command opens its popup.
    harness.runCommand("xdotool key --clearmodifiers alt+shift+p");
    // Waiting for the popup's own script shows that it loaded, and makes sure the Escape that
    // follows has a popup to close before Ctrl+T is pressed.
    EXPECT_TRUE(server.waitForRequest("/popup-opened", 30)) << harness.output(pid);
    harness.runCommand("xdotool key Escape");

    harness.runCommand("xdotool key --clearmodifiers ctrl+t");
    EXPECT_TRUE(server.waitForRequest("/tab-created", 30)) << "Ctrl+T still opens a tab\n" << harness.output(pid);
    // Checked after /tab-created, because before Ctrl+T has been handled this would hold without
    // proving anything.
    EXPECT_FALSE(server.wasRequested("/command-new-tab-please"));
    EXPECT_TRUE(harness.terminate(pid).has_value());
}

}  // namespace
}  // namespace quenmar
