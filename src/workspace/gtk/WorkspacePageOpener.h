#pragma once
// Opens the History window's pages in the workspace's browser windows.
#include "open/BrowserPageOpener.h"

namespace quenmar {

class WorkspacePageOpener final : public BrowserPageOpener {
public:
    void openInBrowserWindow(const Url& url) override;
};

}  // namespace quenmar
