/*
 * Answers cookies.* calls and turns the jar's bare signal that something changed into
 * cookies.onChanged events. A call finds the caller's context, picks a store by its id, checks
 * that the caller may see it, and then reads, sets or removes through that store's jar. Changes
 * come from comparing a fresh reading with the last one kept in the store, so set, remove, the
 * jar's observer and the loading of extensions all meet in storeChanged. Jar answers may come
 * later, so callbacks that need this object hold a weak reference and look the store up again by
 * id.
 */
#include "extensions/engine/api/CookiesApi.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <tuple>
#include <utility>

#include "extensions/engine/ExtensionBrowserMirror.h"
#include "extensions/engine/ApiArguments.h"
#include "foundation/AsciiText.h"

namespace quenmar {

using nlohmann::json;

namespace {

// Drops one dot at most, so ".shop.test" becomes "shop.test"; an empty domain stays empty.
std::string withoutLeadingDot(const std::string& domain) { return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain; }

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the suffix, and compare would then throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The host equals the domain or lies below it.
bool domainMatches(const std::string& host, const std::string& domain) { return host == domain || endsWith(host, "." + domain); }

// The cookie path must end at a folder boundary: "/docs" covers "/docs" and "/docs/a" but not
// "/docsearch". Expects a cookiePath that is not empty, since back() needs a character.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    // The index is in range: the request path starts with the cookie path and differs from it, so
    // it is longer.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The parts of a url that cookie rules look at. Scheme and host are in lower case, and the path
// begins with "/" and carries no query or fragment.
struct Address {
    std::string scheme;
    std::string host;
    std::string path;
};

// Gives nothing for a text without "://", a scheme other than http or https, or an empty host. An
// authority of "Shop.test:8080" comes out as the host "shop.test", because ports play no part in
// matching cookies.
std::optional<Address> parseAddress(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return std::nullopt;
    Address address;
    address.scheme = asciiLowercase(url.substr(0, colon));
    if (address.scheme != "http" && address.scheme != "https") return std::nullopt;
    const auto hostStart = colon + 3;
    const auto hostEnd = url.find_first_of("/?#", hostStart);
    auto authority = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    // Searching from the end drops the whole user part even when it contains an "@" itself.
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    // A bracketed IPv6 host has colons of its own, so nothing is cut from an authority that
    // contains "]".
    if (const auto port = authority.rfind(':'); port != std::string::npos && authority.find(']') == std::string::npos) authority = authority.substr(0, port);
    address.host = asciiLowercase(authority);
    if (address.host.empty()) return std::nullopt;
    address.path = "/";
    // A host followed directly by "?" or "#" keeps the path "/". When neither follows the path,
    // the count passed to substr is huge and is clamped to the end of the text.
    if (hostEnd != std::string::npos && url[hostEnd] == '/') address.path = url.substr(hostEnd, url.find_first_of("?#", hostEnd) - hostEnd);
    return address;
}

// The missing leading dot is what makes a cookie hostOnly, and the missing expiration date is what
// makes it a session cookie; neither is stored as a flag of its own.
json cookieJSON(const ExtensionCookie& cookie, const std::string& storeId) {
    json object = {{"name", cookie.name},
                   {"value", cookie.value},
                   {"domain", cookie.domain},
                   {"hostOnly", cookie.domain.empty() || cookie.domain.front() != '.'},
                   {"path", cookie.path},
                   {"secure", cookie.secure},
                   {"httpOnly", cookie.httpOnly},
                   {"sameSite", cookie.sameSite},
                   {"session", !cookie.expirationDate.has_value()},
                   {"storeId", storeId}};
    // A session cookie has no expirationDate key at all, rather than a null one.
    if (cookie.expirationDate) object["expirationDate"] = *cookie.expirationDate;
    return object;
}

// Compares only what can differ between two cookies with the same key. Name, domain and path are
// left out, so callers pair the cookies by keyOf first.
bool sameCookie(const ExtensionCookie& a, const ExtensionCookie& b) {
    return a.value == b.value && a.secure == b.secure && a.httpOnly == b.httpOnly && a.expirationDate == b.expirationDate && a.sameSite == b.sameSite;
}

using CookieKey = std::tuple<std::string, std::string, std::string>;
// Lower case keeps a domain spelled two ways from counting as two cookies. The leading dot stays
// in the key, so "shop.test" and ".shop.test" are different cookies.
CookieKey keyOf(const ExtensionCookie& cookie) { return {cookie.name, asciiLowercase(cookie.domain), cookie.path}; }

// The address whose host access decides over the cookie.
std::string accessURL(const ExtensionCookie& cookie) {
    // A secure cookie of ".Shop.test" is checked as the host "shop.test" under https, any other
    // under http, so an extension with access to only one scheme reaches only the cookies of that
    // kind.
    return (cookie.secure ? "https://" : "http://") + asciiLowercase(withoutLeadingDot(cookie.domain)) + cookie.path;
}

// Whether the browser would send the cookie to the address.
bool sentTo(const Address& address, const ExtensionCookie& cookie) {
    const auto host = asciiLowercase(withoutLeadingDot(cookie.domain));
    const bool hostOnly = cookie.domain.empty() || cookie.domain.front() != '.';
    // A host-only cookie needs the very same host. One of ".shop.test" also goes to "a.shop.test",
    // but not to "myshop.test", since domainMatches puts a dot before the suffix.
    if (hostOnly ? address.host != host : !domainMatches(address.host, host)) return false;
    return pathMatches(address.path, cookie.path) && (!cookie.secure || address.scheme == "https");
}

// The folder of the address's path, as a cookie set without a path gets it.
std::string defaultPath(const std::string& path) {
    // "/a/b" gives "/a" and "/a/" gives "/a", while "/a" gives "/" because its only slash is the
    // first character.
    const auto slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == 0 || slash == std::string::npos) return "/";
    return path.substr(0, slash);
}

// Wall-clock time in the unit of expirationDate, so that cookieChanges can compare the two
// directly.
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string noHostAccessText(const std::string& url) { return "No host permissions for cookies at url: \"" + url + "\"."; }

std::string invalidStoreText(const std::string& storeId) { return "Invalid cookie store id: \"" + storeId + "\"."; }

}  // namespace

