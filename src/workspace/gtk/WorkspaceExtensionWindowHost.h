#pragma once
// The extension engine's view of the open workspace windows: the browser windows and their tabs, where
// a popup points and which window takes the extensions' command keys.
#include "extensions/engine/gtk/ExtensionWindowHost.h"

namespace quenmar {

class WorkspaceExtensionWindowHost final : public ExtensionWindowHost {
public:
    std::unique_ptr<ExtensionBrowserWindows> makeBrowserWindows() override;
    std::optional<ExtensionPopupPlace> popupPlace() override;
    WebKitWebView* currentTabView() override;
    bool isBrowserWindow(GtkWindow* window) override;
};

}  // namespace quenmar
