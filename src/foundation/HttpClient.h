#pragma once
// HTTP outside pages (extension packages, site icons) behind a seam: the core drives a GET through a
// delegate and never sees the HTTP library. The UI library supplies the real client; tests may script one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/URLError.h"

namespace quenmar {

// Error codes of failed transfers: the page-loading codes under the names the transfer code uses.
namespace http_error {
inline constexpr int cancelled = url_error::cancelled;
inline constexpr int timedOut = url_error::timedOut;
inline constexpr int cannotFindHost = url_error::cannotFindHost;
inline constexpr int cannotConnect = url_error::cannotConnectToHost;
inline constexpr int connectionLost = url_error::networkConnectionLost;
inline constexpr int badServerResponse = url_error::badServerResponse;
inline constexpr int dataLengthExceedsMaximum = url_error::dataLengthExceedsMaximum;
inline constexpr int secureConnectionFailed = url_error::secureConnectionFailed;
inline constexpr int serverCertificateUntrusted = url_error::serverCertificateUntrusted;
}  // namespace http_error

struct HttpRequestOptions {
    double idleTimeoutSeconds = 60;    // no bytes for this long ends the transfer
    double totalTimeoutSeconds = 600;  // the whole transfer, redirects included
    bool sendCookies = false;          // the client keeps no cookies and no cache either way
};

struct HttpResponseHead {
    int status = 0;
    std::string url;              // the address that answered (after redirects)
    std::int64_t contentLength = -1;  // -1 when the response does not announce it
};

// Called on the client's (main) loop, one call at a time. Returning false stops the transfer; it then
// completes with whatever error the delegate keeps for itself (the client reports `cancelled`).
class HttpTaskDelegate {
public:
    virtual ~HttpTaskDelegate() = default;
    virtual bool willRedirect(const std::string& newUrl) = 0;
    virtual bool didReceiveResponse(const HttpResponseHead& head) = 0;
    virtual bool didReceiveData(std::string_view chunk) = 0;
    // Exactly once, last: nothing on a complete body, else the transfer's error.
    virtual void didComplete(const std::optional<Error>& error) = 0;
};

class HttpTask {
public:
    virtual ~HttpTask() = default;
    // Stops the transfer; didComplete follows with `cancelled` unless it already ran. Safe from a callback.
    virtual void cancel() = 0;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // A plain GET with no headers of our own. The delegate is kept alive until didComplete has run.
    virtual std::shared_ptr<HttpTask> get(const std::string& url, const HttpRequestOptions& options, std::shared_ptr<HttpTaskDelegate> delegate) = 0;

    // The process's client, installed by the UI library at launch (or a test's).
    static HttpClient* shared();
    static void setShared(std::shared_ptr<HttpClient> client);
};

inline Error httpError(int code, std::string message) { return Error{std::move(message), code}; }

// A whole response held in memory.
struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

// Fetches a whole response of any status, refusing one whose body passes maxBytes (announced or received;
// `dataLengthExceedsMaximum`). Progress gets the bytes so far and the announced length (-1 when unknown).
std::shared_ptr<HttpTask> fetchResponse(HttpClient& client, const std::string& url, const HttpRequestOptions& options, std::int64_t maxBytes,
                                        std::function<void(Result<HttpResponse>)> completion,
                                        std::function<void(std::int64_t received, std::int64_t expected)> progress = nullptr);

}  // namespace quenmar
