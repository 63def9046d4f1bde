#pragma once
// chrome.cookies: the cookies of the standard browsing session as extensions read them. An extension sees
// only the cookies of hosts it has access to; private sessions' cookies are never shown.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extensions/engine/ExtensionApi.h"
#include "foundation/Result.h"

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
};

class CookiesApi final : public ExtensionApi {
public:
    explicit CookiesApi(std::unique_ptr<ExtensionCookieJar> jar) : jar_(std::move(jar)) {}

    std::string apiNamespace() const override { return "cookies"; }
    std::vector<std::string> methods() const override { return {"get", "getAll", "getAllCookieStores"}; }
    std::vector<std::string> events() const override { return {"onChanged"}; }
    bool isAvailable(const ExtensionApiContext& context) const override;
    void extensionLoaded(const ExtensionApiContext& context) override { contexts_[context.recordId] = context; }
    void extensionUnloaded(const std::string& recordId) override { contexts_.erase(recordId); }
    void call(const ExtensionCaller& caller, const std::string& method, const nlohmann::json& arguments,
              ExtensionApiReply reply) override;

    // The cookies an extension with this context may see that match a getAll filter, as the API shows them.
    static Result<nlohmann::json> matching(const ExtensionApiContext& context, const std::vector<ExtensionCookie>& cookies,
                                           const nlohmann::json& details);

private:
    std::unique_ptr<ExtensionCookieJar> jar_;
    std::map<std::string, ExtensionApiContext> contexts_;
};

}  // namespace quenmar
