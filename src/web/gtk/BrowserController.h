#pragma once
// The navigation and page-interface delegate of one tab's web view: loads pages, decides navigations and
// responses, answers dialogs, sign-in, certificate and permission requests, and reports the page's life
// cycle to its owner's delegate.
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/GObjectPtr.h"
#include "foundation/NotificationCenter.h"
#include "foundation/WeakReference.h"
#include "web/BrowserCertificateExceptions.h"
#include "web/BrowserNavigationRecovery.h"
#include "web/NavigationPolicy.h"
#include "web/PageLoadError.h"
#include "web/PermissionGate.h"
#include "web/ScriptDialogSeries.h"
#include "web/gtk/QMWebView.h"

namespace quenmar {

// What a page asked for when it wants a new window.
struct NewPageRequest {
    WebViewConfiguration configuration;
    std::optional<int> width;
    std::optional<int> height;
    // A page's own request (script or link target): its size is known once it is ready to show.
    bool awaitsReadyToShow = false;
};

// What the owner of a page's controller answers and hears. The defaults answer no and do nothing.
class BrowserPageDelegate {
public:
    virtual ~BrowserPageDelegate() = default;
    // A page or link asks for a new window; the new page's view, or null to refuse.
    virtual WebKitWebView* createWindow(const NewPageRequest&) { return nullptr; }
    // The context menu's "Open Link in New Window": a separate browser window.
    virtual WebKitWebView* createSeparateWindow(const WebViewConfiguration&) { return nullptr; }
    // False when the owner opens no such tab.
    virtual bool openBackgroundTab(const std::string& /*url*/) { return false; }
    virtual bool openPrivateTab(const std::string& /*url*/) { return false; }
    virtual bool allowsNewTabs() { return false; }
    virtual void pageDidReceiveResponse(WebKitURIResponse*) {}
    virtual void pageDidStart() {}
    virtual void pageDidCommit() {}
    virtual void pageDidFinish() {}
    virtual void pageDidFail(const PageLoadError&) {}
    virtual void pageDidClose() {}
    // The page is about to show a dialog, or its video comes back from full screen: bring it forward.
    virtual void pageWillPresentDialog() {}
    virtual void pageWillReturnVideo() {}
};

class BrowserController {
public:
    explicit BrowserController(QMWebView& webView);
    ~BrowserController();
    BrowserController(const BrowserController&) = delete;
    BrowserController& operator=(const BrowserController&) = delete;

    void load(const std::string& url);

    // The owner's answers and the page's life cycle go to the delegate, set once by the owner; without
    // one (the owner let the page go) no new tabs open and nothing is reported.
    void setDelegate(std::unique_ptr<BrowserPageDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::optional<std::string>& failedNavigationURL() const { return failedNavigationURL_; }
    const std::optional<std::string>& requestedNavigationURL() const { return requestedNavigationURL_; }
    const std::optional<PageLoadError>& lastError() const { return lastError_; }
    // Reloads the page by itself when a load failed for lack of a connection.
    BrowserNavigationRecovery& recovery() { return *recovery_; }
    bool isWaitingForConnection() const { return recovery_->pendingRequest().has_value(); }
    void clearNavigationURLs() {
        failedNavigationURL_.reset();
        requestedNavigationURL_.reset();
    }
    QMWebView& webView() const { return webView_; }

    // The certificate of the failed https page that the user may still accept; null otherwise.
    GTlsCertificate* unacceptedCertificate(const PageLoadError& error) const;
    // Asks whether to trust the certificate and, on "Visit Website", stores it and loads the page again.
    void confirmCertificateException(GTlsCertificate* certificate);
    void showCertificate(GTlsCertificate* certificate);

    PermissionGate& permissionGate() { return permissionGate_; }

    // Removes the stored data (or only the caches) of the page's site and its parent domains, then loads the
    // given URL or reloads the page bypassing caches.
    void clearWebsiteData(bool cachesOnly, const std::optional<std::string>& url, std::function<void()> completion = {});

private:
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    static gboolean loadFailedWithTLSErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer);
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void close(WebKitWebView*, gpointer);
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static gboolean permissionRequest(WebKitWebView*, WebKitPermissionRequest*, gpointer);
    static gboolean authenticate(WebKitWebView*, WebKitAuthenticationRequest*, gpointer);
    static gboolean runFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer);
    static gboolean print(WebKitWebView*, WebKitPrintOperation*, gpointer);
    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static void leaveFullscreen(WebKitWebView*, gpointer);

    void decideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow);
    void decideResponse(WebKitResponsePolicyDecision* decision);
    void fail(PageLoadError error);
    // False when the page was stopped for a certificate that is no longer accepted.
    bool checkCommittedCertificate();
    void askExternalApplication(const std::string& url);
    void adjustContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit);
    void openFromContextMenu(const std::string& url, ContextMenuDestination destination);
    WebKitWebView* openNewPage(const NewPageRequest& request);
    std::optional<std::string> topLevelOriginKey() const;
    void stopWithdrawnCaptures();
    // Closes the page's dialog, answered as cancelled: the page navigates or goes.
    void withdrawPageDialog();
    void connect(const char* signal, GCallback callback);
    BrowserPageDelegate& delegate();
    // The window a dialog of the page is shown over; none when the page is not in a window.
    GtkWindow* window() const;
    // Dialog requests name their parent as the Gtk::Window wrapping the page's window.
    static const void* dialogParent(GtkWindow* window);

    QMWebView& webView_;
    std::vector<SignalConnection> connections_;
    std::optional<std::string> failedNavigationURL_;
    std::optional<std::string> requestedNavigationURL_;
    std::optional<PageLoadError> lastError_;
    GObjectPtr<GTlsCertificate> failedCertificate_;  // of lastError_, when it is a certificate failure
    BrowserCertificateExceptions certificateExceptions_;
    PermissionGate permissionGate_;
    ObserverToken permissionObserver_;
    // Sign-in failures per protection space, for the retry limit.
    std::map<std::string, int> signInFailures_;
    // The page's dialogs: how many in a row, and the one shown, which goes with the page.
    ScriptDialogSeries dialogSeries_;
    std::function<void()> withdrawDialog_;
    std::unique_ptr<BrowserNavigationRecovery> recovery_;
    std::unique_ptr<BrowserPageDelegate> delegate_;
    WeakAnchor<BrowserController> anchor_{this};
};

}  // namespace quenmar
