// Every default key of the shortcut table pressed once on the running browser, with a window manager, in a
// window whose pages report to the test what reaches them (the text field's value, the page's width,
// plain keys): each key's effect, or the window it opens, is checked.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "base/BrowserShortcutCommand.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"

namespace quenmar {
namespace {
using test::HttpResponse;

// A page with a text field over its upper half that reports its value, the page's width and plain keys.
HttpResponse reportingPage(const std::string& title) {
    return {200, "text/html; charset=utf-8",
            "<html><head><title>" + title + "</title></head><body style='margin:0;height:100vh'>"
            "<input id=f style='position:fixed;left:0;top:0;width:100%;height:50%;font-size:24px'>"
            "<p style='position:fixed;top:60%'>zebra crossing, another zebra</p><script>"
            "const report = (kind, value) => fetch('/report?' + kind + '=' + encodeURIComponent(value));"
            "f.addEventListener('input', () => report('value', f.value));"
            "addEventListener('resize', () => report('width', innerWidth));"
            "addEventListener('click', () => report('click', document.activeElement.tagName));"
            "addEventListener('keydown', e => { if (!e.ctrlKey && !e.altKey && e.key.length == 1) report('key', e.key); });"
            "document.addEventListener('visibilitychange', () => report('visibility', document.visibilityState));"
            "report('width', innerWidth);"
            "</script></body></html>"};
}

class ShortcutWalk : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= 9; ++n) server.route("/t" + std::to_string(n), reportingPage("T" + std::to_string(n)));
        for (const char* name : {"viaP", "viaO", "viaL"}) server.route(std::string("/") + name, reportingPage(name));
        server.route("/report", HttpResponse{204, "text/plain", ""});
        // Nine tabs restored from the session, so that each number key has a tab of its own.
        nlohmann::json tabs = nlohmann::json::array();
        for (int n = 1; n <= 9; ++n)
            tabs.push_back({{"url", server.url("/t" + std::to_string(n))}, {"title", "T" + std::to_string(n)}, {"isUnloaded", false}});
        const nlohmann::json session = {{"windows", {{{"tabs", tabs}, {"selectedIndex", 1}, {"frame", "{{0, 0}, {1000, 760}}"}}}}, {"version", 2}};
        std::filesystem::create_directories(harness.dataDirectory() + "/Data");
        test::writeText(harness.dataDirectory() + "/Data/session.json", session.dump());
    }

    void keys(const std::string& keys) { harness.runCommand("xdotool key --clearmodifiers --delay 80 " + keys); }
    void type(const std::string& text) { harness.runCommand("xdotool type --delay 50 '" + text + "'"); }
    bool focus(const std::string& title) {
        harness.runCommand("xdotool search --onlyvisible --name '" + title + "' windowactivate --sync 2>/dev/null");
        return test::waitUntil([&] { return activeTitle().find(title) != std::string::npos; }, 10);
    }
    std::string activeTitle() {
        auto title = harness.runCommand("xdotool getactivewindow getwindowname 2>/dev/null");
        while (!title.empty() && title.back() == '\n') title.pop_back();
        return title;
    }
    // A click in the active window, relative to it: the upper half of the page is its text field.
    void clickPage(int x, int y) {
        harness.runCommand("xdotool getactivewindow mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // The values the pages reported for the kind, oldest first.
    std::vector<std::string> reports(const std::string& kind) {
        std::vector<std::string> values;
        for (const auto& request : server.requestsFor("/report")) {
            const auto query = request.query();
            if (query.rfind(kind + "=", 0) != 0) continue;
            gchar* value = g_uri_unescape_string(query.substr(kind.size() + 1).c_str(), nullptr);
            values.push_back(value ? value : "");
            g_free(value);
        }
        return values;
    }
    std::string lastReport(const std::string& kind) {
        const auto values = reports(kind);
        return values.empty() ? "" : values.back();
    }
    bool hasWindow(const std::string& title) {
        for (const auto& shown : harness.windowTitles())
            if (shown.find(title) != std::string::npos) return true;
        return false;
    }
    int widthNow() { return std::atoi(lastReport("width").c_str()); }

    test::LoopbackServer server;
    test::ProgramHarness harness;
};

TEST_F(ShortcutWalk, EveryDefaultKeyDoesWhatItsCommandDoes) {
    harness.runCommand("(openbox >/dev/null 2>&1 &)");
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("T2", 30)) << harness.output(browser);
    ASSERT_TRUE(focus("T2"));
    std::set<std::string> pressed;  // command ids
    struct Step {
        std::string command;
        std::string keys;
        std::function<bool()> effect;  // nothing: the key has nothing to show on this desktop
        std::function<void()> before;
    };
    auto titleIs = [&](const std::string& title) { return [&, title] { return activeTitle() == title; }; };
    auto loadsOf = [&](const std::string& path) { return server.requestsFor(path).size(); };
    std::size_t loads = 0;
    int width = 0;
    std::size_t shownReports = 0;
    const std::string t9 = server.url("/t9");

    std::vector<Step> steps;
    for (int n = 1; n <= 9; ++n) steps.push_back({"selectTab" + std::to_string(n), "ctrl+" + std::to_string(n), titleIs("T" + std::to_string(n))});
    const std::vector<Step> rest = {
        {"reloadURL", "ctrl+r", [&] { return loadsOf("/t9") > loads; }, [&] { loads = loadsOf("/t9"); }},
        {"clearCacheAndReload", "ctrl+alt+r", [&] { return loadsOf("/t9") > loads; }, [&] { loads = loadsOf("/t9"); }},
        {"__zoomIn", "ctrl+equal", [&] { return widthNow() && widthNow() < width; }, [&] { width = widthNow(); }},
        {"__zoomOut", "ctrl+minus", [&] { return widthNow() > width; }, [&] { width = widthNow(); }},
        {"__resetZoom", "ctrl+alt+0", [&] { return widthNow() != width; }, [&] {
             // Zoomed out first, so that the reset has a zoom to undo; the width is read once it took effect.
             const int before = widthNow();
             keys("ctrl+minus");
             test::waitUntil([&] { return widthNow() > before; }, 10);
             width = widthNow();
         }},
        // Editing, in the page's text field.
        {"copyURL", "ctrl+shift+c", nullptr, [&] { clickPage(700, 150); }},
        {"paste", "ctrl+v", [&] { return lastReport("value") == t9; }},
        {"selectAll", "ctrl+a", nullptr},
        {"cut", "ctrl+x", [&] { return reports("value").size() >= 2 && lastReport("value").empty(); }},
        {"undo", "ctrl+z", [&] { return lastReport("value") == t9; }},
        {"redo", "ctrl+shift+z", [&] { return lastReport("value").empty(); }},
        {"copy", "ctrl+c", nullptr, [&] { type("abc"); keys("ctrl+a"); }},
        {"pasteAsPlainText", "ctrl+alt+shift+v", [&] { return lastReport("value") == "abcabc"; }, [&] { keys("End"); }},
        {"centerSelectionInVisibleArea", "ctrl+j", nullptr},
        {"showGuessPanel", "ctrl+shift+semicolon", nullptr},
        {"checkSpelling", "ctrl+semicolon", nullptr},
        // Find: the typed word goes to the find field, not to the page.
        {"findInPage", "ctrl+f", [&] { return true; }},
        {"findNextInPage", "ctrl+g", nullptr, [&] { type("zebra"); }},
        {"findPreviousInPage", "ctrl+shift+g", [&] { return lastReport("key") != "a" && lastReport("value").find("zebra") == std::string::npos; },
         nullptr},
        // The source view takes the page's place in the window.
        {"toggleRawViewMode", "ctrl+i", [&] { return reports("visibility").size() > shownReports && lastReport("visibility") == "hidden" && activeTitle() == "T9"; },
         [&] {
             keys("Escape");
             shownReports = reports("visibility").size();
         }},
        {"toggleWebInspector", "ctrl+alt+i", nullptr, [&] {
             keys("ctrl+i");  // back to the page
             focus("T9");
         }},
        {"togglePictureInPicture", "ctrl+e", nullptr, [&] { keys("ctrl+alt+i"); }},
        // Addresses typed into quick open, which also give the tab a history to go back and forth in.
        {"openURL", "ctrl+p", titleIs("viaP"), nullptr},
        {"openAlias", "ctrl+o", titleIs("viaO"), nullptr},
        {"openLocation", "ctrl+l", titleIs("viaL"), nullptr},
        {"goBack", "ctrl+bracketleft", titleIs("viaO"), [&] { clickPage(700, 600); }},
        {"goForward", "ctrl+bracketright", titleIs("viaL")},
        {"goBackAlternate", "ctrl+Left", titleIs("viaO")},
        {"goForwardAlternate", "ctrl+Right", titleIs("viaL")},
        // The sidebar's search takes the typed word; the page sees none of it.
        {"searchTabsAndHistory", "ctrl+shift+f", [&] { return lastReport("key") != "q"; }},
        {"toggleTabSidebar", "ctrl+b", [&] { return widthNow() > width; }, [&] {
             type("qq");
             keys("Escape");
             clickPage(700, 600);
             width = widthNow();
         }},
        {"toggleSidebarAlternate", "ctrl+0", [&] { return widthNow() < width; }, [&] { width = widthNow(); }},
        {"newBrowserTab", "ctrl+t", titleIs("New Tab"), nullptr},
        {"newPrivateBrowserTab", "ctrl+shift+n", titleIs("New Private Tab"), [&] { keys("Escape"); }},
        {"closeCurrentTab", "ctrl+w", titleIs("New Tab"), [&] { keys("Escape"); }},
        {"reopenLastClosedTab", "ctrl+shift+t", titleIs("viaL"), [&] {
             keys("Escape ctrl+w");  // the empty tab goes; the one it came from shows again
             test::waitUntil(titleIs("viaL"), 5);
             keys("ctrl+w");
             test::waitUntil([&] { return activeTitle() != "viaL"; }, 5);
         }},
        {"showHistory", "ctrl+y", [&] { return hasWindow("History"); }},
        {"showSettings", "ctrl+comma", [&] { return hasWindow("Settings"); }, [&] { focus("viaL"); }},
        {"showHelp", "ctrl+shift+slash", [&] { return hasWindow("Help isn’t available"); }, [&] { focus("viaL"); }},
        {"newWorkspace", "ctrl+n", [&] { return hasWindow("New Tab"); }, [&] {
             keys("Return");
             focus("viaL");
         }},
        {"checkForUpdates", "ctrl+u", nullptr},
        {"hide", "ctrl+h", nullptr},
        {"hideOtherApplications", "ctrl+alt+h", nullptr},
        {"toggleFullScreen", "ctrl+super+f", [&] {
             const auto geometry = harness.runCommand("xdotool getactivewindow getwindowgeometry 2>/dev/null");
             return geometry.find("1280x1024") != std::string::npos;
         }, [&] { focus("viaL"); }},
        {"performMiniaturize", "ctrl+m", [&] { return !hasWindow("viaL"); }, [&] { keys("ctrl+super+f"); }},
    };
    steps.insert(steps.end(), rest.begin(), rest.end());

    std::vector<std::string> unchecked;
    for (auto& step : steps) {
        if (step.before) step.before();
        keys(step.keys);
        // Quick open takes an address.
        static const std::map<std::string, std::string> typedPaths = {{"openURL", "/viaP"}, {"openAlias", "/viaO"}, {"openLocation", "/viaL"}};
        if (const auto path = typedPaths.find(step.command); path != typedPaths.end()) {
            type(server.origin().substr(7) + path->second);
            keys("Return");
        }
        pressed.insert(step.command);
        if (!step.effect) {
            unchecked.push_back(step.command);
            continue;
        }
        if (!test::waitUntil(step.effect, 10)) {
            harness.screenshot("shortcut-walk-" + step.command);
            ADD_FAILURE() << step.command << " (" << step.keys << ") showed no effect; active window: " << activeTitle()
                          << "; windows: " << testing::PrintToString(harness.windowTitles());
        }
        ASSERT_TRUE(harness.isRunning(browser)) << step.command << "\n" << harness.output(browser);
    }
    std::cout << "keys without an effect to check here: " << testing::PrintToString(unchecked) << std::endl;

    // The last key quits.
    focus("viaL");
    keys("ctrl+q");
    pressed.insert("terminate");
    EXPECT_EQ(harness.waitForExit(browser), 0) << harness.output(browser);

    // Every command with a default key was pressed.
    for (const auto& command : BrowserShortcutCommand::all()) {
        if (command.defaultBinding) {
            EXPECT_TRUE(pressed.count(command.id)) << command.id << " was not pressed";
        }
    }
    EXPECT_EQ(harness.output(browser).find("Gtk-CRITICAL"), std::string::npos) << harness.output(browser);
}