std::vector<ExtensionCookieChange> cookieChanges(const std::vector<ExtensionCookie>& before, const std::vector<ExtensionCookie>& after, double now) {
    // The maps hold pointers into the two lists, which outlive them, so looking up a counterpart
    // copies no cookie.
    std::map<CookieKey, const ExtensionCookie*> earlier;
    std::map<CookieKey, const ExtensionCookie*> later;
    for (const auto& cookie : before) earlier[keyOf(cookie)] = &cookie;
    for (const auto& cookie : after) later[keyOf(cookie)] = &cookie;
    std::vector<ExtensionCookieChange> changes;
    // Going from a=1, b=1 to a=2, c=1 reports a=1 removed as "overwrite", b=1 removed, a=2 added
    // and c=1 added, in that order.
    for (const auto& cookie : before) {
        const auto current = later.find(keyOf(cookie));
        if (current == later.end()) {
            // The cause is worked out from the clock, as the store does not tell it. A cookie
            // expiring at 1000 that is missing at 1000 counts as "expired", at 999 as "explicit";
            // a session cookie has no date and is never "expired" here.
            const bool expired = cookie.expirationDate && *cookie.expirationDate <= now;
            changes.push_back({cookie, true, expired ? "expired" : "explicit"});
        } else if (!sameCookie(cookie, *current->second)) {
            changes.push_back({cookie, true, "overwrite"});
        }
    }
    for (const auto& cookie : after) {
        const auto then = earlier.find(keyOf(cookie));
        if (then == earlier.end() || !sameCookie(*then->second, cookie)) changes.push_back({cookie, false, "explicit"});
    }
    return changes;
}

