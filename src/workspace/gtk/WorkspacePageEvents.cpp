// The window's reactions to its pages' loads: starts, responses, finished and failed loads.
#include "workspace/gtk/WorkspaceController.h"

#include <algorithm>

#include "base/BrowserSettings.h"
#include "data/HistoryStore.h"
#include "data/SystemService.h"
#include "foundation/Localization.h"
#include "web/gtk/PageScript.h"
#include "workspace/PageEventRules.h"
#include "workspace/WorkspaceWindowRules.h"
#include "workspace/gtk/WorkspacePageState.h"

namespace quenmar {

// MARK: Page events

void WorkspaceController::pageDidStart(WorkspaceTab& tab) {
    passkeys_.pageDidStart(tab);
    // A navigation started by the tab's own recovery leaves the load error in place; any other
    // start clears it.
    if (!tab.browser().recovery().isAutomaticNavigation()) clearLoadError(tab);
    tab.awaitsResponse = true;
    pageActions_.updateSourceView(tab);
}

void WorkspaceController::pageDidReceiveResponse(WorkspaceTab& tab, WebKitURIResponse* response) {
    const char* mime = webkit_uri_response_get_mime_type(response);
    const char* uri = webkit_uri_response_get_uri(response);
    auto url = Url::parse(uri ? uri : "");
    const bool isHTTP = url && url->isWeb();
    const auto status = webkit_uri_response_get_status_code(response);
    // The status is passed on only for web addresses, so a file or other local load is not judged
    // by a number that is no HTTP status.
    const auto facts = responseFacts(mime ? mime : "", isHTTP ? std::optional<int>(static_cast<int>(status)) : std::nullopt);
    tab.bodyWithoutHTML = facts.bodyWithoutHTML;
    tab.canCacheCurrentDocument = facts.canCacheCurrentDocument;
    clearLoadError(tab);
    // Forgotten once a response has come, so a later failure hands pageDidFail no guessed address
    // to fall back from.
    tab.inferredHTTPSURL.reset();
    tab.awaitsResponse = false;
    if (isHTTP) {
        tab.status = statusLine(static_cast<int>(status));
        std::vector<std::pair<std::string, std::string>> headers;
        if (auto* list = webkit_uri_response_get_http_headers(response)) {
            // The callback is a plain C function pointer, so the lambda captures nothing and gets
            // the vector through the data argument. A header sent twice is reported twice and
            // keeps both entries.
            soup_message_headers_foreach(
                list, +[](const char* name, const char* value, gpointer data) {
                    static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(name, value);
                },
                &headers);
        }
        tab.headers = headerLines(std::move(headers));
    } else {
        tab.status = url && url->isFile() ? QM_TR("LOCAL FILE", "Workspace interface") : "";
        tab.headers.clear();
    }
    // The old text belonged to the previous document. The view is updated with it empty, and
    // recordPage fills it again after the load finishes.
    tab.source.clear();
    pageActions_.updateSourceView(tab);
}

void WorkspaceController::pageDidFinish(WorkspaceTab& tab) {
    clearLoadError(tab);
    tab.updateAddress();
    // A page without a title of its own sends no title change: the window takes the tab's title now.
    if (&tab == selectedTab()) setWindowTitle(tab.title());
    tab.findController().refresh();
    // An app's offline copy: which history items show it, and a fresh copy of the entry page.
    app_.pageDidFinish(tab);
    recordPage(tab);
    if (!tab.isUnloaded) tab.loadFavicon();
    refreshTab(tab, true);
}

void WorkspaceController::recordPage(WorkspaceTab& tab) {
    auto current = tab.webView().uri();
    auto url = current ? Url::parse(*current) : std::nullopt;
    // An app window leaves before both steps below: it records no visit and reads no source here.
    if (isApp_) return;
    if (url) {
        if (auto item = makeHistoryItem(*url, tab.title())) {
            tab.openedItem = item;
            // The tab remembers its item in any case, but only a persistent web view adds the
            // visit to the stored history.
            if (tab.webView().isPersistent()) {
                // The writer's copy: the tab's item stays the main thread's own.
                SystemService::updateHistory([visit = std::make_shared<QMItem>(*item)](HistoryList& list) {
                    return SystemService::insertVisit(visit, list, SystemClock::shared().now());
                });
            }
        }
    }
    const auto script = sourceScript(tab.bodyWithoutHTML);
    auto weak = anchor_.ref();
    // The answer may come after the window, the tab or the document has gone. So the window is
    // held weakly, the tab is looked up again by id, and the address must still be the one
    // captured: text read from /a is dropped if the tab has moved to /b meanwhile.
    evaluateForString(tab.webView().view(), script, [weak, id = tab.id, current](std::optional<std::string> text) {
        auto* self = weak.get();
        if (!self) return;
        auto* tab = self->tab(id);
        if (!tab || tab->webView().uri() != current) return;
        tab->source = text ? *text : QM_TR("Source is unavailable for this document.", "Workspace interface");
        self->pageActions_.updateSourceView(*tab);
    });
}

void WorkspaceController::pageDidFail(WorkspaceTab& tab, const PageLoadError& error) {
    // A failed guess at HTTPS is retried at the fallback address, and no error is shown for it.
    // The guess is cleared before the new load, so a failure of the fallback goes on to the error
    // handling below instead of being retried.
    if (auto fallback = inferredHTTPFallback(tab.inferredHTTPSURL, error)) {
        tab.inferredHTTPSURL.reset();
        tab.address = fallback->str();
        tab.browser().load(fallback->str());
        return;
    }
    tab.updateAddress();
    refreshTab(tab, true);
    // The loading sign belongs to the window, so a failure in a background tab must not switch it
    // off.
    if (&tab == selectedTab()) layout_->setLoading(false);
    // An app that keeps an offline copy shows it when the network cannot be reached.
    if (app_.showOfflineCopy(tab, error)) return;
    loadErrors_.show(error, tab);
}

}  // namespace quenmar
