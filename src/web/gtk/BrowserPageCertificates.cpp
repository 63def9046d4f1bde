// The page's certificates: failures, the user's exceptions and the certificate viewer.
#include "web/gtk/BrowserController.h"

#include <gio/gio.h>
#include <gtkmm.h>
#include <libsoup/soup.h>

#include "base/BrowserSettings.h"
#include "foundation/Dialogs.h"
#include "foundation/Localization.h"
#include "foundation/Url.h"
#include "web/DocumentGate.h"
#include "web/WebTexts.h"
#include "web/gtk/DownloadsBridge.h"

namespace quenmar {

namespace {

// Returns the certificate's DER bytes as a string; they may contain zero bytes, so the length is
// passed along. Reading the property hands over a reference to the byte array, released after the
// copy. A null certificate gives an empty string.
std::string certificateDER(GTlsCertificate* certificate) {
    if (!certificate) return {};
    GByteArray* bytes = nullptr;
    g_object_get(certificate, "certificate", &bytes, nullptr);
    if (!bytes) return {};
    std::string der(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_byte_array_unref(bytes);
    return der;
}

std::optional<std::string> certificateDigestOf(GTlsCertificate* certificate) {
    return BrowserCertificateExceptions::certificateDigest(certificateDER(certificate));
}

}  // namespace

// Returns TRUE in every case, which tells the engine that the failure is handled here. A usable
// exception for this host, port and data store leads to a reload; otherwise the failure goes to
// fail() together with the certificate. An address that does not parse or has no host skips the
// exceptions and is reported directly.
gboolean BrowserController::loadFailedWithTLSErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                                    GTlsCertificateFlags errors, gpointer self) {
    auto* controller = static_cast<BrowserController*>(self);
    auto url = Url::parse(uri ? uri : "");
    auto* session = controller->webView_.session();
    std::optional<BrowserCertificateExceptions::ChallengeResult> result;
    if (url && !url->host().empty()) {
        // A negative port means that the address names none, so the HTTPS default applies: a host
        // without a port is looked up under 443, one with :8443 under 8443.
        result = controller->certificateExceptions_.evaluate(url->host(), url->port() < 0 ? 443 : url->port(),
                                                             dataStoreRef(session), [&] { return certificateDigestOf(certificate); });
    }
    if (result && result->outcome == BrowserCertificateExceptions::Outcome::useCredential) {
        // The allowance must be in place before load(), or the same failure would come back here.
        webkit_network_session_allow_tls_certificate_for_host(session, certificate, url->host().c_str());
        controller->load(uri);
        return TRUE;
    }
    // A refused certificate is reported as untrusted whatever the flags say; without a refusal the
    // code is derived from the flags.
    bool refused = result && result->outcome == BrowserCertificateExceptions::Outcome::refuse;
    PageLoadError error{error_domain::url,
                        refused ? url_error::serverCertificateUntrusted : certificateErrorCode(errors),
                        QM_TR("The certificate for this server is invalid.", "Page loading error"),
                        uri ? std::optional<std::string>(uri) : std::nullopt, certificateDER(certificate)};
    // The signal only lends the certificate, so a reference is taken. It is set before fail()
    // because unacceptedCertificate() reads it for the current failure.
    controller->failedCertificate_ = GObjectPtr<GTlsCertificate>::retain(certificate);
    controller->fail(std::move(error));
    return TRUE;
}

// An allowance given to the session cannot be withdrawn: a page whose certificate is no longer accepted is
// stopped as soon as it commits.
bool BrowserController::checkCommittedCertificate() {
    auto uri = webView_.uri();
    // True lets the page stay. An address without a host key, or a page without TLS details, has
    // no certificate to judge here and passes.
    if (!uri || !BrowserCertificateExceptions::hostKey(*uri)) return true;
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    if (!webkit_web_view_get_tls_info(webView_.view(), &certificate, &errors) || !certificate) return true;
    auto url = Url::parse(*uri);
    if (!url) return true;
    // The engine may report an allowed certificate without errors; a certificate the user accepted once and
    // then replaced or removed is refused either way.
    auto result = certificateExceptions_.evaluate(url->host(), url->port() < 0 ? 443 : url->port(),
                                                  dataStoreRef(webView_.session()), [&] { return certificateDigestOf(certificate); });
    // An accepted exception keeps the page even if errors are reported, a refusal stops it even
    // when errors is 0, and any other outcome keeps it only when errors is 0.
    if (result.outcome == BrowserCertificateExceptions::Outcome::useCredential) return true;
    if (result.outcome != BrowserCertificateExceptions::Outcome::refuse && errors == 0) return true;
    webkit_web_view_stop_loading(webView_.view());
    failedCertificate_ = GObjectPtr<GTlsCertificate>::retain(certificate);
    fail(PageLoadError{error_domain::url, url_error::serverCertificateUntrusted,
                       QM_TR("The certificate for this server is invalid.", "Page loading error"), uri,
                       certificateDER(certificate)});
    return false;
}

// Returns the certificate of the current failure if the user has not accepted it yet, otherwise
// null. The pointer is borrowed from failedCertificate_, so a caller that needs it beyond the next
// failure must take a reference, as confirmCertificateException() does.
GTlsCertificate* BrowserController::unacceptedCertificate(const PageLoadError& error) const {
    if (!error.isCertificateError() || !failedCertificate_ || !failedNavigationURL_) return nullptr;
    if (!BrowserCertificateExceptions::hostKey(*failedNavigationURL_)) return nullptr;
    auto digest = certificateDigestOf(failedCertificate_.get());
    if (digest && certificateExceptions_.isAccepted(*digest, *failedNavigationURL_, dataStoreRef(webView_.session())))
        return nullptr;
    return failedCertificate_.get();
}

void BrowserController::confirmCertificateException(GTlsCertificate* certificate) {
    if (!failedNavigationURL_ || !certificate) return;
    // Copied because failedNavigationURL_ can change while the alert is open; the callback
    // compares the two.
    auto url = *failedNavigationURL_;
    auto parsed = Url::parse(url);
    if (!parsed || parsed->host().empty()) return;
    bool persistent = webView_.isPersistent();
    AlertRequest alert;
    alert.title = fillPlaceholders(
        QM_TR("Are you sure you want to visit “%s”?", "Certificate warning confirmation title; server hostname"),
        {parsed->host()});
    alert.detail =
        QM_TR("Your connection to this website isn’t private, so passwords and other information you send could be "
              "seen or changed by others. Continue only if you trust this website, for example a router on your own "
              "network.",
              "Certificate warning confirmation") +
        "\n\n" +
        (persistent ? QM_TR("Quenmar will remember this certificate. You can remove it in Settings → Privacy.",
                            "Certificate warning confirmation in an ordinary tab")
                    : QM_TR("Quenmar will forget this certificate when you close your private tabs.",
                            "Certificate warning confirmation in a private tab"));
    // The order matters: the callback takes index 0 as consent and any other index as a refusal.
    alert.buttons = {QM_TR("Visit Website", "Certificate warning confirmation button"),
                     QM_TR("Cancel", "Browser dialogs and context menus")};
    alert.style = AlertStyle::warning;
    delegate().pageWillPresentDialog();
    auto* parent = window();
    if (!parent) return;
    alert.parent = dialogParent(parent);
    auto kept = GObjectPtr<GTlsCertificate>::retain(certificate);
    Dialogs::shared().showAlert(alert, [this, weak = anchor_.ref(), kept, url, host = parsed->host()](int button) {
        // The weak reference is tested before failedNavigationURL_ is read, since the controller
        // may be gone by then. If another address has failed in the meantime the answer is
        // dropped, so consent given for one address is not applied to another.
        if (button != 0 || !weak || failedNavigationURL_ != url) return;
        auto digest = certificateDigestOf(kept.get());
        if (!digest) return;
        // The exception is recorded before the reload because checkCommittedCertificate() asks the
        // exceptions again at commit; the session's allowance alone does not settle that check.
        certificateExceptions_.accept(*digest, url, dataStoreRef(webView_.session()));
        webkit_network_session_allow_tls_certificate_for_host(webView_.session(), kept.get(), host.c_str());
        load(url);
    });
}

void BrowserController::showCertificate(GTlsCertificate* certificate) {
    auto* parent = window();
    if (!parent || !certificate) return;
    // Both names are newly allocated and can be null. They are freed once the alert's strings hold
    // their own copies.
    gchar* subject = g_tls_certificate_get_subject_name(certificate);
    gchar* issuer = g_tls_certificate_get_issuer_name(certificate);
    AlertRequest alert;
    alert.title = subject ? subject : "";
    alert.detail = fillPlaceholders(QM_TR("Issued by: %s\nSHA-256: %s", "Certificate details"),
                                    {issuer ? issuer : "", certificateDigestOf(certificate).value_or("")});
    alert.parent = dialogParent(parent);
    g_free(subject);
    g_free(issuer);
    Dialogs::shared().showAlert(alert, [](int) {});
}

}  // namespace quenmar
