/*
 * Carries cookies between a WebKit network session and the extension cookie type, converting in
 * both directions. Reads, writes and deletions go through manager(), which settles the session at
 * first use; writes and deletions then share change(). Each operation is asynchronous: a heap
 * object holding the callback travels as user data and is freed when WebKit reports the end. The
 * completion handlers don't touch the jar itself, only the callback they were given. Changes in
 * the store come back through one signal, which calls whatever observer is set at that moment.
 */
#include "extensions/engine/api/gtk/WebKitCookieJar.h"

#include <webkit/webkit.h>

#include "web/gtk/WebViewConfiguration.h"

namespace quenmar {

namespace {

// The names are those that sameSitePolicy() reads back. A policy outside the three cases gives
// "unspecified", which toSoup() treats as "set nothing".
std::string sameSiteName(SoupSameSitePolicy policy) {
    switch (policy) {
    case SOUP_SAME_SITE_POLICY_NONE: return "no_restriction";
    case SOUP_SAME_SITE_POLICY_LAX: return "lax";
    case SOUP_SAME_SITE_POLICY_STRICT: return "strict";
    }
    return "unspecified";
}

// Builds strings of its own, so the soup cookie may be freed afterwards. A null name, value or
// domain becomes an empty string and a null path becomes "/", since a std::string can't be made
// from a null pointer. A session cookie has no expiry, and its expirationDate stays unset.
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

// "lax" has no case of its own: it and every unknown name end at the last return. "unspecified"
// would too, which is why toSoup() tests for it first.
SoupSameSitePolicy sameSitePolicy(const std::string& name) {
    if (name == "no_restriction") return SOUP_SAME_SITE_POLICY_NONE;
    if (name == "strict") return SOUP_SAME_SITE_POLICY_STRICT;
    return SOUP_SAME_SITE_POLICY_LAX;
}

// The caller owns the returned cookie and must free it with soup_cookie_free.
SoupCookie* toSoup(const ExtensionCookie& cookie) {
    // A maximum age of -1 makes a session cookie; it stays one unless an expirationDate is set
    // below.
    auto* made = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(), cookie.path.c_str(), -1);
    soup_cookie_set_secure(made, cookie.secure);
    soup_cookie_set_http_only(made, cookie.httpOnly);
    // With "unspecified" the policy that libsoup gave the new cookie stays in place.
    if (cookie.sameSite != "unspecified") soup_cookie_set_same_site_policy(made, sameSitePolicy(cookie.sameSite));
    if (cookie.expirationDate) {
        // The cast drops fractions of a second: 1700000000.9 expires at 1700000000.
        auto* expires = g_date_time_new_from_unix_utc(static_cast<gint64>(*cookie.expirationDate));
        soup_cookie_set_expires(made, expires);
        g_date_time_unref(expires);
    }
    return made;
}

using Done = std::function<void(Result<std::vector<ExtensionCookie>>)>;
using StatusDone = std::function<void(Status)>;
using Finish = gboolean (*)(WebKitCookieManager*, GAsyncResult*, GError**);

// Runs the manager's add or delete with the cookie and answers once it finished.
void change(WebKitCookieManager* manager, const ExtensionCookie& cookie, StatusDone done,
            void (*start)(WebKitCookieManager*, SoupCookie*, GCancellable*, GAsyncReadyCallback, gpointer), Finish finish) {
    // What has to outlive this function: it returns before the operation ends, so the callback and
    // the matching finish function wait on the heap.
    struct Call {
        StatusDone done;
        Finish finish;
    };
    auto* soup = toSoup(cookie);
    start(manager, soup, nullptr,
          +[](GObject* source, GAsyncResult* result, gpointer data) {
              // Takes ownership back first, so the Call is freed on the failure path as well as on
              // success.
              std::unique_ptr<Call> call(static_cast<Call*>(data));
              GError* error = nullptr;
              call->finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
              if (error) {
                  const std::string message = error->message;
                  g_error_free(error);
                  return call->done(failure("The cookie could not be changed: " + message));
              }
              call->done(success());
          },
          new Call{std::move(done), finish});
    soup_cookie_free(soup);
}

}  // namespace

// The session is kept once taken, so the signal is connected only once for it; a jar constructed
// with a session skips this branch.
WebKitCookieManager* WebKitCookieJar::manager() {
    if (!session_) {
        session_ = makeWebViewConfiguration().session;
        connectChanges();
    }
    return webkit_network_session_get_cookie_manager(session_.get());
}

// Needs session_ to be set. The handler receives the jar's bare address, so the jar must stay
// where it is while connected. It looks up changed_ at each signal, so an observer may be set or
// replaced after connecting, and none at all is fine.
void WebKitCookieJar::connectChanges() {
    auto* cookies = webkit_network_session_get_cookie_manager(session_.get());
    changes_ = SignalConnection(cookies, g_signal_connect(cookies, "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer self) {
                                                              auto& jar = *static_cast<WebKitCookieJar*>(self);
                                                              if (jar.changed_) jar.changed_();
                                                          }),
                                                          this));
}

void WebKitCookieJar::setCookie(const ExtensionCookie& cookie, StatusDone done) {
    change(manager(), cookie, std::move(done), webkit_cookie_manager_add_cookie, webkit_cookie_manager_add_cookie_finish);
}

void WebKitCookieJar::removeCookie(const ExtensionCookie& cookie, StatusDone done) {
    change(manager(), cookie, std::move(done), webkit_cookie_manager_delete_cookie, webkit_cookie_manager_delete_cookie_finish);
}

void WebKitCookieJar::observeChanges(std::function<void()> changed) { changed_ = std::move(changed); }

void WebKitCookieJar::allCookies(Done done) {
    webkit_cookie_manager_get_all_cookies(
        manager(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            if (error) {
                const std::string message = error->message;
                g_error_free(error);
                return (*done)(failure("The cookies could not be read: " + message));
            }
            // An empty store gives a null list: the loop doesn't run and the answer is an empty
            // vector, not a failure.
            std::vector<ExtensionCookie> cookies;
            for (auto* item = list; item; item = item->next) cookies.push_back(fromSoup(static_cast<SoupCookie*>(item->data)));
            // The finish call hands over both the list and its cookies, so both are freed, after
            // fromSoup() has taken its copies.
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            (*done)(std::move(cookies));
        },
        new Done(std::move(done)));
}

}  // namespace quenmar
