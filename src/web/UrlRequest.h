#pragma once
// A page request as far as reloading it again is concerned.
#include <optional>
#include <string>

#include "foundation/Url.h"

namespace quenmar {

struct UrlRequest {
    std::optional<Url> url;
    std::string method = "GET";  // empty counts as GET
    bool hasBody = false;
    double timeoutSeconds = 60;

    static UrlRequest get(const Url& url, double timeoutSeconds = 60) { return UrlRequest{url, "GET", false, timeoutSeconds}; }
    std::string effectiveMethod() const { return method.empty() ? "GET" : method; }
};

}  // namespace quenmar
