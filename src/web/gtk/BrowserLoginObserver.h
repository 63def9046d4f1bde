#pragma once
// Watches one web view's page for a visible sign-in form. The page script runs in a script world of our
// own; each report is checked against the page's origin and confirmed by asking the page script again
// before the callback runs.
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/WeakReference.h"

namespace quenmar {

class BrowserLoginObserver {
public:
    BrowserLoginObserver(WebKitWebView* webView, std::function<void()> onLoginDetected);
    ~BrowserLoginObserver();
    BrowserLoginObserver(const BrowserLoginObserver&) = delete;
    BrowserLoginObserver& operator=(const BrowserLoginObserver&) = delete;

    // Examines the page now (a document that already ran the script is only re-armed).
    void inspectPage();
    // The second check of a report: asks the page script whether the document still shows a login.
    void confirmLogin(const std::string& documentID);

    WebKitWebView* webView() const;

private:
    struct Confirmation;
    static void confirmationFinished(GObject* source, GAsyncResult* result, gpointer data);

    GWeakRef webView_;
    std::function<void()> onLoginDetected_;
    WeakAnchor<BrowserLoginObserver> anchor_{this};
};

}  // namespace quenmar
