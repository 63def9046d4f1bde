// The cookies namespace: which cookies an extension sees and which a getAll / get filter keeps.
#include "extensions/engine/api/CookiesApi.h"

#include <gtest/gtest.h>

#include "ApiTestSupport.h"

namespace quenmar {
namespace {

struct ListJar : ExtensionCookieJar {
    std::vector<ExtensionCookie> cookies;
    void allCookies(std::function<void(Result<std::vector<ExtensionCookie>>)> done) override { done(cookies); }
};

ExtensionCookie cookie(std::string name, std::string domain, std::string path = "/", bool secure = false, std::optional<double> expires = std::nullopt) {
    ExtensionCookie made;
    made.name = std::move(name);
    made.value = made.name + "-value";
    made.domain = std::move(domain);
    made.path = std::move(path);
    made.secure = secure;
    made.expirationDate = expires;
    return made;
}

class CookiesNamespace : public ::testing::Test {
protected:
    CookiesNamespace() {
        auto made = std::make_unique<ListJar>();
        jar = made.get();
        jar->cookies = {cookie("__cfduid", ".example.com", "/", false, 1900000000.0), cookie("session", "www.example.com"),
                        cookie("deep", "www.example.com", "/account", true), cookie("__cfduid", ".other.org"),
                        cookie("hidden", ".unreachable.net")};
        api = std::make_unique<CookiesApi>(std::move(made));
        auto granted = test::context("REC", "rec", {{"permissions", {"cookies", "*://*.example.com/*", "*://*.other.org/*"}}});
        granted.grantedOrigins = {"*://*.example.com/*", "*://*.other.org/*"};
        api->extensionLoaded(granted);
    }
    std::vector<std::string> names(const nlohmann::json& details) {
        auto result = test::callAndWait(*api, test::caller("REC", "rec"), "getAll", nlohmann::json::array({details}));
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        std::vector<std::string> list;
        if (result.ok())
            for (const auto& entry : *result) list.push_back(entry["name"].get<std::string>() + "@" + entry["domain"].get<std::string>());
        return list;
    }

    ListJar* jar = nullptr;
    std::unique_ptr<CookiesApi> api;
};

TEST_F(CookiesNamespace, GetAllKeepsWhatTheFilterAndTheExtensionsHostAccessAllow) {
    const std::vector<std::pair<nlohmann::json, std::vector<std::string>>> cases = {
        // Never a cookie of a host the extension cannot reach.
        {nlohmann::json::object(), {"__cfduid@.example.com", "session@www.example.com", "deep@www.example.com", "__cfduid@.other.org"}},
        {{{"name", "__cfduid"}}, {"__cfduid@.example.com", "__cfduid@.other.org"}},
        {{{"domain", "example.com"}}, {"__cfduid@.example.com", "session@www.example.com", "deep@www.example.com"}},
        {{{"domain", "www.example.com"}}, {"session@www.example.com", "deep@www.example.com"}},
        // What the browser would send to the address: host-only cookies stay on their host, paths and secure count.
        {{{"url", "http://www.example.com/"}}, {"__cfduid@.example.com", "session@www.example.com"}},
        {{{"url", "https://www.example.com/account/settings"}}, {"__cfduid@.example.com", "session@www.example.com", "deep@www.example.com"}},
        {{{"url", "https://shop.example.com/account"}}, {"__cfduid@.example.com"}},
        {{{"url", "http://unreachable.net/"}}, {}},
        {{{"session", false}}, {"__cfduid@.example.com"}},
        {{{"secure", true}}, {"deep@www.example.com"}},
        {{{"path", "/account"}}, {"deep@www.example.com"}},
    };
    for (const auto& [details, expected] : cases) EXPECT_EQ(names(details), expected) << details.dump();
}

TEST_F(CookiesNamespace, CookieFieldsGetAndRefusals) {
    auto all = test::callAndWait(*api, test::caller("REC", "rec"), "getAll", nlohmann::json::array({{{"name", "__cfduid"}, {"domain", "example.com"}}}));
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0], (nlohmann::json{{"name", "__cfduid"}, {"value", "__cfduid-value"}, {"domain", ".example.com"}, {"hostOnly", false},
                                         {"path", "/"}, {"secure", false}, {"httpOnly", false}, {"sameSite", "unspecified"},
                                         {"session", false}, {"expirationDate", 1900000000.0}, {"storeId", "0"}}));

    auto got = test::callAndWait(*api, test::caller("REC", "rec"), "get", nlohmann::json::array({{{"url", "https://www.example.com/account/x"}, {"name", "deep"}}}));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ((*got)["path"], "/account");
    auto none = test::callAndWait(*api, test::caller("REC", "rec"), "get", nlohmann::json::array({{{"url", "http://www.example.com/"}, {"name", "deep"}}}));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->is_null());

    const std::vector<std::pair<std::string, nlohmann::json>> refused = {
        {"getAll", nlohmann::json::array({{{"url", "not an address"}}})},
        {"getAll", nlohmann::json::array({{{"storeId", "1"}}})},
        {"get", nlohmann::json::array({{{"url", "http://www.example.com/"}}})},
        {"getAll", nlohmann::json::array({"text"})},
    };
    for (const auto& [method, arguments] : refused)
        EXPECT_FALSE(test::callAndWait(*api, test::caller("REC", "rec"), method, arguments).ok()) << method << " " << arguments.dump();
    EXPECT_FALSE(test::callAndWait(*api, test::caller("OTHER", "other"), "getAll", nlohmann::json::array({nlohmann::json::object()})).ok());
    EXPECT_TRUE(api->isAvailable(test::context("REC", "rec", {{"permissions", {"cookies"}}})));
    EXPECT_FALSE(api->isAvailable(test::context("REC", "rec", {{"permissions", {"storage"}}})));
}

}  // namespace
}  // namespace quenmar
