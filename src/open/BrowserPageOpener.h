#pragma once
// How the History window opens a page in a browser window. The layer that owns the browser windows
// implements it and the program installs it at start; without one nothing opens.
#include <memory>

#include "foundation/Installed.h"
#include "foundation/Url.h"

namespace quenmar {

class BrowserPageOpener {
public:
    virtual ~BrowserPageOpener() = default;
    // In the browser window in front, brought forward, else in a new browser window.
    virtual void openInBrowserWindow(const Url& url) = 0;

    // The installed opener, or nullptr.
    static BrowserPageOpener* installed() { return Installed<BrowserPageOpener>::get(); }
    static void install(std::unique_ptr<BrowserPageOpener> opener) { Installed<BrowserPageOpener>::install(std::move(opener)); }
};

}  // namespace quenmar
