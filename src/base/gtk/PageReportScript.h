#pragma once
// A page reporting something of its own to the window: a script in a world of its own, run in every frame
// from the document's start, posting to a message handler of that world.
#include <webkit/webkit.h>

namespace quenmar {

// Installs the script and its message handler in a page's content manager.
void addPageReportScript(WebKitUserContentManager* manager, const char* handler, const char* world, const char* script);
// Calls received(manager, body, view) for each report of the view's page, for as long as the view lives.
void connectPageReports(WebKitWebView* view, const char* handler,
                        void (*received)(WebKitUserContentManager*, JSCValue*, gpointer view));

}  // namespace quenmar
