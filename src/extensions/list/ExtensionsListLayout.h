#pragma once
// The arithmetic of the extensions list: which actions a row offers, how its buttons wrap into lines,
// the row and list heights, and where a row's parts sit (top-left origin, in points).
#include <functional>
#include <string>
#include <vector>

#include "extensions/BrowserExtensions.h"

namespace quenmar {

enum class ExtensionRowAction { access, open, options, remove };

inline constexpr ExtensionRowAction kExtensionRowActions[] = {ExtensionRowAction::access, ExtensionRowAction::open,
                                                              ExtensionRowAction::options, ExtensionRowAction::remove};

// The word used in accessibility identifiers ("access", "open", "options", "remove").
const char* extensionRowActionName(ExtensionRowAction action);
// The untranslated button title.
const char* extensionRowActionTitle(ExtensionRowAction action);
std::vector<ExtensionRowAction> availableExtensionRowActions(const ExtensionSnapshot& snapshot);
bool isExtensionRowActionEnabled(ExtensionRowAction action, const ExtensionSnapshot& snapshot, bool runtimeAvailable, bool busy);

// Breaks button widths into lines of at most maxWidth with 8-point gaps; a width above the maximum gets a
// line of its own. Each line lists indices into the input.
std::vector<std::vector<std::size_t>> extensionButtonLines(const std::vector<int>& widths, int maxWidth);

using ExtensionButtonWidth = std::function<int(ExtensionRowAction)>;

inline constexpr int kExtensionListRowWidth = 312;
inline constexpr int kExtensionListWidth = 320;

int extensionRowHeight(const ExtensionSnapshot& snapshot, int width, const ExtensionButtonWidth& buttonWidth);
// The list's preferred height from its rows' heights (ignored when the list counts as empty).
int extensionsListHeight(const std::vector<int>& rowHeights, bool empty, bool managesExtensions);

struct RowRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RowRect&) const = default;
};

struct ExtensionRowFrames {
    RowRect name, version, status, loading, toggle, privateLabel, privateToggle, separator;
    std::vector<RowRect> buttons;  // of the visible buttons, in order
};

// Frames with y counted down from the row's top edge.
ExtensionRowFrames extensionRowFrames(int width, int height, bool statusVisible, bool loadingVisible, int versionTextWidth,
                                      const std::vector<int>& buttonWidths);

}  // namespace quenmar