CookiesApi::CookiesApi(std::unique_ptr<ExtensionCookieJar> jar, ExtensionEventSink& events) : events_(events) {
    // The jar has to be in place before watch, which uses it at once.
    stores_[kStandardStoreId].jar = std::move(jar);
    watch(kStandardStoreId);
}

void CookiesApi::watch(const std::string& storeId) {
    // The callback carries the store's id and no pointer, because tabGone may erase the store;
    // storeChanged then finds nothing and returns.
    stores_[storeId].jar->observeChanges(anchor_.ref().bind([storeId](CookiesApi& self) { self.storeChanged(storeId); }));
}

// Null for an unknown id. Indexing the map instead would create a store without a jar. The pointer
// holds until that store is erased, as map entries do not move.
CookiesApi::Store* CookiesApi::store(const std::string& storeId) {
    const auto found = stores_.find(storeId);
    return found == stores_.end() ? nullptr : &found->second;
}

void CookiesApi::extensionLoaded(const ExtensionApiContext& context) {
    // Recorded before the loop, since anyoneListens looks only at contexts_; otherwise the first
    // extension to load would not count as a listener and no reading would be taken.
    contexts_[context.recordId] = context;
    // The first reading, which later changes are told against.
    for (const auto& [storeId, store] : stores_)
        if (!store.known && isAvailable(context) && maySee(context, store)) storeChanged(storeId);
}

void CookiesApi::privateAccessChanged() {
    // Only private stores without a reading need one now. Withdrawn access needs no step here,
    // because maySee is asked again for each event, and storeChanged drops the reading once nobody
    // may hear of the store.
    for (const auto& [storeId, store] : stores_)
        if (store.session && !store.known) storeChanged(storeId);
}

void CookiesApi::privateTabAttached(const void* session, std::int64_t tabId, const std::function<std::unique_ptr<ExtensionCookieJar>()>& makeJar) {
    // The session must not be null: the standard store holds a null session and would be taken for
    // the match.
    for (auto& [storeId, store] : stores_)
        if (store.session == session) {
            // A tab may be announced more than once; it is listed once, so a single tabGone is
            // enough to clear it.
            if (std::find(store.tabIds.begin(), store.tabIds.end(), tabId) == store.tabIds.end()) store.tabIds.push_back(tabId);
            return;
        }
    // Named after the tab that brought the session, so the id holds while the session lives.
    const auto storeId = "private-" + std::to_string(tabId);
    auto& store = stores_[storeId];
    // The jar is set before watch uses it, and the closing storeChanged takes the reading that
    // later changes are compared with, provided an extension may hear of them.
    store.jar = makeJar();
    store.session = session;
    store.tabIds = {tabId};
    watch(storeId);
    storeChanged(storeId);
}

void CookiesApi::tabGone(std::int64_t tabId) {
    for (auto it = stores_.begin(); it != stores_.end(); ++it) {
        auto& tabs = it->second.tabIds;
        tabs.erase(std::remove(tabs.begin(), tabs.end(), tabId), tabs.end());
        // With tabs 4 and 9, losing 4 leaves the store alive and losing 9 erases it together with
        // its jar. The session test spares the standard store, whose tab list is empty. The loop
        // ends after the erase because the iterator is no longer valid.
        if (it->second.session && tabs.empty()) {
            stores_.erase(it);
            return;
        }
    }
}

bool CookiesApi::maySee(const ExtensionApiContext& context, const Store& store) const {
    return !store.session || (privateAccess_ && privateAccess_(context.recordId));
}

bool CookiesApi::anyoneListens(const Store& store) const {
    // Counts loaded extensions that hold the permission and may see the store; whether one has
    // registered a handler is not asked.
    return std::any_of(contexts_.begin(), contexts_.end(), [&](const auto& entry) { return isAvailable(entry.second) && maySee(entry.second, store); });
}

