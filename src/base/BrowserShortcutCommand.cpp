/*
 * Builds the table of shortcut commands with their localised titles, groups and default bindings.
 * Constant rows in four arrays are appended group by group, with nine generated tab-selection rows
 * between the navigation and page rows. The table is made once, when all() is first called, and
 * find() searches that same table by id. Turning a selector into an action name is independent of
 * the table.
 */
#include "base/BrowserShortcutCommand.h"

#include <glib.h>

#include "foundation/Localization.h"

namespace quenmar {
namespace {
// Shorthands for the rows below; the BrowserShortcut constructor may still add Shift when the key
// itself implies it.
constexpr std::uint64_t cmd = modifier::command;
constexpr std::uint64_t shiftCmd = modifier::shift | modifier::command;
constexpr std::uint64_t optCmd = modifier::option | modifier::command;

// Holds only pointers and an integer so that the arrays can be constexpr; strings, translations
// and optionals are made in append().
struct Row {
    // Has to be unique across the four arrays and the generated "selectTab1" to "selectTab9",
    // because find() stops at the first match.
    const char* id;
    const char* title;
    // Rows may share an action: "openURL", "openLocation" and "openAlias" all send "openURL:",
    // which gives one action several bindings.
    const char* action;  // nullptr: none
    const char* key;     // nullptr: no default
    std::uint64_t modifiers;
};

// "Tabs and Navigation" before the nine tab-selection rows.
constexpr Row kNavigation[] = {
    {"newWorkspace", "New Window", "newWorkspace:", "n", cmd},
    {"newBrowserTab", "New Tab", "newBrowserTab:", "t", cmd},
    {"newPrivateBrowserTab", "New Private Tab", "newPrivateBrowserTab:", "n", shiftCmd},
    {"openURL", "Open Tabs and History", "openURL:", "p", cmd},
    {"openLocation", "Open Location", "openURL:", "l", cmd},
    {"openAlias", "Open Tabs and History (Alternate)", "openURL:", "o", cmd},
    {"searchTabsAndHistory", "Search Tabs and History", "searchTabsAndHistory:", "f", shiftCmd},
    {"showHistory", "Show History", "showHistory:", "y", cmd},
    {"closeCurrentTab", "Close Tab or Window", "closeCurrentTab:", "w", cmd},
    {"reopenLastClosedTab", "Reopen Last Closed Tab", "reopenLastClosedTab:", "t", shiftCmd},
    {"goBack", "Back", "goBack:", "[", cmd},
    {"goBackAlternate", "Back (Alternate)", "goBack:", "\xEF\x9C\x82", cmd},  // U+F702 left arrow
    {"goForward", "Forward", "goForward:", "]", cmd},
    {"goForwardAlternate", "Forward (Alternate)", "goForward:", "\xEF\x9C\x83", cmd},  // U+F703 right arrow
    {"toggleTabSidebar", "Show or Hide Sidebar", "toggleTabSidebar:", "b", cmd},
    {"toggleSidebarAlternate", "Show or Hide Sidebar (Alternate)", "toggleTabSidebar:", "0", cmd},
};

// "printPage" has no default key, so its modifier value is never read. "0" with Option and Command
// stays distinct from the sidebar's "0" with Command alone.
constexpr Row kPage[] = {
    {"reloadURL", "Reload", "reloadURL:", "r", cmd},
    {"clearCacheAndReload", "Clear Cache and Reload", "clearCacheAndReload:", "r", optCmd},
    {"printPage", "Print", "printPage:", nullptr, 0},
    {"findInPage", "Find in Page", "findInPage:", "f", cmd},
    {"findNextInPage", "Find Next", "findNextInPage:", "g", cmd},
    {"findPreviousInPage", "Find Previous", "findPreviousInPage:", "g", shiftCmd},
    {"__zoomIn", "Zoom In", "__zoomIn:", "=", cmd},
    {"__zoomOut", "Zoom Out", "__zoomOut:", "-", cmd},
    {"__resetZoom", "Reset Zoom", "__resetZoom:", "0", optCmd},
    {"toggleRawViewMode", "Toggle Source Code", "toggleRawViewMode:", "i", cmd},
    {"toggleWebInspector", "Toggle Web Inspector", "toggleWebInspector:", "i", optCmd},
    {"togglePictureInPicture", "Picture in Picture", "togglePictureInPicture:", "e", cmd},
};

// Pasting as plain text combines three bits, 0x20000 | 0x80000 | 0x100000 = 0x1A0000. The two
// spelling rows end up on the same key, ";", and differ only by the Shift that ":" brings.
constexpr Row kEditing[] = {
    {"undo", "Undo", "undo:", "z", cmd},
    {"redo", "Redo", "redo:", "z", shiftCmd},
    {"cut", "Cut", "cut:", "x", cmd},
    {"copy", "Copy", "copy:", "c", cmd},
    {"copyURL", "Copy URL", "copyURL:", "c", shiftCmd},
    {"paste", "Paste", "paste:", "v", cmd},
    {"pasteAsPlainText", "Paste and Match Style", "pasteAsPlainText:", "v", modifier::shift | optCmd},
    {"selectAll", "Select All", "selectAll:", "a", cmd},
    {"centerSelectionInVisibleArea", "Jump to Selection", "centerSelectionInVisibleArea:", "j", cmd},
    {"showGuessPanel", "Show Spelling and Grammar", "showGuessPanel:", ":", cmd},  // normalised to Shift ";"
    {"checkSpelling", "Check Document Now", "checkSpelling:", ";", cmd},
};

// "f" serves three commands in the whole table, told apart by modifiers: Command finds in the
// page, Shift and Command search tabs, Control and Command toggle full screen.
constexpr Row kAppAndWindow[] = {
    {"showSettings", "Settings", "showSettings:", ",", cmd},
    {"checkForUpdates", "Check for Updates", "checkForUpdates:", "u", cmd},
    {"hide", "Hide Quenmar", "hide:", "h", cmd},
    {"hideOtherApplications", "Hide Others", "hideOtherApplications:", "h", optCmd},
    {"terminate", "Quit Quenmar", "terminate:", "q", cmd},
    {"performMiniaturize", "Minimize", "performMiniaturize:", "m", cmd},
    {"toggleFullScreen", "Enter or Exit Full Screen", "toggleFullScreen:", "f", modifier::control | modifier::command},
    {"showHelp", "Quenmar Help", "showHelp:", "?", cmd},  // normalised to Shift "/"
};

// Row titles are message ids of the context "Shortcut command".
std::string localizedTitle(const char* title) { return localized(title, "Shortcut command"); }

// Taking the array by reference lets the compiler deduce N, so adding a row needs no count to be
// updated.
template <std::size_t N>
void append(std::vector<BrowserShortcutCommand>& table, const Row (&rows)[N], const std::string& group) {
    for (const auto& row : rows) {
        // The null tests come before any conversion, because building a std::string from a null
        // pointer is undefined. Titles are translated here, while the table is being built.
        table.push_back({row.id, localizedTitle(row.title), group, row.action ? std::optional<std::string>(row.action) : std::nullopt,
                         row.key ? std::optional<BrowserShortcut>(BrowserShortcut(row.key, row.modifiers)) : std::nullopt});
    }
}

// The order of the calls is the order of the table, and the group name is translated once per
// group so that its rows carry identical text.
std::vector<BrowserShortcutCommand> buildTable() {
    std::vector<BrowserShortcutCommand> table;
    const std::string navigation = QM_TR("Tabs and Navigation", "Shortcut group");
    append(table, kNavigation, navigation);
    const std::string switchFormat = QM_TR("Switch to Tab %d", "Shortcut command");
    for (int n = 1; n <= 9; ++n) {
        const std::string digit = std::to_string(n);
        std::string title = switchFormat;
        // Replaces the two characters of "%d" by hand instead of using the translation as a format
        // string; for n = 3 the English text becomes "Switch to Tab 3". A translation without the
        // placeholder is kept unchanged.
        if (const auto at = title.find("%d"); at != std::string::npos) title.replace(at, 2, digit);
        // These rows carry no action, so a caller has to recognise them by id; the default binding
        // is the digit with Command.
        table.push_back({"selectTab" + digit, title, navigation, std::nullopt, BrowserShortcut(digit, cmd)});
    }
    append(table, kPage, QM_TR("Page", "Shortcut group"));
    append(table, kEditing, QM_TR("Editing", "Shortcut group"));
    append(table, kAppAndWindow, QM_TR("App and Window", "Shortcut group"));
    return table;
}
}  // namespace

const std::vector<BrowserShortcutCommand>& BrowserShortcutCommand::all() {
    // Built on the first call and kept, so titles stay in the language in force then; localisation
    // must be set up before anything calls all() or find().
    static const std::vector<BrowserShortcutCommand> table = buildTable();
    return table;
}

const BrowserShortcutCommand* BrowserShortcutCommand::find(const std::string& id) {
    for (const auto& command : all()) {
        // The pointer refers into the static table, which does not change after it is built, so
        // callers may keep it but must not delete it.
        if (command.id == id) return &command;
    }
    return nullptr;
}

std::string actionNameForSelector(const std::string& selector) {
    std::string name = selector;
    // Removes one trailing colon at most.
    if (!name.empty() && name.back() == ':') name.pop_back();
    // Leading underscores go, inner ones stay: "__zoomIn:" gives "zoomIn". A name made of
    // underscores alone gives an empty string.
    const auto first = name.find_first_not_of('_');
    return first == std::string::npos ? std::string() : name.substr(first);
}

}  // namespace quenmar
