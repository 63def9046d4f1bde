#pragma once
// Rules of the window-level actions: where a page's window request goes and how big it gets, the window
// size presets and custom sizes, the workspace menu's contents, and where a download's flight starts.
#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonConventions.h"
#include "web/DownloadFlight.h"

namespace quenmar {

struct PageSize {
    double width = 0, height = 0;
    bool operator==(const PageSize&) const = default;
};

// A requested page or window size, each side clamped: width 300...1600, height 150...1200.
PageSize clampRequestedPageSize(double width, double height);

// A page's own window request: a tab of this window, or a popup window (sized only when both sides were given).
struct WindowRequestDecision {
    bool opensTab = false;
    std::optional<PageSize> popupPageSize;
    bool operator==(const WindowRequestDecision&) const = default;
};
WindowRequestDecision decideWindowRequest(bool isApp, std::optional<double> width, std::optional<double> height);

// The frame for a window an extension asked for: the requested size only when both sides are finite
// (clamped), each finite coordinate replaces the current one.
Rect requestedWindowFrame(const Rect& current, const Rect& requested);

// The window-size menu.
struct WindowSizePreset {
    int tag = 0;
    std::string title;
    PageSize size;
};
inline constexpr int kCustomWidthTag = -1;
inline constexpr int kCustomHeightTag = -2;
const std::vector<WindowSizePreset>& windowSizePresets();
std::optional<PageSize> windowSizePreset(int tag);

struct WindowSizeMenuEntry {
    bool isSeparator = false;
    std::string title;
    int tag = 0;
};
std::string windowSizeMenuTitle();
std::vector<WindowSizeMenuEntry> windowSizeMenuEntries();

// The question for a custom size tag; nothing for other tags.
struct CustomSizePrompt {
    std::string title;
    std::string detail;
};
std::optional<CustomSizePrompt> customSizePrompt(int tag);
// The typed size: every "$" dropped, then the whole rest must be one decimal number.
std::optional<double> parseCustomSize(const std::string& text);
// The page size a custom width or height gives, the other side kept from the current page area.
std::optional<PageSize> customPageSize(int tag, double value, PageSize current);
// Sizes that can be applied: both finite and above 0.
bool isUsablePageSize(PageSize size);

// The workspace menu that drops from the window's menu button.
struct WorkspaceMenuInput {
    bool isApp = false;
    bool hasTabPlacement = false;
    bool isBorderTransparent = false;
    bool canReload = false;
    bool isAlwaysOnTop = false;
    bool areTabsVisible = false;
};
struct WorkspaceMenuEntry {
    enum class Kind { item, separator, tabPlacement, windowSize };
    Kind kind = Kind::item;
    std::string title;
    std::string action;     // the selector's name without its colon
    std::string commandID;  // the shortcut command that gives the item its key
    bool isEnabled = true;
    std::optional<bool> state;  // a check mark, for toggles
};
std::string workspaceMenuTitle();
std::vector<WorkspaceMenuEntry> workspaceMenuEntries(const WorkspaceMenuInput& input);
// The title of the tab list toggle: the top tab strip or the sidebar, by what shows now.
std::string tabsToggleTitle(bool hasLayout, bool isTopTabs, bool tabsVisible);

// Where the download flight starts: the pointer when it is over the page, else the page's centre.
Point downloadFlightStart(const Rect& page, std::optional<Point> pointer);

}  // namespace quenmar