void CookiesApi::storeChanged(const std::string& storeId) {
    auto* changed = store(storeId);
    if (!changed) return;
    if (!anyoneListens(*changed)) {
        // Forgetting the reading gives the next listener a fresh start. Otherwise it would be told
        // of everything that changed while nobody was listening.
        changed->known.reset();
        return;
    }
    // Readings go out at once, so none misses a state between two quick changes; the store answers them
    // in order, and an older answer arriving late is dropped.
    const auto reading = ++changed->readingsAsked;
    // If readings 1 and 2 are out and 2 is answered first, readingsApplied becomes 2 and the
    // answer to 1 is ignored.
    changed->jar->allCookies(anchor_.ref().bind([reading, storeId](CookiesApi& self, Result<std::vector<ExtensionCookie>> cookies) {
        auto* store = self.store(storeId);
        // A failed reading leaves the known list as it was, so the next good one also reports what
        // this one would have.
        if (!store || !cookies || reading < store->readingsApplied) return;
        store->readingsApplied = reading;
        if (store->known)
            for (const auto& change : cookieChanges(*store->known, *cookies, secondsNow()))
                for (const auto& [recordId, context] : self.contexts_) {
                    // Checked for each change and extension, so an event never shows a cookie the
                    // extension could not have read itself.
                    if (!self.isAvailable(context) || !self.maySee(context, *store) ||
                        !ExtensionBrowserMirror::hasHostAccessTo(context, accessURL(change.cookie)))
                        continue;
                    self.events_.dispatchEvent(recordId, "cookies.onChanged",
                                               json::array({{{"removed", change.removed}, {"cookie", cookieJSON(change.cookie, storeId)}, {"cause", change.cause}}}));
                }
        // Replaced only after the loop, which compares against the old list. The first reading
        // ends up here without any event.
        store->known = std::move(*cookies);
    }));
}

// Checks the details and builds the cookie without touching a store. The url's form and host
// access come first, so a caller without access learns nothing about the other fields.
Result<ExtensionCookie> CookiesApi::cookieToSet(const ExtensionApiContext& context, const json& details) {
    if (!details.is_object() || !details.contains("url") || !details["url"].is_string())
        return api::invocationError("cookies.set", "details must name a url.");
    const auto url = details["url"].get<std::string>();
    const auto address = parseAddress(url);
    if (!address) return failure("Invalid url: \"" + url + "\".");
    if (!ExtensionBrowserMirror::hasHostAccessTo(context, url)) return failure(noHostAccessText(url));
    // A value of the wrong type counts as absent, so a numeric name becomes an empty one.
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (details.contains(key) && details[key].is_string()) return details[key].get<std::string>();
        return std::nullopt;
    };
    ExtensionCookie cookie;
    cookie.name = text("name").value_or("");
    cookie.value = text("value").value_or("");
    const auto refused = [&](const std::string& why) { return failure("Failed to set cookie named \"" + cookie.name + "\": " + why); };
    // A ";" would end the pair and a "=" would end the name when cookies are written in a header;
    // a value may contain "=". The bytes are tested as unsigned because UTF-8 bytes from 0x80 up
    // could otherwise be negative and pass for control characters.
    if (cookie.name.find_first_of(";=") != std::string::npos || cookie.value.find(';') != std::string::npos ||
        std::any_of(cookie.name.begin(), cookie.name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }) ||
        std::any_of(cookie.value.begin(), cookie.value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return refused("the name or value holds characters a cookie cannot.");
    // For the host "a.shop.test", the domain "shop.test" gives a cookie of ".shop.test", no domain
    // gives a host-only one of "a.shop.test", and "b.shop.test" is refused.
    if (const auto domain = text("domain"); domain && !domain->empty()) {
        const auto bare = asciiLowercase(withoutLeadingDot(*domain));
        if (!domainMatches(address->host, bare)) return refused("the domain \"" + *domain + "\" does not match the url.");
        cookie.domain = "." + bare;
    } else {
        cookie.domain = address->host;
    }
    const auto path = text("path");
    // A path that does not begin with "/" is ignored in favour of the url's own folder.
    cookie.path = path && !path->empty() && path->front() == '/' ? *path : defaultPath(address->path);
    cookie.secure = details.value("secure", false);
    if (cookie.secure && address->scheme != "https") return refused("a secure cookie needs an https url.");
    cookie.httpOnly = details.value("httpOnly", false);
    cookie.sameSite = text("sameSite").value_or("unspecified");
    if (cookie.sameSite != "no_restriction" && cookie.sameSite != "lax" && cookie.sameSite != "strict" && cookie.sameSite != "unspecified")
        return api::invocationError("cookies.set", "sameSite must be \"no_restriction\", \"lax\", \"strict\" or \"unspecified\".");
    // Without a numeric date the cookie stays a session cookie.
    if (details.contains("expirationDate") && details["expirationDate"].is_number()) cookie.expirationDate = details["expirationDate"].get<double>();
    return cookie;
}

