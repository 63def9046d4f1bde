/*
 * Translates errors from several libraries into one set of codes. The classifier picks a branch by
 * the name of the GError domain and then maps the number within it, since the same number means
 * different things in different domains. GIO, resolver, TLS and soup errors end up in the URL
 * error domain, while engine policy and plugin errors and unrecognised domains keep their own
 * code. Refused certificates and a dead content process have their own entry points.
 */
#include "web/PageLoadError.h"

#include <gio/gio.h>

#include "foundation/Localization.h"

namespace quenmar {
namespace {

// GLib identifies error domains by quark, but the domain arrives here as text, so it is compared
// with the quark's registered name.
bool domainIs(const std::string& domain, GQuark quark) { return domain == g_quark_to_string(quark); }

int gioCode(int code) {
    switch (code) {
    case G_IO_ERROR_TIMED_OUT: return url_error::timedOut;
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE: return url_error::cannotConnectToHost;
    case G_IO_ERROR_NETWORK_UNREACHABLE: return url_error::notConnectedToInternet;
    case G_IO_ERROR_CONNECTION_CLOSED:  // same value as G_IO_ERROR_BROKEN_PIPE
    case G_IO_ERROR_PARTIAL_INPUT: return url_error::networkConnectionLost;
    case G_IO_ERROR_HOST_NOT_FOUND: return url_error::cannotFindHost;
    case G_IO_ERROR_CANCELLED: return url_error::cancelled;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED: return url_error::cannotConnectToHost;
    default: return url_error::unknown;
    }
}

}  // namespace

PageLoadError classifyLoadError(const std::string& domain, int code, const std::string& message) {
    PageLoadError error{error_domain::url, url_error::unknown, message, std::nullopt, std::nullopt};
    if (domainIs(domain, G_IO_ERROR)) {
        error.code = gioCode(code);
    } else if (domainIs(domain, G_RESOLVER_ERROR)) {
        error.code = code == G_RESOLVER_ERROR_NOT_FOUND ? url_error::cannotFindHost : url_error::dnsLookupFailed;
    } else if (domainIs(domain, G_TLS_ERROR)) {
        // A TLS stream that ends early counts as a lost connection rather than a failed secure
        // connection.
        error.code = code == G_TLS_ERROR_BAD_CERTIFICATE ? url_error::serverCertificateUntrusted
                     : code == G_TLS_ERROR_EOF          ? url_error::networkConnectionLost
                                                        : url_error::secureConnectionFailed;
    } else if (domain == "WebKitNetworkError") {
        // Sets a first value that the next two tests may replace: 303 becomes unknown here, then
        // -1100.
        error.code = code == 302 ? url_error::cancelled : url_error::unknown;  // 302: cancelled
        if (code == 303) error.code = -1100;                                   // file does not exist
        if (code == 301) error.code = -1002;                                   // unsupported URL
    } else if (domain == "WebKitPolicyError" || domain == "WebKitPluginError") {
        error.domain = error_domain::webKit;
        error.code = code;
    } else if (domain == "soup-session-error-quark" || domain == "soup_session_error_quark") {
        // Malformed or truncated responses: the connection did not deliver what it promised.
        error.code = url_error::networkConnectionLost;
    } else {
        error.domain = domain;
        error.code = code;
    }
    return error;
}

// The flags are a bit mask and the first match wins: a certificate that is both expired and from
// an unknown issuer reports the bad date. Without either date flag the result is untrusted, even
// for 0.
int certificateErrorCode(unsigned flags) {
    if (flags & G_TLS_CERTIFICATE_EXPIRED) return url_error::serverCertificateHasBadDate;
    if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) return url_error::serverCertificateNotYetValid;
    return url_error::serverCertificateUntrusted;
}

PageLoadError webContentProcessTerminatedError() {
    return {error_domain::quenmar, 1,
            QM_TR("The webpage stopped responding. Reload to try again.", "Browser dialogs and context menus"),
            std::nullopt, std::nullopt};
}

}  // namespace quenmar
