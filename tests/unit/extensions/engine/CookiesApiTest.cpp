// The cookies namespace: which cookies an extension sees and which a getAll / get filter keeps.
#include "extensions/engine/api/CookiesApi.h"

#include <gtest/gtest.h>

#include <set>

#include "ApiTestSupport.h"

namespace quenmar {
namespace {

// A store in a list; like the browser's, it says only that something changed.
struct ListJar : ExtensionCookieJar {
    // Kept in insertion order, and getAll's expected answers rely on it. Tests may also edit this
    // directly, but nobody is told of that until changed() is called.
    std::vector<ExtensionCookie> cookies;
    // Empty until observeChanges fills it. setCookie and removeCookie call it unchecked, and
    // calling an empty std::function throws, so an observer must be registered before the first
    // write.
    std::function<void()> changed;
    // Answers before returning, with the list as it stands at that moment.
    void allCookies(std::function<void(Result<std::vector<ExtensionCookie>>)> done) override { done(cookies); }
    // Drops the cookie with the same identity first, so a second write replaces instead of
    // duplicating, and the new one moves to the end. The list is already up to date when done and
    // changed run, in that order.
    void setCookie(const ExtensionCookie& cookie, std::function<void(Status)> done) override {
        erase(cookie);
        cookies.push_back(cookie);
        done(success());
        changed();
    }
    // Reports success and a change even if nothing matched, so an observer has to compare lists to
    // learn whether anything really happened.
    void removeCookie(const ExtensionCookie& cookie, std::function<void(Status)> done) override {
        erase(cookie);
        done(success());
        changed();
    }
    void observeChanges(std::function<void()> observer) override { changed = std::move(observer); }
    // Name, domain and path together identify a cookie; value, secure and expiry do not count.
    // Domains are compared as text, so ".example.com" and "example.com" are two different cookies
    // here.
    void erase(const ExtensionCookie& cookie) {
        std::erase_if(cookies, [&](const ExtensionCookie& other) {
            return other.name == cookie.name && other.domain == cookie.domain && other.path == cookie.path;
        });
    }
};

// A domain with a leading dot makes a cookie that hosts below it get too; without the dot it
// belongs to that host alone. Leaving expires out makes a session cookie.
ExtensionCookie cookie(std::string name, std::string domain, std::string path = "/", bool secure = false, std::optional<double> expires = std::nullopt) {
    ExtensionCookie made;
    made.name = std::move(name);
    // Reads made.name because the parameter has just been moved from. "deep" gets the value
    // "deep-value".
    made.value = made.name + "-value";
    made.domain = std::move(domain);
    made.path = std::move(path);
    made.secure = secure;
    made.expirationDate = expires;
    return made;
}

// Sets up one extension, REC, with the cookies permission and access to two domains, over a jar
// that also holds a cookie outside both. The api owns the jar, while tests reach around it through
// the raw pointer to arrange or inspect the contents.
class CookiesNamespace : public ::testing::Test {
protected:
    CookiesNamespace() {
        auto made = std::make_unique<ListJar>();
        // Taken before the move below gives the jar away; afterwards made is null and this pointer
        // is the only way for a test to reach it.
        jar = made.get();
        // Order and number matter to the tests: filters are compared in this order, one test
        // erases index 4, "hidden", and another expects all five to be left. "session" and "deep"
        // have no leading dot and so are host-only.
        jar->cookies = {cookie("__cfduid", ".example.com", "/", false, 1900000000.0), cookie("session", "www.example.com"),
                        cookie("deep", "www.example.com", "/account", true), cookie("__cfduid", ".other.org"),
                        cookie("hidden", ".unreachable.net")};
        api = std::make_unique<CookiesApi>(std::move(made), events);
        // Neither the manifest's permissions nor grantedOrigins cover unreachable.net, which is
        // why "hidden" must not show up in an answer.
        auto granted = test::context("REC", "rec", {{"permissions", {"cookies", "*://*.example.com/*", "*://*.other.org/*"}}});
        granted.grantedOrigins = {"*://*.example.com/*", "*://*.other.org/*"};
        api->extensionLoaded(granted);
    }
    // Turns a getAll answer into "name@domain" strings in the order given, which tells the two
    // __cfduid cookies apart. A failed call is recorded as a test failure and gives an empty list,
    // so it cannot pass for a filter that matched nothing.
    std::vector<std::string> names(const nlohmann::json& details) {
        auto result = test::callAndWait(*api, test::caller("REC", "rec"), "getAll", nlohmann::json::array({details}));
        // The message is read only on failure, since a successful result has no error to show.
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        std::vector<std::string> list;
        if (result.ok())
            for (const auto& entry : *result) list.push_back(entry["name"].get<std::string>() + "@" + entry["domain"].get<std::string>());
        return list;
    }

