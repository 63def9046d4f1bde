// The running browser's sidebar with its history and saved links, driven by real clicks and keys: pages
// visited in the window are listed by the panel's search, a search for a title word finds an older
// visit, clicking a listed visit opens it, "Older than 7 days" in the Clear menu removes only the old
// visits from "items.json", and clicking a saved link opens it.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/JsonConventions.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "window/support/ProgramWindowShots.h"

namespace quenmar {
namespace {
using test::HttpResponse;

// A page whose whole area is a link, so that a click anywhere on it follows the link.
HttpResponse linkPage(const std::string& title, const std::string& target) {
    return {200, "text/html; charset=utf-8",
            "<html><head><title>" + title + "</title></head><body style='margin:0'><a href='" + target +
                "' style='display:block;height:100vh;background:#00ff00'>next</a></body></html>"};
}

struct ShotArea {
    int x, y, width, height;
};

using Geometry = test::WindowGeometry;

// A screenshot read in the window's coordinates.
class Shot {
public:
    Shot(const std::string& path, const Geometry& window)
        : pixbuf_(gdk_pixbuf_new_from_file(path.c_str(), nullptr), &g_object_unref), window_(window) {}
    // Every pixel of the area has the colour of its first one.
    bool isBlank(const ShotArea& r) const {
        if (!contains(r.x + r.width - 1, r.y + r.height - 1)) return false;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (std::memcmp(at(x, y), at(r.x, r.y), 3) != 0) return false;
        return true;
    }
    // The light blue of the selected row.
    bool isSelectionColour(int x, int y) const { return contains(x, y) && at(x, y)[0] < 170 && at(x, y)[2] > 220; }

private:
    bool contains(int x, int y) const {
        return pixbuf_ && window_.x + x < gdk_pixbuf_get_width(pixbuf_.get()) && window_.y + y < gdk_pixbuf_get_height(pixbuf_.get());
    }
    const guchar* at(int x, int y) const {
        return gdk_pixbuf_read_pixels(pixbuf_.get()) + (window_.y + y) * gdk_pixbuf_get_rowstride(pixbuf_.get()) +
               (window_.x + x) * gdk_pixbuf_get_n_channels(pixbuf_.get());
    }

    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf_;
    Geometry window_;
};

class SidebarHistoryProgram : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/start", linkPage("Start Page", "/first"));
        server.route("/first", linkPage("Walrus first", "/second"));
        server.route("/second", HttpResponse::page("Walrus second"));
        server.route("/saved", HttpResponse::page("Kept Recipe"));
        server.route("/narwhal-recent", HttpResponse::page("Narwhal notes"));
        server.route("/narwhal-old", HttpResponse::page("Narwhal archive"));
        const std::string data = harness.dataDirectory() + "/Data";
        std::filesystem::create_directories(data);
        // Visits of other days: three days ago and ten days ago.
        const auto now = std::chrono::system_clock::now();
        nlohmann::json items = nlohmann::json::array();
        for (auto [path, title, days] : {std::tuple{"/narwhal-recent", "Narwhal notes", 3}, std::tuple{"/narwhal-old", "Narwhal archive", 10}})
            items.push_back({{"uuid", makeUuid()},
                             {"type", "url"},
                             {"content", server.url(path)},
                             {"title", title},
                             {"lastVisitedAt", toReferenceSeconds(now - std::chrono::hours(24 * days))}});
        test::writeText(itemsPath(), items.dump());
        test::writeText(data + "/saved.json",
                        nlohmann::json::array({{{"id", makeUuid()}, {"title", "Kept Recipe"}, {"url", server.url("/saved")}}}).dump());
        const nlohmann::json session = {
            {"windows",
             {{{"tabs", {{{"url", server.url("/start")}, {"title", "Start Page"}, {"isUnloaded", false}}}},
               {"selectedIndex", 0},
               {"frame", "{{40, 40}, {1000, 700}}"}}}},
            {"version", 2}};
        test::writeText(data + "/session.json", session.dump());
    }

    Shot shot(const std::string& name) const { return Shot(harness.screenshot(name), window); }
    std::string itemsPath() const { return harness.dataDirectory() + "/Data/items.json"; }
    bool stored(const std::string& path) const { return test::readText(itemsPath()).find(server.url(path) + "\"") != std::string::npos; }
    int requestsFor(const std::string& path) const { return int(server.requestsFor(path).size()); }
    Geometry windowGeometry(const std::string& title) const { return test::windowGeometry(harness, title); }
    // Real pointer input at a point of the window.
    void click(int x, int y) const { harness.runCommand(move(x, y) + " sleep 0.2 click 1"); }
    std::string move(int x, int y) const {
        return "xdotool mousemove --sync " + std::to_string(window.x + x) + " " + std::to_string(window.y + y);
    }
    void keys(const std::string& keys) const { harness.runCommand("xdotool key --delay 60 " + keys); }
    // Clicks into the panel's search field and replaces its text with the typed one.
    void search(const std::string& text) const {
        click(kPanelX, window.height - kSearchFromBottom);
        keys("ctrl+a BackSpace");
        if (!text.empty()) harness.runCommand("xdotool type --delay 40 '" + text + "'");
    }

