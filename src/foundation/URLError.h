#pragma once
// The error codes of failed loads and transfers, whatever library reported them: one set of numbers for
// pages, downloads and the browser's own HTTP requests.

namespace quenmar {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

namespace url_error {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int badURL = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedURL = -1002;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int dnsLookupFailed = -1006;
inline constexpr int notConnectedToInternet = -1009;
inline constexpr int dataNotAllowed = -1020;
inline constexpr int secureConnectionFailed = -1200;
inline constexpr int serverCertificateHasBadDate = -1201;
inline constexpr int serverCertificateUntrusted = -1202;
inline constexpr int serverCertificateHasUnknownRoot = -1203;
inline constexpr int serverCertificateNotYetValid = -1204;
inline constexpr int clientCertificateRejected = -1205;
inline constexpr int clientCertificateRequired = -1206;
inline constexpr int badServerResponse = -1011;
inline constexpr int dataLengthExceedsMaximum = -1103;
}  // namespace url_error

}  // namespace quenmar
