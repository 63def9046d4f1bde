#pragma once
// chrome.cookies: the cookies of the standard browsing session as extensions read, set and remove them,
// and their changes. An extension sees and touches only the cookies of hosts it has access to. Each
// private tab's session is a store of its own, shown only to extensions allowed in private tabs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extensions/engine/ExtensionApi.h"
#include "foundation/Result.h"
#include "foundation/WeakReference.h"

namespace quenmar {

struct ExtensionCookie {
    std::string name;
    std::string value;
    std::string domain;  // with a leading dot when the cookie goes to subdomains too
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    std::optional<double> expirationDate;  // seconds since the epoch; none for a session cookie
    std::string sameSite = "unspecified";  // "no_restriction", "lax", "strict" or "unspecified"
};

// Where the cookies come from (the browser's cookie store; a list in tests).
class ExtensionCookieJar {
public:
    virtual ~ExtensionCookieJar() = default;
    virtual void allCookies(std::function<void(Result<std::vector<ExtensionCookie>>)> done) = 0;
    // Adds the cookie or replaces the one with its name, domain and path.
    virtual void setCookie(const ExtensionCookie& cookie, std::function<void(Status)> done) = 0;
    // Removes the cookie with the name, domain and path.
    virtual void removeCookie(const ExtensionCookie& cookie, std::function<void(Status)> done) = 0;
    // Called whenever something in the store changed; the store does not say what.
    virtual void observeChanges(std::function<void()> changed) = 0;
};

// One change between two readings of the store, as cookies.onChanged reports it.
struct ExtensionCookieChange {
    ExtensionCookie cookie;
    bool removed = false;
    std::string cause;  // "explicit", "overwrite" or "expired"
};

// What changed from `before` to `after` (a cookie is known by its name, domain and path): replaced
// values come as a removal ("overwrite") followed by the new cookie; removals, then additions.
std::vector<ExtensionCookieChange> cookieChanges(const std::vector<ExtensionCookie>& before, const std::vector<ExtensionCookie>& after,
                                                 double now);

class CookiesApi final : public ExtensionApi {
public:
    // Changes go out through `events` (cookies.onChanged).
    CookiesApi(std::unique_ptr<ExtensionCookieJar> jar, ExtensionEventSink& events);
    ~CookiesApi() override { anchor_.cut(); }

    std::string apiNamespace() const override { return "cookies"; }
    std::vector<std::string> methods() const override { return {"get", "getAll", "getAllCookieStores", "set", "remove"}; }
    std::vector<std::string> events() const override { return {"onChanged"}; }

    // Who is allowed in private tabs; without it, nobody.
    void setPrivateAccess(std::function<bool(const std::string& recordId)> allowed) { privateAccess_ = std::move(allowed); }
    // An extension was allowed in private tabs (or no longer is): private stores start telling it changes.
    void privateAccessChanged();
    // A private tab showed its session, known by `session`; the session's store is made with makeJar when
    // it is the first tab of it, and is named after that tab while any tab of it lives.
    void privateTabAttached(const void* session, std::int64_t tabId, const std::function<std::unique_ptr<ExtensionCookieJar>()>& makeJar);
    // A tab went away; a private store without tabs goes with it.
    void tabGone(std::int64_t tabId);
    static constexpr const char* kStandardStoreId = "0";
    bool isAvailable(const ExtensionApiContext& context) const override;
    void extensionLoaded(const ExtensionApiContext& context) override;
    void extensionUnloaded(const std::string& recordId) override { contexts_.erase(recordId); }
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;

    // The cookies an extension with this context may see that match a getAll filter, as the API shows them.
    static Result<nlohmann::json> matching(const ExtensionApiContext& context, const std::vector<ExtensionCookie>& cookies,
                                           const nlohmann::json& details, const std::string& storeId = kStandardStoreId);

    // The cookie cookies.set makes of its details for an extension with this context, or why it may not.
    static Result<ExtensionCookie> cookieToSet(const ExtensionApiContext& context, const nlohmann::json& details);

private:
    struct Store {
        std::unique_ptr<ExtensionCookieJar> jar;
        const void* session = nullptr;       // a private tab's session; none for the standard store
        std::vector<std::int64_t> tabIds;    // the private tabs showing the session
        std::optional<std::vector<ExtensionCookie>> known;  // the last reading, while anyone may hear changes
        std::uint64_t readingsAsked = 0;
        std::uint64_t readingsApplied = 0;
    };

    void set(const ExtensionApiContext& context, const std::string& storeId, const nlohmann::json& details, ExtensionApiReply reply);
    void remove(const ExtensionApiContext& context, const std::string& storeId, const nlohmann::json& details, ExtensionApiReply reply);
    // Whether the extension may see the store at all.
    bool maySee(const ExtensionApiContext& context, const Store& store) const;
    bool anyoneListens(const Store& store) const;
    Store* store(const std::string& storeId);
    void watch(const std::string& storeId);
    // Reads the store again and reports what changed since the last reading.
    void storeChanged(const std::string& storeId);

    ExtensionEventSink& events_;
    std::map<std::string, ExtensionApiContext> contexts_;
    std::map<std::string, Store> stores_;
    std::function<bool(const std::string&)> privateAccess_;
    WeakAnchor<CookiesApi> anchor_{this};
};

}  // namespace quenmar
