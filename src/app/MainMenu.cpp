/*
 * Builds the menu bar as plain data, with translated titles, action names and shortcut ids.
 * mainMenu first lists everything the browser offers and then, for a generated app, filters it by
 * identifier through appliesTo. Submenus appear only as entries with a kind of their own; the
 * choices for the search engine submenu come from searchEngineMenuItems, which works from the
 * stored settings passed to it.
 */
#include "app/MainMenu.h"

#include <glib.h>

#include "extensions/ChromeWebStore.h"
#include "foundation/Localization.h"

namespace quenmar {
namespace {

// The identifier falls back to the command id and then to the action, so it is never empty as long
// as an action is given. "Settings…" is known as showSettings through its command id, while "Make
// an App…" has no shortcut and names makeApp itself.
MainMenuEntry item(const char* title, const char* action, const char* commandID = "", const char* identifier = "") {
    MainMenuEntry entry;
    entry.title = QM_TR(title, "Main menu");
    entry.action = action;
    entry.commandID = commandID;
    entry.identifier = *identifier ? identifier : (*commandID ? commandID : action);
    return entry;
}

// A separator needs an identifier only if it has to disappear together with its neighbours, as
// historySeparator does; one without a name matches nothing in appliesTo and stays.
MainMenuEntry separator(const char* identifier = "") {
    MainMenuEntry entry;
    entry.kind = MainMenuEntry::Kind::separator;
    entry.identifier = identifier;
    return entry;
}

// The entry has neither an action nor items; its kind tells the toolkit side which list to put
// there.
MainMenuEntry submenu(MainMenuEntry::Kind kind, const char* title, const char* identifier) {
    MainMenuEntry entry;
    entry.kind = kind;
    entry.title = QM_TR(title, "Main menu");
    entry.identifier = identifier;
    return entry;
}

// Items that a generated app hides, by identifier; the edit-app item is the browser's hidden one.
bool appliesTo(const MainMenuEntry& entry, bool isGeneratedApp) {
    // These strings must equal the identifiers that mainMenu gives its entries. After a renaming
    // on one side only, the item would show up in generated apps without any error.
    static const std::vector<std::string> browserOnly = {"checkForUpdates", "makeApp", "historySeparator", "showHistory",
                                                         "reopenLastClosedTab", "develop", "tabPlacement"};
    // Tested first because it is the one item with the opposite rule: shown in a generated app and
    // hidden in the browser.
    if (entry.identifier == "editApp") return isGeneratedApp;
    if (!isGeneratedApp) return true;
    for (const auto& identifier : browserOnly) {
        if (entry.identifier == identifier) return false;
    }
    return true;
}

}  // namespace

std::vector<MainMenuSection> mainMenu(bool isGeneratedApp) {
    std::vector<MainMenuSection> menus = {
        {QM_TR("Quenmar", "Main menu"),
         {item("Check for Updates…", "app.checkForUpdates", "checkForUpdates"), separator(), item("Settings…", "app.showSettings", "showSettings"), submenu(MainMenuEntry::Kind::searchEngineMenu, "Search Engine", "searchEngine"),
          separator(), item("Make an App…", "app.makeApp", "", "makeApp"), item("Edit App…", "win.editApp", "", "editApp"), separator(),
          item("Quit Quenmar", "app.terminate", "terminate")}},
        {QM_TR("File", "Main menu"),
         {item("New Window", "app.newWorkspace", "newWorkspace"), item("New Tab", "win.newBrowserTab", "newBrowserTab"),
          item("New Private Tab", "win.newPrivateBrowserTab", "newPrivateBrowserTab"), item("Open Location…", "win.openURL", "openLocation"),
          separator(), item("Close Tab or Window", "app.closeCurrentTab", "closeCurrentTab"),
          item("Reopen Last Closed Tab", "app.reopenLastClosedTab", "reopenLastClosedTab"), separator(), item("Print…", "win.printPage", "printPage")}},
        {QM_TR("Edit", "Main menu"),
         {item("Undo", "win.undo", "undo"), item("Redo", "win.redo", "redo"), separator(), item("Cut", "win.cut", "cut"),
          item("Copy", "win.copy", "copy"), item("Copy URL", "win.copyURL", "copyURL"), item("Paste", "win.paste", "paste"),
          item("Paste and Match Style", "win.pasteAsPlainText", "pasteAsPlainText"), item("Select All", "win.selectAll", "selectAll"), separator(),
          item("Find in Page…", "win.performFindPanelAction", "findInPage"), item("Find Next", "win.findNextInPage", "findNextInPage"),
          item("Find Previous", "win.findPreviousInPage", "findPreviousInPage")}},
        {QM_TR("View", "Main menu"),
         {item("Reload", "win.reloadURL", "reloadURL"), item("Clear Cache and Reload", "win.clearCacheAndReload", "clearCacheAndReload"),
          // The page actions without a shortcut of their own.
          item("Clear Cache & Cookies and Reload", "win.clearAllAndReload", "", "clearAllAndReload"), item("Stop", "win.stopPageLoading", "", "stopPageLoading"),
          separator(), item("Zoom In", "win.zoomIn", "__zoomIn"), item("Zoom Out", "win.zoomOut", "__zoomOut"),
          item("Actual Size", "win.resetZoom", "__resetZoom"), separator(), item("Show or Hide Sidebar", "win.toggleTabSidebar", "toggleTabSidebar"),
          submenu(MainMenuEntry::Kind::tabPlacementMenu, "Tab Placement", "tabPlacement"),
          submenu(MainMenuEntry::Kind::windowSizeMenu, "Window Size", "windowSize"), separator(),
          item("Toggle Source Code", "win.toggleRawViewMode", "toggleRawViewMode"),
          item("Picture in Picture", "win.togglePictureInPicture", "togglePictureInPicture")}},
        {QM_TR("History", "Main menu"),
         {item("Back", "win.goBack", "goBack"), item("Forward", "win.goForward", "goForward"), separator("historySeparator"),
          item("Show History", "app.showHistory", "showHistory"), item("Search Tabs and History…", "win.searchTabsAndHistory", "searchTabsAndHistory")}},
        {QM_TR("Develop", "Main menu"), {item("Toggle Web Inspector", "win.toggleWebInspector", "toggleWebInspector")}},
        {QM_TR("Window", "Main menu"),
         {item("Minimize", "win.performMiniaturize", "performMiniaturize"), item("Enter or Exit Full Screen", "win.toggleFullScreen", "toggleFullScreen"),
          separator(), item("Chrome Web Store", "app.openChromeWebStore", "", "openChromeWebStore")}},
        {QM_TR("Help", "Main menu"), {item("Quenmar Help", "app.showHelp", "showHelp")}},
    };
    // Filtering in a second step keeps the table above in one piece. In a generated app, for
    // instance, the History menu is left with Back, Forward and the search item.
    std::vector<MainMenuSection> result;
    for (auto& menu : menus) {
        // The whole develop menu goes in an app.
        if (isGeneratedApp && menu.title == QM_TR("Develop", "Main menu")) continue;
        MainMenuSection kept{menu.title, {}};
        for (auto& entry : menu.entries) {
            // Moving is fine here because menus is local and not read again.
            if (appliesTo(entry, isGeneratedApp)) kept.entries.push_back(std::move(entry));
        }
        result.push_back(std::move(kept));
    }
    return result;
}

std::string chromeWebStoreExtensionsURL() { return std::string("https://") + kChromeWebStoreHost + "/category/extensions"; }

std::vector<SearchEngineMenuItem> searchEngineMenuItems(const std::string& storedEngine, const std::string& customTemplate) {
    // A stored value that names no known engine falls back to google, so the menu still shows a
    // checked item.
    const SearchEngine current = search_engine::fromRawValue(storedEngine).value_or(SearchEngine::google);
    std::vector<SearchEngineMenuItem> items;
    for (const auto engine : search_engine::allCases) {
        SearchEngineMenuItem item;
        item.rawValue = search_engine::rawValue(engine);
        item.checked = engine == current;
        if (engine == SearchEngine::custom) {
            // The host is shown only for a template that passes the check. Otherwise the plain
            // title is used, and the item remains in the menu either way.
            if (search_engine::customTemplateHost(customTemplate)) {
                // The translated text serves as the format string, so each translation must keep
                // exactly one %s. The temporary strings behind both c_str() calls live until the
                // end of this statement, which is long enough for the formatting.
                gchar* title = g_strdup_printf(QM_TR("Custom (%s)", "Custom search engine and website").c_str(),
                                               search_engine::displayName(engine, customTemplate).c_str());
                // Assigning to a std::string copies the characters, so the GLib buffer can be
                // released right after; it must go through g_free, as GLib allocated it.
                item.title = title;
                g_free(title);
            } else {
                item.title = QM_TR("Custom", "Custom search engine");
            }
        } else {
            item.title = search_engine::displayName(engine, customTemplate);
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quenmar