    // Methods take their arguments as a list, so the details object is wrapped in an array of one.
    Result<nlohmann::json> call(const std::string& method, const nlohmann::json& details) {
        return test::callAndWait(*api, test::caller("REC", "rec"), method, nlohmann::json::array({details}));
    }

    // Declared before api and so destroyed after it, because the api reports its events here.
    test::RecordingEventSink events;
    // Not owned; it points into the jar held by api.
    ListJar* jar = nullptr;
    std::unique_ptr<CookiesApi> api;
};

// Runs each filter against the same untouched jar, so every expected list can be worked out from
// the five cookies in the constructor.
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
    // Vectors compare element by element, so a changed order fails as well as a wrong selection.
    for (const auto& [details, expected] : cases) EXPECT_EQ(names(details), expected) << details.dump();
}

// Covers the shape of one returned cookie, the difference between finding nothing and being
// refused, and the permission that makes the namespace available.
TEST_F(CookiesNamespace, CookieFieldsGetAndRefusals) {
    // Name and domain must both match: the name alone would also bring the cookie of .other.org.
    auto all = test::callAndWait(*api, test::caller("REC", "rec"), "getAll", nlohmann::json::array({{{"name", "__cfduid"}, {"domain", "example.com"}}}));
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 1u);
    // Compares the whole object, so a field added to or dropped from the answer fails here.
    // hostOnly is false because of the leading dot, and session is false because there is an
    // expiry date.
    EXPECT_EQ((*all)[0], (nlohmann::json{{"name", "__cfduid"}, {"value", "__cfduid-value"}, {"domain", ".example.com"}, {"hostOnly", false},
                                         {"path", "/"}, {"secure", false}, {"httpOnly", false}, {"sameSite", "unspecified"},
                                         {"session", false}, {"expirationDate", 1900000000.0}, {"storeId", "0"}}));

    // "deep" has path /account and is secure, so it takes an https url at or below /account to
    // find it.
    auto got = test::callAndWait(*api, test::caller("REC", "rec"), "get", nlohmann::json::array({{{"url", "https://www.example.com/account/x"}, {"name", "deep"}}}));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ((*got)["path"], "/account");
    // No match is a successful answer holding null, not an error; callers have to tell the two
    // apart.
    auto none = test::callAndWait(*api, test::caller("REC", "rec"), "get", nlohmann::json::array({{{"url", "http://www.example.com/"}, {"name", "deep"}}}));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->is_null());

    // Four different grounds for refusal: a url that cannot be parsed, a store id that does not
    // exist, a get without a name, and an argument that is not an object.
    const std::vector<std::pair<std::string, nlohmann::json>> refused = {
        {"getAll", nlohmann::json::array({{{"url", "not an address"}}})},
        {"getAll", nlohmann::json::array({{{"storeId", "1"}}})},
        {"get", nlohmann::json::array({{{"url", "http://www.example.com/"}}})},
        {"getAll", nlohmann::json::array({"text"})},
    };
    for (const auto& [method, arguments] : refused)
        EXPECT_FALSE(test::callAndWait(*api, test::caller("REC", "rec"), method, arguments).ok()) << method << " " << arguments.dump();
    // OTHER was never passed to extensionLoaded, so even a request without filters is refused.
    EXPECT_FALSE(test::callAndWait(*api, test::caller("OTHER", "other"), "getAll", nlohmann::json::array({nlohmann::json::object()})).ok());
    // The manifest's permission decides here; the context carries no granted origins and is
    // available all the same.
    EXPECT_TRUE(api->isAvailable(test::context("REC", "rec", {{"permissions", {"cookies"}}})));
    EXPECT_FALSE(api->isAvailable(test::context("REC", "rec", {{"permissions", {"storage"}}})));
}