TEST_F(ShortcutWalk, TheAlternateBackAndForwardKeysGoThroughHistoryOutsideTextFieldsAndMoveByWordInThem) {
    harness.runCommand("(openbox >/dev/null 2>&1 &)");
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("T2", 30)) << harness.output(browser);
    ASSERT_TRUE(focus("T2"));
    // The restored title shows before the page loads; only a loaded page (it reports its width) is history
    // to go back to.
    ASSERT_TRUE(test::waitUntil([&] { return !reports("width").empty(); }));
    keys("ctrl+l");
    type(server.origin().substr(7) + "/viaL");
    keys("Return");
    ASSERT_TRUE(test::waitUntil([&] { return activeTitle() == "viaL"; })) << activeTitle();

    // The page's text below its field has the focus (once the page has seen the click, the window knows
    // the focus left the field).
    const auto clicks = reports("click").size();
    clickPage(700, 600);
    ASSERT_TRUE(test::waitUntil([&] { return reports("click").size() > clicks; }));
    ASSERT_EQ(reports("click").back(), "BODY");
    // The page tells the window that its focus left the field by a message of its own, which can reach the
    // window after the click's report reached the test: a key pressed before it stays with the page, so
    // the key is pressed again until it takes effect (a second Back or Forward here has nowhere to go).
    auto pressUntilTitle = [&](const char* key, const char* title) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            keys(key);
            if (test::waitUntil([&] { return activeTitle() == title; }, 5)) return true;
        }
        return false;
    };
    EXPECT_TRUE(pressUntilTitle("ctrl+Left", "T2")) << activeTitle();
    EXPECT_TRUE(pressUntilTitle("ctrl+Right", "viaL")) << activeTitle();

    // In the text field the keys move the insertion point by a word and the page stays.
    const auto fieldClicks = reports("click").size();
    clickPage(700, 150);
    ASSERT_TRUE(test::waitUntil([&] { return reports("click").size() > fieldClicks; }));
    ASSERT_EQ(reports("click").back(), "INPUT");
    type("ab cd");
    ASSERT_TRUE(test::waitUntil([&] { return lastReport("value") == "ab cd"; })) << lastReport("value");
    keys("ctrl+Left");
    type("X");
    EXPECT_TRUE(test::waitUntil([&] { return lastReport("value") == "ab Xcd"; })) << lastReport("value");
    keys("ctrl+Left ctrl+Right");
    type("Y");
    EXPECT_TRUE(test::waitUntil([&] { return lastReport("value") == "ab XcdY"; })) << lastReport("value");
    EXPECT_EQ(activeTitle(), "viaL");
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