void CookiesApi::set(const ExtensionApiContext& context, const std::string& storeId, const json& details, ExtensionApiReply reply) {
    auto cookie = cookieToSet(context, details);
    if (!cookie) return reply(cookie.error());
    // The store is known to exist, since call looked it up just before. The cookie is copied into
    // the callback because the local one is gone by the time a later answer comes.
    store(storeId)->jar->setCookie(*cookie, [reply, storeId, made = *cookie, self = anchor_.ref()](Status done) {
        if (!done) return reply(done.error());
        // Read before the extension's next call can change the store again.
        if (auto* api = self.get()) api->storeChanged(storeId);
        reply(cookieJSON(made, storeId));
    });
}

void CookiesApi::remove(const ExtensionApiContext& context, const std::string& storeId, const json& details, ExtensionApiReply reply) {
    if (!details.contains("url") || !details["url"].is_string() || !details.contains("name") || !details["name"].is_string())
        return reply(api::invocationError("cookies.remove", "details must name a url and a name."));
    const auto url = details["url"].get<std::string>();
    const auto name = details["name"].get<std::string>();
    const auto address = parseAddress(url);
    if (!address) return reply(failure("Invalid url: \"" + url + "\"."));
    if (!ExtensionBrowserMirror::hasHostAccessTo(context, url)) return reply(failure(noHostAccessText(url)));
    // The jar removes by name, domain and path, but the extension gives only a url and a name, so
    // the full cookie is looked up first. The store is fetched again in the answer, as its last
    // tab may have closed meanwhile.
    store(storeId)->jar->allCookies(anchor_.ref().bind([url, name, storeId, address = *address, reply](CookiesApi& self, Result<std::vector<ExtensionCookie>> cookies) {
        if (!cookies) return reply(cookies.error());
        auto* store = self.store(storeId);
        if (!store) return reply(failure(invalidStoreText(storeId)));
        // The one the browser would send first, as get finds it.
        const ExtensionCookie* found = nullptr;
        // For the path "/shop/cart", a cookie at "/shop" wins over one at "/"; of two equally long
        // paths the first read stays.
        for (const auto& cookie : *cookies)
            if (cookie.name == name && sentTo(address, cookie) && (!found || cookie.path.size() > found->path.size())) found = &cookie;
        // Nothing to remove is answered with null and is not an error.
        if (!found) return reply(json());
        store->jar->removeCookie(*found, [reply, url, name, storeId, api = self.anchor_.ref()](Status done) {
            if (!done) return reply(done.error());
            if (auto* alive = api.get()) alive->storeChanged(storeId);
            reply(json{{"url", url}, {"name", name}, {"storeId", storeId}});
        });
    }));
}

bool CookiesApi::isAvailable(const ExtensionApiContext& context) const { return api::manifestListsPermission(context.manifest, "cookies"); }