// Checks the cookie that set returns, then reads it back through get with the same url, so what
// was reported and what was stored have to agree.
TEST_F(CookiesNamespace, SetMakesTheCookieTheDetailsDescribe) {
    // Without a path the url's is cut at its last slash: "/shop/cart" gives "/shop". A given
    // domain gains a leading dot, "example.com" becoming ".example.com", and the cookie is then no
    // longer host-only.
    const std::vector<std::pair<nlohmann::json, nlohmann::json>> cases = {
        // Host-only at the url's host, in the folder of its path, a session cookie.
        {{{"url", "http://www.example.com/shop/cart"}, {"name", "a"}, {"value", "1"}},
         {{"domain", "www.example.com"}, {"hostOnly", true}, {"path", "/shop"}, {"session", true}}},
        {{{"url", "https://www.example.com/x/y"}, {"name", "b"}, {"value", "2"}, {"domain", "example.com"}, {"path", "/x"}, {"secure", true},
          {"httpOnly", true}, {"sameSite", "strict"}, {"expirationDate", 1900000000}},
         {{"domain", ".example.com"}, {"hostOnly", false}, {"path", "/x"}, {"secure", true}, {"httpOnly", true}, {"sameSite", "strict"},
          {"session", false}, {"expirationDate", 1900000000.0}}},
    };
    for (const auto& [details, expected] : cases) {
        auto set = call("set", details);
        // Has to stop the test on failure, because the lines below dereference the result.
        ASSERT_TRUE(set.ok()) << set.error().message;
        // Only the listed keys are checked. The expiry goes in as an integer and is expected as
        // 1900000000.0; JSON numbers compare by value, so the two types do not matter.
        for (const auto& [key, value] : expected.items()) EXPECT_EQ((*set)[key], value) << details.dump() << " " << key;
        // Both urls lie within their own cookie's path, and the secure one is https, so get is
        // able to find what set just made.
        auto read = call("get", {{"url", details["url"]}, {"name", details["name"]}});
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(*read, *set);
    }
}

// Pairs each bad request with a piece of its error message and then checks that the jar still has
// its size.
TEST_F(CookiesNamespace, SetAndRemoveRefuseWhatTheExtensionMayNotTouch) {
    // "hidden" really is in the jar, so its remove is refused for lack of host access and not
    // because there is nothing to remove. Domain other.org is within the extension's access, so
    // that case fails only on the mismatch with the url.
    const std::vector<std::tuple<std::string, nlohmann::json, std::string>> cases = {
        {"set", {{"url", "http://unreachable.net/"}, {"name", "x"}}, "No host permissions for cookies at url: \"http://unreachable.net/\"."},
        {"remove", {{"url", "http://unreachable.net/"}, {"name", "hidden"}}, "No host permissions for cookies at url: \"http://unreachable.net/\"."},
        {"set", {{"url", "http://www.example.com/"}, {"name", "x"}, {"domain", "other.org"}}, "does not match the url"},
        {"set", {{"url", "http://www.example.com/"}, {"name", "x"}, {"secure", true}}, "a secure cookie needs an https url"},
        {"set", {{"url", "http://www.example.com/"}, {"name", "x"}, {"value", "a;b"}}, "characters a cookie cannot"},
        {"set", {{"name", "x"}}, "details must name a url"},
        {"remove", {{"url", "http://www.example.com/"}}, "details must name a url and a name"},
    };
    for (const auto& [method, details, expected] : cases) {
        auto result = call(method, details);
        ASSERT_FALSE(result.ok()) << details.dump();
        // A substring search, so most cases pin only the telling part of the message; the host
        // permission cases give the full text with its url.
        EXPECT_NE(result.error().message.find(expected), std::string::npos) << result.error().message;
    }
    // Refused sets added nothing and refused removes took nothing.
    EXPECT_EQ(jar->cookies.size(), 5u);
}

