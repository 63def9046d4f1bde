#pragma once
// A network session's cookie store (the standard browsing session's unless given another), as the
// cookies namespace reads and changes it.
#include <webkit/webkit.h>

#include "extensions/engine/api/CookiesApi.h"
#include "foundation/GObjectPtr.h"

namespace quenmar {

class WebKitCookieJar final : public ExtensionCookieJar {
public:
    WebKitCookieJar() = default;
    explicit WebKitCookieJar(GObjectPtr<WebKitNetworkSession> session) : session_(std::move(session)) { connectChanges(); }

    void allCookies(std::function<void(Result<std::vector<ExtensionCookie>>)> done) override;
    void setCookie(const ExtensionCookie& cookie, std::function<void(Status)> done) override;
    void removeCookie(const ExtensionCookie& cookie, std::function<void(Status)> done) override;
    void observeChanges(std::function<void()> changed) override;

private:
    // The standard session is known once the browser has set itself up: taken at first use.
    WebKitCookieManager* manager();
    void connectChanges();

    GObjectPtr<WebKitNetworkSession> session_;
    std::function<void()> changed_;
    SignalConnection changes_;
};

}  // namespace quenmar