Result<json> CookiesApi::matching(const ExtensionApiContext& context, const std::vector<ExtensionCookie>& cookies, const json& details,
                                  const std::string& storeId) {
    // Details that are no object act as an empty filter, which lets through every cookie the
    // extension has access to.
    const auto filter = details.is_object() ? details : json::object();
    std::optional<Address> address;
    if (filter.contains("url") && filter["url"].is_string()) {
        address = parseAddress(filter["url"].get<std::string>());
        if (!address) return failure("Invalid url: \"" + filter["url"].get<std::string>() + "\".");
    }
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (filter.contains(key) && filter[key].is_string()) return filter[key].get<std::string>();
        return std::nullopt;
    };
    auto flag = [&](const char* key) -> std::optional<bool> {
        if (filter.contains(key) && filter[key].is_boolean()) return filter[key].get<bool>();
        return std::nullopt;
    };
    const auto name = text("name");
    const auto domain = text("domain");
    const auto path = text("path");
    const auto secure = flag("secure");
    const auto session = flag("session");
    auto list = json::array();
    for (const auto& cookie : cookies) {
        const auto host = asciiLowercase(withoutLeadingDot(cookie.domain));
        // Only the hosts the extension may reach.
        if (!ExtensionBrowserMirror::hasHostAccessTo(context, accessURL(cookie))) continue;
        if (name && cookie.name != *name) continue;
        // The filter "shop.test" takes in cookies of "a.shop.test", while the filter "a.shop.test"
        // leaves those of "shop.test" out.
        if (domain && !domainMatches(host, asciiLowercase(withoutLeadingDot(*domain)))) continue;
        // This filter is an exact comparison; matching by folder happens only through the url.
        if (path && cookie.path != *path) continue;
        if (secure && cookie.secure != *secure) continue;
        // Equality means a mismatch here: session=true drops a cookie that has an expiration date,
        // session=false one that has none.
        if (session && cookie.expirationDate.has_value() == *session) continue;
        if (address && !sentTo(*address, cookie)) continue;
        list.push_back(cookieJSON(cookie, storeId));
    }
    return list;
}

void CookiesApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    auto found = contexts_.find(caller.recordId);
    if (found == contexts_.end()) return reply(failure("The extension is not loaded."));
    // A copy, so the context does not depend on its entry in contexts_ while the call runs.
    const auto context = found->second;
    if (method == "getAllCookieStores") {
        auto list = json::array();
        for (const auto& [storeId, store] : stores_)
            if (maySee(context, store)) list.push_back({{"id", storeId}, {"tabIds", store.tabIds}});
        return reply(list);
    }
    const auto& details = api::argument(arguments, 0);
    if (!details.is_object()) return reply(api::invocationError("cookies." + method, "details must be an object."));
    // Checked up front because matching treats both fields as optional, and a get without a name
    // would return some other cookie.
    if (method == "get" && (!details.contains("url") || !details["url"].is_string() || !details.contains("name") || !details["name"].is_string()))
        return reply(api::invocationError("cookies.get", "details must name a url and a name."));
    // A storeId that is missing or not a string means the standard store.
    const auto storeId = details.contains("storeId") && details["storeId"].is_string() ? details["storeId"].get<std::string>() : kStandardStoreId;
    auto* chosen = store(storeId);
    if (!chosen) return reply(failure(invalidStoreText(storeId)));
    if (!maySee(context, *chosen))
        return reply(failure("The cookie store \"" + storeId + "\" belongs to a private tab, and the extension is not allowed in private tabs."));
    if (method == "set") return set(context, storeId, details, std::move(reply));
    if (method == "remove") return remove(context, storeId, details, std::move(reply));
    // Serves get and getAll. It captures no reference to this object, as matching is static and
    // everything else is copied, so a late answer needs nothing that may be gone.
    chosen->jar->allCookies([context, details, method, storeId, reply](Result<std::vector<ExtensionCookie>> cookies) {
        if (!cookies) return reply(cookies.error());
        auto list = matching(context, *cookies, details, storeId);
        if (!list || method != "get") return reply(std::move(list));
        // The cookie with the longest path, as the browser would send first.
        json best;
        // The strict comparison keeps the earlier of two equally long paths. With no match, best
        // stays null and that is the reply.
        for (const auto& cookie : *list)
            if (best.is_null() || cookie["path"].get<std::string>().size() > best["path"].get<std::string>().size()) best = cookie;
        reply(best);
    });
}

}  // namespace quenmar