// A domain covers itself and the hosts below it, never a host that merely ends with the same letters.
TEST_F(CookiesNamespace, ADomainIsNotASuffixOfAnotherName) {
    // Access to all hosts takes permissions out of the picture: only the matching of domains can
    // leave a cookie out.
    auto everywhere = test::context("ALL", "all", {{"permissions", {"cookies", "<all_urls>"}}});
    everywhere.grantedOrigins = {"<all_urls>"};
    api->extensionLoaded(everywhere);
    // "evilexample.com" ends in the letters of "example.com" without a dot before them, which a
    // plain suffix comparison would accept.
    jar->cookies = {cookie("parent", ".example.com"), cookie("lookalike", "evilexample.com"), cookie("below", ".www.evilexample.com")};
    // Hides the fixture's names() because the caller is ALL. A failed call gives an empty set,
    // which fails too, as each expectation below holds at least one name.
    auto names = [&](const nlohmann::json& details) {
        auto result = test::callAndWait(*api, test::caller("ALL", "all"), "getAll", nlohmann::json::array({details}));
        std::set<std::string> found;
        if (result.ok())
            for (const auto& entry : *result) found.insert(entry["name"].get<std::string>());
        return found;
    };
    EXPECT_EQ(names({{"domain", "example.com"}}), std::set<std::string>{"parent"});
    EXPECT_EQ(names({{"domain", "evilexample.com"}}), (std::set<std::string>{"lookalike", "below"}));
    EXPECT_EQ(names({{"url", "http://evilexample.com/"}}), std::set<std::string>{"lookalike"});
    EXPECT_EQ(names({{"url", "http://www.example.com/"}}), std::set<std::string>{"parent"});
    // A page's host may only name a domain that covers it. With all hosts granted, the mismatch is
    // the one ground left for refusing.
    const auto set = test::callAndWait(*api, test::caller("ALL", "all"), "set",
                                       nlohmann::json::array({{{"url", "http://evilexample.com/"}, {"name", "x"}, {"domain", "example.com"}}}));
    ASSERT_FALSE(set.ok());
    EXPECT_NE(set.error().message.find("does not match the url"), std::string::npos) << set.error().message;
}

// Follows one cookie through being added, overwritten and removed, then reads the events all of
// this produced.
TEST_F(CookiesNamespace, RemoveTakesTheCookieTheUrlWouldGetAndChangesAreReported) {
    ASSERT_TRUE(call("set", {{"url", "http://www.example.com/"}, {"name", "fresh"}, {"value", "1"}}).ok());
    // Same name, host and path as before, so this replaces the first and counts as two changes:
    // the old value leaving, the new one arriving.
    ASSERT_TRUE(call("set", {{"url", "http://www.example.com/"}, {"name", "fresh"}, {"value", "2"}}).ok());
    auto removed = call("remove", {{"url", "http://www.example.com/"}, {"name", "fresh"}});
    ASSERT_TRUE(removed.ok());
    // The answer names what was removed by url, name and store and does not include the cookie's
    // value.
    EXPECT_EQ(*removed, (nlohmann::json{{"url", "http://www.example.com/"}, {"name", "fresh"}, {"storeId", "0"}}));
    // The second remove finds nothing and answers null. It also leaves no event, as the list at
    // the end shows just one removal of value 2.
    EXPECT_TRUE(call("remove", {{"url", "http://www.example.com/"}, {"name", "fresh"}})->is_null());
    // A cookie of a host it cannot access changes unseen.
    jar->cookies.erase(jar->cookies.begin() + 4);
    // Editing the list notifies nobody, so the signal is given by hand. Index 4 was still
    // "hidden", since "fresh" had been added behind it and taken out again.
    jar->changed();

    std::vector<std::string> seen;
    // Shortens each event to sign, name, value and cause, so that order and content are checked in
    // one comparison.
    for (const auto& event : events.named("cookies.onChanged")) {
        const auto& info = event.arguments[0];
        seen.push_back(std::string(info["removed"].get<bool>() ? "-" : "+") + info["cookie"]["name"].get<std::string>() + "=" +
                       info["cookie"]["value"].get<std::string>() + " " + info["cause"].get<std::string>());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"+fresh=1 explicit", "-fresh=1 overwrite", "+fresh=2 explicit", "-fresh=2 explicit"}));
}