    // Points in the window: the middle of the panel's width, the search field above the bottom ring.
    static constexpr int kPanelX = 130;
    static constexpr int kSearchFromBottom = 38;
    // Searching "walrus": the open tab's row, the History heading, today's site row, then its visits
    // newest first, 44 points each.
    static constexpr int kFirstTabRow = 104;
    static constexpr int kWalrusFirstRow = 266;
    static constexpr ShotArea kWalrusFirstText{56, 258, 60, 10};
    // Searching "narwhal": no tab matches; the History heading, then the day three days ago with its
    // site and visit rows, then the day ten days ago.
    static constexpr int kNarwhalHeading = 101;
    static constexpr int kNarwhalNotesRow = 206;
    static constexpr int kClearX = 237;
    static constexpr int kOlderThan7DaysX = 223, kOlderThan7DaysY = 220;
    // Where the rows of the day ten days ago stood (x, y, width, height).
    static constexpr ShotArea kOlderDayRows{20, 236, 200, 100};
    // A strip of the page that the Clear menu covers.
    static constexpr ShotArea kClearMenuOverPage{284, 170, 16, 100};
    // No search: three tab rows below the toolbar band, then the Saved heading and its row.
    static constexpr int kThirdTabRow = 184;
    static constexpr int kSavedRow = 253;

    test::LoopbackServer server;
    test::ProgramHarness harness;
    Geometry window;
};

TEST_F(SidebarHistoryProgram, VisitsAreSearchedOpenedAndClearedFromThePanelAndSavedLinksOpen) {
    const pid_t browser = harness.launch();
    ASSERT_TRUE(harness.waitForWindowTitle("Start Page", 30)) << harness.output(browser);
    window = windowGeometry("Start Page");
    ASSERT_GT(window.width, 600) << harness.output(browser);
    harness.runCommand("xdotool search --onlyvisible --name 'Start Page' windowactivate --sync 2>/dev/null");

    // Two pages visited in the tab by clicking their links.
    click(window.width - 200, window.height / 2);
    ASSERT_TRUE(harness.waitForWindowTitle("Walrus first", 30)) << harness.output(browser);
    click(window.width - 200, window.height / 2);
    ASSERT_TRUE(harness.waitForWindowTitle("Walrus second", 30)) << harness.output(browser);
    ASSERT_TRUE(test::waitUntil([&] { return stored("/first") && stored("/second"); })) << test::readText(itemsPath());

    // The panel's search lists both visits under today's site row.
    search("walrus");
    ASSERT_TRUE(test::waitUntil([&] { return !shot("sidebar-history-walrus").isBlank(kWalrusFirstText); }));
    // The older visit's row opens it in a new tab: the server is asked for it again.
    click(kPanelX - 30, kWalrusFirstRow);
    EXPECT_TRUE(test::waitUntil([&] { return requestsFor("/first") == 2; })) << harness.output(browser);
    EXPECT_TRUE(harness.waitForWindowTitle("Walrus first", 30));

    // No tab is called so: the tab rows go and the history lists both days.
    search("narwhal");
    ASSERT_TRUE(test::waitUntil([&] { return !shot("sidebar-history-narwhal").isSelectionColour(18, kFirstTabRow); }));
    // The Clear button shows while the pointer is over the History heading.
    harness.runCommand(move(kPanelX, kNarwhalHeading) + " sleep 0.5");
    click(kClearX, kNarwhalHeading);
    // The menu opens over the page's edge.
    ASSERT_TRUE(test::waitUntil([&] { return !shot("sidebar-history-clear-menu").isBlank(kClearMenuOverPage); }));
    click(kOlderThan7DaysX, kOlderThan7DaysY);
    // The pointer leaves the rows, so that no tooltip covers them.
    harness.runCommand(move(600, 600));
    ASSERT_TRUE(test::waitUntil([&] { return !stored("/narwhal-old"); })) << test::readText(itemsPath());
    EXPECT_TRUE(stored("/narwhal-recent") && stored("/first") && stored("/second")) << test::readText(itemsPath());
    // The panel follows the history: the older day's rows go.
    EXPECT_TRUE(test::waitUntil([&] { return shot("sidebar-history-cleared").isBlank(kOlderDayRows); }));

    click(kPanelX - 30, kNarwhalNotesRow);
    EXPECT_TRUE(server.waitForRequest("/narwhal-recent", 30)) << harness.output(browser);
    EXPECT_TRUE(harness.waitForWindowTitle("Narwhal notes", 30));

    // Without a search the panel lists the three tabs, the new one selected, and the Saved section.
    search("");
    ASSERT_TRUE(test::waitUntil([&] { return shot("sidebar-saved").isSelectionColour(18, kThirdTabRow); }));
    click(kPanelX - 30, kSavedRow);
    EXPECT_TRUE(server.waitForRequest("/saved", 30)) << harness.output(browser);
    EXPECT_TRUE(harness.waitForWindowTitle("Kept Recipe", 30));
    EXPECT_EQ(harness.terminate(browser), 0);
}

}  // namespace
}  // namespace quenmar
