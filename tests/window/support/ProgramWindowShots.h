#pragma once
// What the real-program window tests read off the screen: a window's place by its title, screenshots as
// pixel buffers, and a page of one flat colour whose edges can be found in them.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar::test {

inline HttpResponse colouredPage(const std::string& title) {
    return {200, "text/html; charset=utf-8",
            "<html><head><title>" + title + "</title></head><body style='margin:0;background:#00ff00;height:100vh'></body></html>"};
}

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window is found once it is viewable: its title can come before the display server maps it.
inline WindowGeometry windowGeometry(const ProgramHarness& harness, const std::string& title) {
    WindowGeometry geometry;
    waitUntil([&] {
        std::istringstream lines(harness.runCommand("xdotool search --onlyvisible --name '" + title + "' getwindowgeometry --shell 2>/dev/null"));
        std::map<std::string, int> values;
        for (std::string line; std::getline(lines, line);)
            if (auto eq = line.find('='); eq != std::string::npos && line.compare(0, 6, "WINDOW") != 0)
                values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        geometry = {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
        return geometry.width > 0;
    }, 30);
    return geometry;
}

// The program's other windows on screen (tooltips, menus, popovers): every shown window of its class but
// those as large as one of the given windows.
inline std::vector<WindowGeometry> popupWindows(const ProgramHarness& harness, const std::vector<WindowGeometry>& windows) {
    std::istringstream lines(harness.runCommand("xdotool search --onlyvisible --classname quenmar getwindowgeometry --shell %@ 2>/dev/null"));
    std::vector<WindowGeometry> found;
    std::map<std::string, int> values;
    const auto flush = [&] {
        WindowGeometry g{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
        bool isWindow = false;
        for (const auto& window : windows) isWindow = isWindow || (g.width == window.width && g.height == window.height);
        if (g.width > 1 && g.height > 1 && !isWindow) found.push_back(g);
        values.clear();
    };
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (line.compare(0, eq, "WINDOW") == 0 && !values.empty()) flush();
        values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    if (!values.empty()) flush();
    return found;
}
// A tooltip is one or two lines high; menus and popovers are taller.
constexpr int kTallestTooltip = 60;

using Shot = std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)>;
inline Shot loadShot(const std::string& path) { return Shot(gdk_pixbuf_new_from_file(path.c_str(), nullptr), &g_object_unref); }
// The pixel at x, y (red, green, blue …); nothing outside the shot.
inline const guchar* pixel(const Shot& shot, int x, int y) {
    if (!shot || x < 0 || y < 0 || x >= gdk_pixbuf_get_width(shot.get()) || y >= gdk_pixbuf_get_height(shot.get())) return nullptr;
    return gdk_pixbuf_read_pixels(shot.get()) + y * gdk_pixbuf_get_rowstride(shot.get()) + x * gdk_pixbuf_get_n_channels(shot.get());
}
// The flat green of colouredPage.
inline bool isPageGreen(const Shot& shot, int x, int y) {
    const auto* p = pixel(shot, x, y);
    return p && p[0] < 40 && p[1] > 215 && p[2] < 40;
}

// The addresses of the tabs of a session file's only window; none when it holds another number of windows.
inline std::vector<std::string> sessionURLs(const std::string& path) {
    const auto session = nlohmann::json::parse(readText(path), nullptr, false);
    std::vector<std::string> urls;
    if (!session.is_object() || session["windows"].size() != 1u) return urls;
    for (const auto& tab : session["windows"][0]["tabs"]) urls.push_back(tab["url"].get<std::string>());
    return urls;
}

// Pages "Page one", "Page two" and "Page three" in one window, the second selected, as the last session.
inline void seedThreePageSession(ProgramHarness& harness, LoopbackServer& server) {
    nlohmann::json tabs = nlohmann::json::array();
    for (const char* name : {"one", "two", "three"}) {
        const std::string title = std::string("Page ") + name;
        server.route(std::string("/") + name, colouredPage(title));
        tabs.push_back({{"url", server.url(std::string("/") + name)}, {"title", title}, {"isUnloaded", false}});
    }
    const nlohmann::json session = {
        {"windows", {{{"tabs", tabs}, {"selectedIndex", 1}, {"frame", "{{40, 40}, {1000, 700}}"}}}}, {"version", 2}};
    std::filesystem::create_directories(harness.dataDirectory() + "/Data");
    writeText(harness.dataDirectory() + "/Data/session.json", session.dump(2));
}

}  // namespace quenmar::test