// Private tabs' sessions as stores: one store per session with its tabs, shown, used and reported only to
// an extension allowed in private tabs, gone with its last tab.
TEST_F(CookiesNamespace, PrivateStoresAreTheirSessionsAndOnlyForPrivateAccess) {
    // Has the same access to example.com as REC but is missing from the allowed set, so any
    // difference between the two comes from private access alone.
    auto blind = test::context("BLIND", "blind", {{"permissions", {"cookies", "*://*.example.com/*"}}});
    blind.grantedOrigins = {"*://*.example.com/*"};
    api->extensionLoaded(blind);
    std::set<std::string> allowed = {"REC"};
    // Captures the set by reference, so the insert further down changes what this answers without
    // setting it again.
    api->setPrivateAccess([&](const std::string& id) { return allowed.count(id) > 0; });
    ListJar* privateJar = nullptr;
    // Only the addresses of these two serve, as keys that tell the sessions apart; their equal
    // values play no part.
    const int session = 0;
    const int otherSession = 0;
    // Notes the latest jar made. If the api does not call it, privateJar keeps its old value,
    // which is how the check on tab 9 shows that no second store was created.
    auto makeJar = [&] {
        auto made = std::make_unique<ListJar>();
        privateJar = made.get();
        return std::unique_ptr<ExtensionCookieJar>(std::move(made));
    };
    api->privateTabAttached(&session, 7, makeJar);
    ListJar* firstJar = privateJar;
    // A tab opened from the private tab shares its session, and so its store.
    api->privateTabAttached(&session, 9, makeJar);
    EXPECT_EQ(privateJar, firstJar);
    api->privateTabAttached(&otherSession, 8, makeJar);
    // Dereferences the answer unchecked, so it is only for calls expected to succeed.
    auto stores = [&](const std::string& id) {
        return *test::callAndWait(*api, test::caller(id, id == "REC" ? "rec" : "blind"), "getAllCookieStores", nlohmann::json::array());
    };
    // The standard store comes first, without tabs, as only private ones were attached here. A
    // private store takes its id from the tab that opened it: 7 and 9 share "private-7".
    EXPECT_EQ(stores("REC"), (nlohmann::json::array({{{"id", "0"}, {"tabIds", nlohmann::json::array()}},
                                                      {{"id", "private-7"}, {"tabIds", {7, 9}}},
                                                      {{"id", "private-8"}, {"tabIds", {8}}}})));
    EXPECT_EQ(stores("BLIND").size(), 1u);

    // Used for set and get alike; the storeId sends the call to the private jar instead of the
    // standard one.
    const nlohmann::json details = {{"url", "http://www.example.com/"}, {"name", "secret"}, {"value", "1"}, {"storeId", "private-7"}};
    auto made = call("set", details);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ((*made)["storeId"], "private-7");
    EXPECT_EQ(firstJar->cookies.size(), 1u);
    EXPECT_TRUE(call("get", {{"url", "http://www.example.com/"}, {"name", "secret"}})->is_null()) << "not in the standard store";
    EXPECT_TRUE(call("get", {{"url", "http://www.example.com/"}, {"name", "secret"}, {"storeId", "private-8"}})->is_null());
    EXPECT_EQ((*call("get", {{"url", "http://www.example.com/"}, {"name", "secret"}, {"storeId", "private-7"}}))["value"], "1");
    // The refusals must quote the store's id, which ties them to the store and not to the host,
    // which BLIND may access.
    for (const auto& [method, arguments] : std::vector<std::pair<std::string, nlohmann::json>>{{"get", details}, {"set", details}, {"getAll", {{"storeId", "private-7"}}}}) {
        auto refused = test::callAndWait(*api, test::caller("BLIND", "blind"), method, nlohmann::json::array({arguments}));
        ASSERT_FALSE(refused.ok()) << method;
        EXPECT_NE(refused.error().message.find("\"private-7\""), std::string::npos) << refused.error().message;
    }
    // Pairs the receiving extension with the store. There is one event, from REC's set: BLIND is
    // not told, and its refused set changed nothing.
    std::vector<std::string> told;
    for (const auto& event : events.named("cookies.onChanged")) told.push_back(event.recordId + " " + event.arguments[0]["cookie"]["storeId"].get<std::string>());
    EXPECT_EQ(told, std::vector<std::string>{"REC private-7"});

    // Allowed later, the extension hears the store's next changes.
    allowed.insert("BLIND");
    // The api is told to ask again, as a change in the captured set does not announce itself.
    api->privateAccessChanged();
    auto changed = details;
    changed["value"] = "2";
    ASSERT_TRUE(test::callAndWait(*api, test::caller("BLIND", "blind"), "set", nlohmann::json::array({changed})).ok());
    // One event from before plus a removal and an addition for each of two extensions: 1 + 2 * 2 =
    // 5.
    EXPECT_EQ(events.named("cookies.onChanged").size(), 5u) << "a removal and an addition, to each";

    // The store lives on with tab 9 and keeps the id private-7, so ids held by extensions stay
    // valid after the first tab closes.
    api->tabGone(7);
    EXPECT_EQ(stores("REC")[1], (nlohmann::json{{"id", "private-7"}, {"tabIds", {9}}}));
    // With its last tab gone the store goes too, leaving the standard one and private-8. Naming it
    // afterwards is an error and not a null answer.
    api->tabGone(9);
    EXPECT_EQ(stores("REC").size(), 2u);
    EXPECT_FALSE(call("get", {{"url", "http://www.example.com/"}, {"name", "secret"}, {"storeId", "private-7"}}).ok());
}

