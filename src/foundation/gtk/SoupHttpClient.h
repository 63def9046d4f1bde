#pragma once
// The HTTP client seam over libsoup 3: one private session per request, no cookie jar, no cache, no
// content decoding, redirects handed to the delegate one by one.
#include "foundation/HttpClient.h"

namespace quenmar {

class SoupHttpClient final : public HttpClient {
public:
    std::shared_ptr<HttpTask> get(const std::string& url, const HttpRequestOptions& options, std::shared_ptr<HttpTaskDelegate> delegate) override;

    // Installs a SoupHttpClient as the shared client unless one is set.
    static void installShared();
};

}  // namespace quenmar
