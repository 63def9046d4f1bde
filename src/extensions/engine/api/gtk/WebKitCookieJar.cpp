#include "extensions/engine/api/gtk/WebKitCookieJar.h"

#include <webkit/webkit.h>

#include "web/gtk/WebViewConfiguration.h"

namespace quenmar {

namespace {

std::string sameSiteName(SoupSameSitePolicy policy) {
    switch (policy) {
    case SOUP_SAME_SITE_POLICY_NONE: return "no_restriction";
    case SOUP_SAME_SITE_POLICY_LAX: return "lax";
    case SOUP_SAME_SITE_POLICY_STRICT: return "strict";
    }
    return "unspecified";
}

ExtensionCookie fromSoup(SoupCookie* cookie) {
    ExtensionCookie made;
    made.name = soup_cookie_get_name(cookie) ? soup_cookie_get_name(cookie) : "";
    made.value = soup_cookie_get_value(cookie) ? soup_cookie_get_value(cookie) : "";
    made.domain = soup_cookie_get_domain(cookie) ? soup_cookie_get_domain(cookie) : "";
    made.path = soup_cookie_get_path(cookie) ? soup_cookie_get_path(cookie) : "/";
    made.secure = soup_cookie_get_secure(cookie);
    made.httpOnly = soup_cookie_get_http_only(cookie);
    if (auto* expires = soup_cookie_get_expires(cookie)) made.expirationDate = static_cast<double>(g_date_time_to_unix(expires));
    made.sameSite = sameSiteName(soup_cookie_get_same_site_policy(cookie));
    return made;
}

using Done = std::function<void(Result<std::vector<ExtensionCookie>>)>;

}  // namespace

void WebKitCookieJar::allCookies(Done done) {
    auto session = makeWebViewConfiguration().session;
    auto* manager = webkit_network_session_get_cookie_manager(session.get());
    webkit_cookie_manager_get_all_cookies(
        manager, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            if (error) {
                const std::string message = error->message;
                g_error_free(error);
                return (*done)(failure("The cookies could not be read: " + message));
            }
            std::vector<ExtensionCookie> cookies;
            for (auto* item = list; item; item = item->next) cookies.push_back(fromSoup(static_cast<SoupCookie*>(item->data)));
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            (*done)(std::move(cookies));
        },
        new Done(std::move(done)));
}

}  // namespace quenmar
