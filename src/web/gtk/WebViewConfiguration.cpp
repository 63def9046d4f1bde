/*
 * Creates and tracks the network sessions that page views run on, and supplies the settings and
 * page script they share. A view's configuration takes the session it is given or falls back to
 * the process-wide standard one, which is an isolated app's own store or the browser's. Sessions
 * pass through announce(), which records each once, tells the observer, and arranges for the
 * record to go when the session does. An observer set late is caught up from those records.
 */
#include "web/gtk/WebViewConfiguration.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <set>

#include "base/LaunchMode.h"
#include "data/SystemService.h"
#include "foundation/FileOperations.h"
#include "foundation/JsonConventions.h"
#include "web/UserAgent.h"

namespace quenmar {
namespace {

void (*sessionObserver)(WebKitNetworkSession*) = nullptr;
// Holds bare addresses, not references, so being listed here does not keep a session alive.
std::set<WebKitNetworkSession*>& announcedSessions() {
    // Never destroyed: sessions held by other static objects are finalised during exit.
    static auto* sessions = new std::set<WebKitNetworkSession*>();
    return *sessions;
}

// Runs while the session is being disposed of, so here the pointer serves only as a key. The entry
// has to go: a later session allocated at the same address would otherwise count as already
// announced and never reach the observer.
void sessionFinalized(gpointer, GObject* session) {
    announcedSessions().erase(reinterpret_cast<WebKitNetworkSession*>(session));
    BrowserCertificateExceptions::forgetSession(session);
}

// Null and repeated sessions are ignored, so callers may announce freely. The session is recorded
// before the observer runs, so an announcement of the same session from inside the observer ends
// at the first line.
void announce(WebKitNetworkSession* session) {
    if (!session || announcedSessions().count(session)) return;
    announcedSessions().insert(session);
    g_object_weak_ref(G_OBJECT(session), sessionFinalized, nullptr);
    if (sessionObserver) sessionObserver(session);
}

// The app's manifest decides whether it keeps its own cookies.
std::optional<std::string> isolatedDataStoreIdentifier() {
    auto folder = currentBundleFolderName();
    if (!folder || isBrowserBundleFolder(folder)) return std::nullopt;
    auto appFolder = SystemService::appDirectory(*folder);
    if (!appFolder) return std::nullopt;
    auto text = FileOperations::system().readFile(joinPath(*appFolder, "manifest.json"), 16 * 1024 * 1024);
    if (!text) return std::nullopt;
    // With exceptions turned off, malformed JSON yields a discarded value, which is_object()
    // rejects along with arrays and scalars. A damaged manifest therefore means the shared
    // standard store, not a failed launch.
    auto manifest = nlohmann::json::parse(*text, nullptr, false);
    if (!manifest.is_object()) return std::nullopt;
    auto isolated = manifest.find("isolatedCookies");
    auto identifier = manifest.find("dataStoreID");
    // Both keys are needed: isolatedCookies must be the boolean true, so the string "true" does
    // not count, and dataStoreID must be a string.
    if (isolated == manifest.end() || !isolated->is_boolean() || !isolated->get<bool>()) return std::nullopt;
    if (identifier == manifest.end() || !identifier->is_string()) return std::nullopt;
    // The identifier becomes a folder name in isolatedNetworkSession(), so it goes through
    // canonicalUuid() and is not used as the manifest spells it.
    return canonicalUuid(identifier->get<std::string>());
}

GObjectPtr<WebKitNetworkSession> standardSession() {
    // The choice is made on the first call and kept for the process, so a manifest changed later
    // takes effect at the next launch.
    static GObjectPtr<WebKitNetworkSession> session = [] {
        if (auto identifier = isolatedDataStoreIdentifier()) return isolatedNetworkSession(*identifier);
        // Our own folders rather than the engine's default session, which keeps no cookies across launches.
        return persistentNetworkSession("WebsiteData");
    }();
    announce(session.get());
    return session;
}

}  // namespace

// Features are matched by the engine's own identifiers. A wanted name this engine does not list is
// simply never met, so the set may name features that only some engine versions have.
void enableCurrentWebFeatures(WebKitSettings* settings) {
    static const std::set<std::string> wanted = {"RequestIdleCallback"};
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        auto* feature = webkit_feature_list_get(features, i);
        if (wanted.count(webkit_feature_get_identifier(feature))) webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    // The feature pointers belong to the list, so it is released only after the loop has finished
    // with them.
    webkit_feature_list_unref(features);
}

// There is one observer slot, and a new observer replaces the old. It is called at once for
// sessions still alive from before, so it must not be null, and it must not release a session's
// last reference during this loop, which would erase the entry being visited.
void setNetworkSessionObserver(void (*observer)(WebKitNetworkSession*)) {
    sessionObserver = observer;
    for (auto* session : announcedSessions()) observer(session);
}

// Website data under <data directory>/<sub-path>, caches under <cache home>/org.quenmar.Quenmar/<sub-path>, and
// cookies in SQLite beside the data so that logins outlive the process.
GObjectPtr<WebKitNetworkSession> persistentNetworkSession(const std::string& subPath) {
    // Without a data folder the session is still made, but no cookie file is set up, so its logins
    // last only as long as the process. The session is not announced here; that is left to the
    // callers that hand it to pages.
    auto data = SystemService::dataDirectory(subPath);
    std::string cache = joinPath(joinPath(g_get_user_cache_dir(), "org.quenmar.Quenmar"), subPath);
    (void)FileOperations::system().createDirectories(cache);
    auto session = GObjectPtr<WebKitNetworkSession>::adopt(
        webkit_network_session_new(data ? data->c_str() : nullptr, cache.c_str()));
    if (data) {
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session.get()),
                                                     joinPath(*data, "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    return session;
}

GObjectPtr<WebKitNetworkSession> isolatedNetworkSession(const std::string& identifier) {
    return persistentNetworkSession("WebsiteDataStores/" + identifier);
}

// Each call gives a separate in-memory session, so two private tabs share cookies only if one is
// handed the other's session.
GObjectPtr<WebKitNetworkSession> makePrivateNetworkSession() {
    auto session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    announce(session.get());
    return session;
}

WebViewConfiguration makeWebViewConfiguration(std::optional<GObjectPtr<WebKitNetworkSession>> session) {
    WebViewConfiguration configuration;
    // An absent optional and an optional holding a null pointer both mean the standard session.
    // The announcement below then also covers a session the caller built directly with
    // persistentNetworkSession().
    configuration.session = session && *session ? *session : standardSession();
    announce(configuration.session.get());
    return configuration;
}

// Null counts as not persistent.
bool isPersistent(WebKitNetworkSession* session) { return session && !webkit_network_session_is_ephemeral(session); }

DataStoreRef dataStoreRef(WebKitNetworkSession* session) { return {session, isPersistent(session)}; }

const std::string& browserUserAgent() {
    static const std::string agent = [] {
        auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
        std::string engine = webkit_settings_get_user_agent(settings.get());
        // There is no macOS version here: the engine's own Safari-compatible version stands in for it.
        auto version = versionInUserAgent(engine).value_or(std::make_pair(18, 0));
        return buildUserAgent(engine, userAgentApplicationName(version.first, version.second));
    }();
    return agent;
}

const char* loopbackLinkScriptSource() {
    return R"JS((() => {
  const loopback = (value) => {
    try {
      const url = new URL(value, window.location.href);
      if (url.hostname === "0.0.0.0") url.hostname = "127.0.0.1";
      else if (url.hostname === "[::]") url.hostname = "[::1]";
      else return null;
      return url.href;
    } catch (e) { return null; }
  };
  window.addEventListener("click", (event) => {
    const target = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = target && target.closest("a[href], area[href]");
    if (!link) return;
    const changed = loopback(link.getAttribute("href"));
    if (changed) link.setAttribute("href", changed);
  }, true);
  window.addEventListener("submit", (event) => {
    const form = event.target;
    if (!(form instanceof HTMLFormElement)) return;
    const changed = loopback(form.getAttribute("action") || window.location.href);
    if (changed) form.setAttribute("action", changed);
  }, true);
})();)JS";
}

}  // namespace quenmar
