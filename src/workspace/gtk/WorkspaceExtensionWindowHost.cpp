/*
 * Answers the extension engine's questions about the open workspace windows, looking up the
 * frontmost browser window or the list of open ones at each call and keeping nothing in between.
 */
#include "workspace/gtk/WorkspaceExtensionWindowHost.h"

#include "workspace/gtk/ExtensionWorkspaceWindows.h"
#include "workspace/gtk/OpenWorkspaces.h"
#include "workspace/gtk/WorkspaceController.h"

namespace quenmar {

std::unique_ptr<ExtensionBrowserWindows> WorkspaceExtensionWindowHost::makeBrowserWindows() {
    return std::make_unique<ExtensionWorkspaceWindows>();
}

std::optional<ExtensionPopupPlace> WorkspaceExtensionWindowHost::popupPlace() {
    auto browser = workspace_windows::frontmostBrowserWindow();
    if (!browser || !browser->isWindowLoaded()) return std::nullopt;
    // The layout's own anchor for extensions is preferred.
    if (auto anchor = browser->layout().extensionsAnchor(); anchor && anchor->widget) return ExtensionPopupPlace{anchor->widget, anchor->rect};
    auto* content = browser->window().get_child();
    if (!content) return std::nullopt;
    // Otherwise the popup points at a single pixel in the middle of the content: 400, 300 in an
    // area of 800 by 600.
    return ExtensionPopupPlace{content, Gdk::Rectangle(content->get_width() / 2, content->get_height() / 2, 1, 1)};
}

WebKitWebView* WorkspaceExtensionWindowHost::currentTabView() {
    auto browser = workspace_windows::frontmostBrowserWindow();
    auto* tab = browser ? browser->selectedTab() : nullptr;
    return tab && tab->hasWebView() ? tab->webView().view() : nullptr;
}

bool WorkspaceExtensionWindowHost::isBrowserWindow(GtkWindow* window) {
    // App windows do not count, and isWindowLoaded() comes before window() is touched.
    for (const auto& open : workspace_windows::open())
        if (open && !open->isApp() && open->isWindowLoaded() && GTK_WINDOW(open->window().gobj()) == window) return true;
    return false;
}

}  // namespace quenmar
