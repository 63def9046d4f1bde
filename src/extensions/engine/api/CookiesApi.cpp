#include "extensions/engine/api/CookiesApi.h"

#include <algorithm>
#include <cctype>

#include "extensions/engine/ExtensionBrowserMirror.h"
#include "extensions/engine/api/ApiArguments.h"

namespace quenmar {

using nlohmann::json;

namespace {

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string withoutLeadingDot(const std::string& domain) { return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain; }

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The host equals the domain or lies below it.
bool domainMatches(const std::string& host, const std::string& domain) { return host == domain || endsWith(host, "." + domain); }

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

struct Address {
    std::string scheme;
    std::string host;
    std::string path;
};

std::optional<Address> parseAddress(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return std::nullopt;
    Address address;
    address.scheme = lowercase(url.substr(0, colon));
    if (address.scheme != "http" && address.scheme != "https") return std::nullopt;
    const auto hostStart = colon + 3;
    const auto hostEnd = url.find_first_of("/?#", hostStart);
    auto authority = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    if (const auto port = authority.rfind(':'); port != std::string::npos && authority.find(']') == std::string::npos) authority = authority.substr(0, port);
    address.host = lowercase(authority);
    if (address.host.empty()) return std::nullopt;
    address.path = "/";
    if (hostEnd != std::string::npos && url[hostEnd] == '/') address.path = url.substr(hostEnd, url.find_first_of("?#", hostEnd) - hostEnd);
    return address;
}

json cookieJSON(const ExtensionCookie& cookie) {
    json object = {{"name", cookie.name},
                   {"value", cookie.value},
                   {"domain", cookie.domain},
                   {"hostOnly", cookie.domain.empty() || cookie.domain.front() != '.'},
                   {"path", cookie.path},
                   {"secure", cookie.secure},
                   {"httpOnly", cookie.httpOnly},
                   {"sameSite", cookie.sameSite},
                   {"session", !cookie.expirationDate.has_value()},
                   {"storeId", "0"}};
    if (cookie.expirationDate) object["expirationDate"] = *cookie.expirationDate;
    return object;
}

}  // namespace

bool CookiesApi::isAvailable(const ExtensionApiContext& context) const { return api::manifestListsPermission(context.manifest, "cookies"); }

Result<json> CookiesApi::matching(const ExtensionApiContext& context, const std::vector<ExtensionCookie>& cookies, const json& details) {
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
        const auto host = lowercase(withoutLeadingDot(cookie.domain));
        const bool hostOnly = cookie.domain.empty() || cookie.domain.front() != '.';
        // Only the hosts the extension may reach.
        if (!ExtensionBrowserMirror::hasHostAccessTo(context, (cookie.secure ? "https://" : "http://") + host + cookie.path)) continue;
        if (name && cookie.name != *name) continue;
        if (domain && !domainMatches(host, lowercase(withoutLeadingDot(*domain)))) continue;
        if (path && cookie.path != *path) continue;
        if (secure && cookie.secure != *secure) continue;
        if (session && cookie.expirationDate.has_value() == *session) continue;
        if (address) {
            if (hostOnly ? address->host != host : !domainMatches(address->host, host)) continue;
            if (!pathMatches(address->path, cookie.path)) continue;
            if (cookie.secure && address->scheme != "https") continue;
        }
        list.push_back(cookieJSON(cookie));
    }
    return list;
}

void CookiesApi::call(const ExtensionCaller& caller, const std::string& method, const json& arguments, ExtensionApiReply reply) {
    auto found = contexts_.find(caller.recordId);
    if (found == contexts_.end()) return reply(failure("The extension is not loaded."));
    if (method == "getAllCookieStores") return reply(json::array({{{"id", "0"}, {"tabIds", json::array()}}}));
    const auto& details = api::argument(arguments, 0);
    if (!details.is_object()) return reply(api::invocationError("cookies." + method, "details must be an object."));
    if (method == "get" && (!details.contains("url") || !details["url"].is_string() || !details.contains("name") || !details["name"].is_string()))
        return reply(api::invocationError("cookies.get", "details must name a url and a name."));
    // Only the standard store exists for extensions.
    if (details.contains("storeId") && details["storeId"].is_string() && details["storeId"].get<std::string>() != "0")
        return reply(failure("Invalid cookie store id: \"" + details["storeId"].get<std::string>() + "\"."));
    const auto context = found->second;
    jar_->allCookies([context, details, method, reply](Result<std::vector<ExtensionCookie>> cookies) {
        if (!cookies) return reply(cookies.error());
        auto list = matching(context, *cookies, details);
        if (!list || method != "get") return reply(std::move(list));
        // The cookie with the longest path, as the browser would send first.
        json best;
        for (const auto& cookie : *list)
            if (best.is_null() || cookie["path"].get<std::string>().size() > best["path"].get<std::string>().size()) best = cookie;
        reply(best);
    });
}

}  // namespace quenmar