// Compares two snapshots without an api or a jar; the third argument is the current time, which
// decides whether a cookie has expired.
TEST(CookieChanges, TellRemovalsWithTheirCauseThenAdditions) {
    // Expires at 1000 and the comparison runs at 2000, so its absence is put down to expiry, not
    // to a removal by someone.
    const auto stale = cookie("stale", "example.com", "/", false, 1000.0);
    const auto gone = cookie("gone", "example.com");
    const auto kept = cookie("kept", "example.com");
    // Shares name, domain and path with kept and differs in value alone, which makes it an
    // overwrite: a removal of the old and an addition of the new.
    auto replaced = cookie("kept", "example.com");
    replaced.value = "new";
    const auto added = cookie("added", "example.com");
    // Removals come first in the order of the old list, then additions in the order of the new
    // one.
    const auto changes = cookieChanges({stale, gone, kept}, {replaced, added}, 2000.0);
    std::vector<std::string> seen;
    for (const auto& change : changes) seen.push_back(std::string(change.removed ? "-" : "+") + change.cookie.name + "=" + change.cookie.value + " " + change.cause);
    EXPECT_EQ(seen, (std::vector<std::string>{"-stale=stale-value expired", "-gone=gone-value explicit", "-kept=kept-value overwrite",
                                              "+kept=new explicit", "+added=added-value explicit"}));
    // An unchanged cookie gives no event, so a jar that signals without a real difference stays
    // silent towards extensions.
    EXPECT_TRUE(cookieChanges({kept}, {kept}, 2000.0).empty());
}

}  // namespace
}  // namespace quenmar
