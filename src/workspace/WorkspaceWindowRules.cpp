/*
 * Turns window requests, menu choices and typed sizes into plain values; nothing here touches a
 * window itself. A preset tag goes to windowSizePreset, while a custom tag goes from
 * customSizePrompt through parseCustomSize to customPageSize. isUsablePageSize belongs after that
 * chain, because the earlier steps let zero and negative numbers pass. The fixed limits are
 * applied to requested sizes only, not to presets or custom sizes. The one piece of lasting state
 * is the preset list, which the menu and the tag lookup share.
 */
#include "workspace/WorkspaceWindowRules.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "foundation/Localization.h"

namespace quenmar {
namespace {
constexpr double kMinimumWidth = 300, kMaximumWidth = 1600;
constexpr double kMinimumHeight = 150, kMaximumHeight = 1200;
}  // namespace

PageSize clampRequestedPageSize(double width, double height) {
    // std::clamp hands NaN back unchanged, so both callers here test for finite numbers first. A
    // request of 5000 by 100 becomes 1600 by 150.
    return {std::clamp(width, kMinimumWidth, kMaximumWidth), std::clamp(height, kMinimumHeight, kMaximumHeight)};
}

WindowRequestDecision decideWindowRequest(bool isApp, std::optional<double> width, std::optional<double> height) {
    // One given side is enough to make the request a popup, but an unsized one, since the size
    // below needs both. An app window gets a popup even when no side is given.
    if (!isApp && !width && !height) return {true, std::nullopt};
    WindowRequestDecision decision;
    if (width && height && std::isfinite(*width) && std::isfinite(*height))
        decision.popupPageSize = clampRequestedPageSize(*width, *height);
    return decision;
}

Rect requestedWindowFrame(const Rect& current, const Rect& requested) {
    Rect frame = current;
    // The size is taken as a pair, the coordinates one by one. With width 500, height NaN, x 40
    // and y NaN, the window keeps its size and y and moves to x 40.
    if (std::isfinite(requested.width) && std::isfinite(requested.height)) {
        const auto size = clampRequestedPageSize(requested.width, requested.height);
        frame.width = size.width;
        frame.height = size.height;
    }
    if (std::isfinite(requested.x)) frame.x = requested.x;
    if (std::isfinite(requested.y)) frame.y = requested.y;
    return frame;
}

const std::vector<WindowSizePreset>& windowSizePresets() {
    // Built on the first call and kept, so the titles stay as QM_TR gave them then. The order
    // matters too, because windowSizeMenuEntries picks titles by position.
    static const std::vector<WindowSizePreset> presets = {
        {1, QM_TR("iPhone 18 Pro Max", "Window size preset"), {440, 956}},
        {2, QM_TR("iPhone 18 Pro", "Window size preset"), {402, 874}},
        {3, QM_TR("iPhone 18", "Window size preset"), {402, 874}},
        {4, QM_TR("iPad Pro", "Window size preset"), {1376, 1032}},
        {5, QM_TR("iPad", "Window size preset"), {1180, 820}},
    };
    return presets;
}

std::optional<PageSize> windowSizePreset(int tag) {
    // Tags identify presets, sizes do not: tags 2 and 3 share 402 by 874. The custom tags and the
    // 0 of a separator match nothing here.
    for (const auto& preset : windowSizePresets())
        if (preset.tag == tag) return preset.size;
    return std::nullopt;
}

std::string windowSizeMenuTitle() { return QM_TR("Window Size", "Workspace interface"); }

std::vector<WindowSizeMenuEntry> windowSizeMenuEntries() {
    const auto& presets = windowSizePresets();
    // Titles come from the list by index while tags are written out, index i going with tag i + 1.
    // A preset that is moved or inserted has to be matched here, or an entry would show one title
    // and apply another size.
    return {
        {false, QM_TR("Custom Screen Width Size...", "Window size menu"), kCustomWidthTag},
        {false, QM_TR("Custom Screen Height Size...", "Window size menu"), kCustomHeightTag},
        {true, "", 0},
        {false, presets[0].title, 1},
        {false, presets[1].title, 2},
        {false, presets[2].title, 3},
        {true, "", 0},
        {false, presets[3].title, 4},
        {false, presets[4].title, 5},
    };
}

std::optional<CustomSizePrompt> customSizePrompt(int tag) {
    if (tag == kCustomWidthTag) return CustomSizePrompt{QM_TR("Set Width", "Workspace interface"), QM_TR("Custom Width size", "Workspace interface")};
    if (tag == kCustomHeightTag)
        return CustomSizePrompt{QM_TR("Set Height", "Workspace interface"), QM_TR("Custom Height size", "Workspace interface")};
    return std::nullopt;
}

std::optional<double> parseCustomSize(const std::string& text) {
    std::string rest;
    // The sign is dropped wherever it stands, so "$1$200" reads as 1200.
    for (char c : text)
        if (c != '$') rest += c;
    // g_ascii_strtod skips leading white space, so that has to be refused beforehand. Empty text
    // must go too: the parse would end where it began, pass the check for the end and count as 0.
    if (rest.empty() || g_ascii_isspace(rest.front())) return std::nullopt;
    char* end = nullptr;
    // This parser ignores the locale, so the decimal separator is a point whatever the user's
    // language.
    const double value = g_ascii_strtod(rest.c_str(), &end);
    // Stopping early means something other than a number follows: "800px" stops after 800 and is
    // refused, as is a trailing space.
    if (end != rest.c_str() + rest.size()) return std::nullopt;
    return value;
}

std::optional<PageSize> customPageSize(int tag, double value, PageSize current) {
    if (tag == kCustomWidthTag) return PageSize{value, current.height};
    if (tag == kCustomHeightTag) return PageSize{current.width, value};
    return std::nullopt;
}

bool isUsablePageSize(PageSize size) {
    // Infinity is above 0, so the finite test is needed as well; a typed 1e999 overflows to
    // infinity in parseCustomSize.
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

std::string workspaceMenuTitle() { return QM_TR("Workspace", "Workspace interface"); }

// Entries are listed in the order they are pushed. An app window has no tab entries and no "Make
// an App", and gets "Edit App…" where other windows have "Settings…".
std::vector<WorkspaceMenuEntry> workspaceMenuEntries(const WorkspaceMenuInput& input) {
    using Kind = WorkspaceMenuEntry::Kind;
    auto item = [](std::string title, std::string action) {
        WorkspaceMenuEntry entry;
        entry.title = std::move(title);
        // The copy must come before the move in the next step, which may leave the string empty.
        entry.commandID = action;
        entry.action = std::move(action);
        return entry;
    };
    std::vector<WorkspaceMenuEntry> entries;
    if (!input.isApp) {
        // A check mark tells whether the tabs show now; the title stays.
        auto tabs = item(QM_TR("Show Tabs", "Workspace interface"), "toggleTabSidebar");
        tabs.state = input.areTabsVisible;
        entries.push_back(tabs);
        // The values follow the field order of WorkspaceMenuEntry; the closing empty braces leave
        // state unset, so the entry carries no check mark.
        if (input.hasTabPlacement) entries.push_back({Kind::tabPlacement, QM_TR("Tab Placement", "Workspace interface"), "", "", true, {}});
    }
    auto border = item(QM_TR("Transparent Border", "Workspace interface"), "toggleTransparentBorder");
    border.state = input.isBorderTransparent;
    entries.push_back(border);
    entries.push_back({Kind::separator, "", "", "", true, {}});
    auto reload = item(QM_TR("Reload", "Workspace interface"), "reloadURL");
    reload.isEnabled = input.canReload;
    entries.push_back(reload);
    entries.push_back({Kind::separator, "", "", "", true, {}});
    if (!input.isApp) entries.push_back(item(QM_TR("Make an App", "Workspace interface"), "makeApp"));
    entries.push_back({Kind::windowSize, windowSizeMenuTitle(), "", "", true, {}});
    auto onTop = item(QM_TR("Always on Top", "Workspace interface"), "alwaysOnTopAction");
    onTop.state = input.isAlwaysOnTop;
    entries.push_back(onTop);
    if (input.isApp) {
        auto edit = item(QM_TR("Edit App…", "Workspace interface"), "editApp");
        edit.commandID = "showSettings";  // the app window's settings are its own
        entries.push_back(edit);
    } else {
        entries.push_back(item(QM_TR("Settings…", "Workspace interface"), "showSettings"));
    }
    return entries;
}

std::string tabsToggleTitle(bool hasLayout, bool isTopTabs, bool tabsVisible) {
    // Without a layout the other two arguments are ignored, so the title offers to show the
    // sidebar even if tabsVisible is true.
    if (!hasLayout) return QM_TR("Show Sidebar", "Workspace interface");
    if (isTopTabs) return tabsVisible ? QM_TR("Hide Top Tabs", "Workspace interface") : QM_TR("Show Top Tabs", "Workspace interface");
    return tabsVisible ? QM_TR("Hide Sidebar", "Workspace interface") : QM_TR("Show Sidebar", "Workspace interface");
}

Point downloadFlightStart(const Rect& page, std::optional<Point> pointer) {
    // The right and far vertical edges count as outside: on a page from x 0 to 800, a pointer at
    // 800 gives the centre, 400.
    if (pointer && pointer->x >= page.x && pointer->x < page.x + page.width && pointer->y >= page.y &&
        pointer->y < page.y + page.height)
        return *pointer;
    return {page.x + page.width / 2, page.y + page.height / 2};
}

}  // namespace quenmar
