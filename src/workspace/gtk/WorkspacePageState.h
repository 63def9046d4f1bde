#pragma once
// Page states (a web view's back-forward list and position) and data-store identities, in the form the
// recently closed list keeps them.
#include <webkit/webkit.h>

#include <memory>

#include "data/RecentlyClosed.h"
#include "workspace/WorkspacePresentation.h"

namespace quenmar {

class WorkspaceTab;

// The web view's current page state; nothing when it has none.
PageStateRef currentPageState(WebKitWebView* webView);
// Restores the state into the web view and goes to its current item; false when there was nothing to restore.
bool restorePageState(WebKitWebView* webView, const PageStateRef& state);
// The page state worth keeping for a closing tab.
PageStateRef restorableInteractionState(WorkspaceTab& tab);

// A token that lives exactly as long as the network session, compared by the session's address.
std::shared_ptr<const void> dataStoreToken(WebKitNetworkSession* session);
// The session a live token stands for.
WebKitNetworkSession* networkSession(const std::shared_ptr<const void>& token);

// The site icon the shared cache holds for the address; nothing when none.
WorkspaceImage cachedWorkspaceIcon(const Url& url);

}  // namespace quenmar
