/*
 * Records for every finished load whether the tab's current history item is the stored copy, and
 * only then considers capturing the page, so a copy is not mistaken for a live page. Capturing
 * ends in an asynchronous script callback that looks everything up again. After a failed load,
 * showCopy() reads the snapshot back and marks the tab's history before loading it, and the finish
 * of that load comes through loadFinished() like any other.
 */
#include "workspace/gtk/AppOfflineCopy.h"

#include <webkit/webkit.h>

#include "data/SystemService.h"
#include "foundation/Logger.h"
#include "web/gtk/PageScript.h"
#include "workspace/gtk/WorkspaceTab.h"

namespace quenmar {
namespace {

// WebKit hands out the back and forward lists as new containers around items it still owns, so
// only the containers are freed. The outer loop goes on after a match because the second list must
// be freed too.
bool listContains(WebKitBackForwardList* list, const void* item) {
    if (webkit_back_forward_list_get_current_item(list) == item) return true;
    bool found = false;
    for (GList* part : {webkit_back_forward_list_get_back_list(list), webkit_back_forward_list_get_forward_list(list)}) {
        for (GList* entry = part; entry && !found; entry = entry->next) found = entry->data == item;
        g_list_free(part);
    }
    return found;
}

}  // namespace

AppOfflineCopy::AppOfflineCopy(std::function<WorkspaceTab*(const std::string&)> findTab)
    : appFolder([](const std::string& name) { return SystemService::appDirectory(name); }), findTab_(std::move(findTab)) {}

AppOfflineCopy::~AppOfflineCopy() { anchor_.cut(); }

bool AppOfflineCopy::showingCopy(const WorkspaceTab& tab) const {
    auto found = histories_.find(tab.id);
    return found != histories_.end() && found->second.showingCopy();
}

// The history is brought up to date before capture() runs, since capture() asks showingCopy()
// about the load that has just finished.
void AppOfflineCopy::loadFinished(WorkspaceTab& tab, const Window& window) {
    auto* list = webkit_web_view_get_back_forward_list(tab.webView().view());
    auto& history = histories_[tab.id];
    history.loadFinished(webkit_back_forward_list_get_current_item(list), tab.webView().uri(),
                         [list](const void* item) { return listContains(list, item); });
    if (window.isApp && !window.isPopup) capture(tab, window);
}

void AppOfflineCopy::capture(WorkspaceTab& tab, const Window& window) {
    const auto current = tab.webView().uri();
    offline_copy::CaptureInput input{window.isApp, window.isPopup, tab.openedItem, showingCopy(tab), tab.canCacheCurrentDocument,
                                     current ? Url::parse(*current) : std::nullopt};
    auto entry = offline_copy::captureEntry(input);
    if (!entry) return;
    // The script answers on a later turn, when this object or the tab may be gone. Hence the weak
    // reference, and the tab's id instead of its pointer.
    auto weak = anchor_.ref();
    evaluateForString(tab.webView().view(), "document.documentElement.outerHTML",
                      [weak, tabID = tab.id, page = *input.page, entry = *entry, appName = window.appName](std::optional<std::string> html) {
                          auto* owner = weak.get();
                          if (!owner || !html) return;
                          auto* tab = owner->findTab_(tabID);
                          // If the tab moved from page A to page B while the script ran, the HTML
                          // could not be trusted to belong to A, so nothing is stored.
                          if (!tab || tab->webView().uri() != page.str()) return;
                          auto folder = owner->appFolder(appName);
                          if (!folder) return;
                          auto saved = offline_copy::saveSnapshot(FileOperations::system(), *folder, {*html, page, entry});
                          if (!saved) Logger::print("Unable to save offline snapshot: " + saved.error().message);
                      });
}

bool AppOfflineCopy::showCopy(WorkspaceTab& tab, const Window& window, const PageLoadError& error) {
    if (!offline_copy::mayShowCopy(window.isApp, window.isPopup, tab.openedItem, showingCopy(tab), error.code)) return false;
    auto entry = offline_copy::entryAddress(*tab.openedItem);
    if (!entry) return false;
    auto folder = appFolder(window.appName);
    if (!folder) return false;
    auto snapshot = offline_copy::loadSnapshot(FileOperations::system(), *folder, *entry);
    if (!snapshot) return false;
    // The copy stands in for the page: no automatic retry follows.
    tab.browser().recovery().reset();
    // Marked before the load starts, so that loadFinished() finds the mark in place. The
    // snapshot's address is the base address, which lets relative links in the stored HTML
    // resolve.
    histories_[tab.id].copyLoadStarted(snapshot->url.str());
    webkit_web_view_load_html(tab.webView().view(), snapshot->html.c_str(), snapshot->url.str().c_str());
    return true;
}

}  // namespace quenmar
