#pragma once
// The standard browsing session's cookie store, read for the cookies namespace.
#include "extensions/engine/api/CookiesApi.h"

namespace quenmar {

class WebKitCookieJar final : public ExtensionCookieJar {
public:
    void allCookies(std::function<void(Result<std::vector<ExtensionCookie>>)> done) override;
};

}  // namespace quenmar
