/*
 * Computes the list's geometry and button rules from plain values, without touching a widget. The
 * height and the frames of a row are worked out separately but rely on the same line breaking and
 * the same 12-point side margins. Callers must therefore give both the same width, button widths
 * and loading state, or the buttons will not fit the row.
 */
#include "extensions/list/ExtensionsListLayout.h"

#include <algorithm>

namespace quenmar {
namespace {
constexpr int kGap = 8;

// The row's geometry is given with y up from the bottom edge; views place from the top.
RowRect fromBottom(int rowHeight, int x, int y, int width, int height) { return {x, rowHeight - y - height, width, height}; }
}  // namespace

const char* extensionRowActionName(ExtensionRowAction action) {
    switch (action) {
        case ExtensionRowAction::access: return "access";
        case ExtensionRowAction::open: return "open";
        case ExtensionRowAction::options: return "options";
        case ExtensionRowAction::remove: return "remove";
    }
    return "";
}

const char* extensionRowActionTitle(ExtensionRowAction action) {
    switch (action) {
        case ExtensionRowAction::access: return "See Access";
        case ExtensionRowAction::open: return "Open Extension";
        case ExtensionRowAction::options: return "Options…";
        case ExtensionRowAction::remove: return "Remove";
    }
    return "";
}

// The order here is the order of the buttons on screen. Remove is offered for every extension, so
// the result is never empty.
std::vector<ExtensionRowAction> availableExtensionRowActions(const ExtensionSnapshot& snapshot) {
    std::vector<ExtensionRowAction> actions;
    if (!snapshot.permissions.empty() || !snapshot.websiteAccess.empty()) actions.push_back(ExtensionRowAction::access);
    if (snapshot.hasAction) actions.push_back(ExtensionRowAction::open);
    if (snapshot.hasOptions) actions.push_back(ExtensionRowAction::options);
    actions.push_back(ExtensionRowAction::remove);
    return actions;
}

bool isExtensionRowActionEnabled(ExtensionRowAction action, const ExtensionSnapshot& snapshot, bool runtimeAvailable, bool busy) {
    switch (action) {
        case ExtensionRowAction::access: return true;
        case ExtensionRowAction::open:
        case ExtensionRowAction::options: return runtimeAvailable && snapshot.isEnabled && !snapshot.isLoading && !busy;
        case ExtensionRowAction::remove: return !busy;
    }
    return false;
}

// Fills lines greedily and keeps the input order. With widths 100, 120, 90 and a maximum of 288,
// the first two use 100 + 8 + 120 = 228; the third would need 326 and starts a new line. Empty
// input gives no lines.
std::vector<std::vector<std::size_t>> extensionButtonLines(const std::vector<int>& widths, int maxWidth) {
    std::vector<std::vector<std::size_t>> lines;
    int used = 0;
    for (std::size_t index = 0; index < widths.size(); ++index) {
        const int width = widths[index];
        if (!lines.empty() && used + kGap + width <= maxWidth) {
            lines.back().push_back(index);
            used += width + kGap;
        } else {
            lines.push_back({index});
            used = width;
        }
    }
    return lines;
}

int extensionRowHeight(const ExtensionSnapshot& snapshot, int width, const ExtensionButtonWidth& buttonWidth) {
    std::vector<int> widths;
    for (const auto action : availableExtensionRowActions(snapshot)) widths.push_back(buttonWidth(action));
    const int lines = std::max<int>(1, static_cast<int>(extensionButtonLines(widths, width - 24).size()));
    // Two button lines while loading need 84 + 40 + 6 + 22 = 152. The 26 points for each further
    // line and the 22 for loading must match the steps in extensionRowFrames.
    return 84 + 20 * lines + 6 * (lines - 1) + (snapshot.isLoading ? 22 : 0);
}

int extensionsListHeight(const std::vector<int>& rowHeights, bool empty, bool managesExtensions) {
    if (empty) return managesExtensions ? 168 : 134;
    int sum = 42 + (managesExtensions ? 46 : 12);
    for (const int height : rowHeights) sum += height;
    // Two rows of 104 with management give 42 + 46 + 208 = 296. Four such rows would give 504 and
    // are held at 420.
    return std::min(sum, 420);
}

ExtensionRowFrames extensionRowFrames(int width, int height, bool statusVisible, bool loadingVisible, int versionTextWidth,
                                      const std::vector<int>& buttonWidths) {
    const int H = height;
    const int W = width;
    const int nameWidth = std::max(W - 70, 0);
    ExtensionRowFrames frames;
    frames.name = fromBottom(H, 12, H - 26, nameWidth, 16);
    // A visible status icon takes 22 points from the version text. At width 312 the name gets 242
    // and the version at most 220; a text 60 wide gets 64, which puts the icon at x = 79.
    const int versionLimit = statusVisible ? std::max(nameWidth - 22, 0) : nameWidth;
    const int versionWidth = std::min(versionLimit, versionTextWidth + 4);
    frames.version = fromBottom(H, 12, H - 43, versionWidth, 14);
    frames.status = fromBottom(H, 12 + versionWidth + 3, H - 45, 18, 18);
    frames.loading = fromBottom(H, 12, H - 87, std::max(W - 24, 0), 14);
    frames.toggle = fromBottom(H, W - 50, H - 38, 38, 22);
    frames.privateLabel = fromBottom(H, 12, H - 62, nameWidth, 17);
    frames.privateToggle = fromBottom(H, W - 50, H - 65, 38, 22);
    frames.separator = fromBottom(H, 16, 0, std::max(W - 32, 0), 1);

    frames.buttons.resize(buttonWidths.size());
    // The first line starts 22 points lower while loading. With the height from
    // extensionRowHeight, the last line ends 11 points above the bottom edge: one line in a row of
    // 104 has its bottom at 104 - 93 = 11.
    int lineBottom = loadingVisible ? H - 115 : H - 93;
    for (const auto& line : extensionButtonLines(buttonWidths, std::max(W - 24, 0))) {
        int x = 12;
        for (const auto index : line) {
            frames.buttons[index] = fromBottom(H, x, lineBottom, buttonWidths[index], 20);
            x += buttonWidths[index] + kGap;
        }
        lineBottom -= 26;
    }
    return frames;
}

}  // namespace quenmar
