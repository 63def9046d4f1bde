#pragma once
// The windows a window's pages ask for (a script's window.open, a link's target): a tab of this window,
// or a popup window when the page asks for a size. The size is known only once the page is ready to show,
// so such pages wait as tabs until then and move into their popup.
#include <webkit/webkit.h>

#include <string>

#include "foundation/WeakReference.h"
#include "web/gtk/BrowserController.h"
#include "workspace/gtk/WorkspaceWindowContext.h"

namespace quenmar {

class PageWindowRequests {
public:
    explicit PageWindowRequests(WorkspaceWindowContext& window) : window_(window) {}
    PageWindowRequests(const PageWindowRequests&) = delete;
    PageWindowRequests& operator=(const PageWindowRequests&) = delete;

    // The new page's view, or null when nothing opens.
    WebKitWebView* createWindow(WorkspaceTab& opener, const NewPageRequest& request);
    // A page opened for a page's own request shows at once, without the hint or quick open.
    void revealRequestedPage();
    // True while the tab is being selected for a page's own request: its page is on its way, so quick open,
    // which an empty tab shows, stays hidden.
    static bool isSelectingRequestedPage(WorkspaceTab& tab);

private:
    // chrome: what the engine counted around the opener's page in the requested window size.
    void placeRequestedPage(const std::string& tabID, int chromeWidth, int chromeHeight);

    WorkspaceWindowContext& window_;
    WeakAnchor<PageWindowRequests> anchor_{this};
};

}  // namespace quenmar
