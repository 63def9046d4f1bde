/*
 * Pins down how an extension's named permissions and host patterns are granted, timed, withdrawn
 * and turned into an allowlist. The timing tests move a ManualScheduler by hand, so checks run at
 * a chosen instant. Results are judged twice: by the set that grant, expire or remove returns, and
 * by what the queries answer afterwards. The access checks follow the clock by themselves, while
 * expire is the separate step that clears out and reports what has ended. The allowlist test needs
 * no clock, as that conversion depends on the patterns alone.
 */
#include "extensions/engine/ExtensionAccess.h"

#include <gtest/gtest.h>

#include "ApiTestSupport.h"

namespace quenmar {
namespace {

using nlohmann::json;

TEST(ExtensionAccess, GrantsCountUntilTheirOwnExpiryEvenBeforeTheTimerRuns) {
    ManualScheduler clock;
    ExtensionAccess access(clock, {"storage"}, {"https://lasting.example/*"});
    const auto inOneHour = clock.now() + std::chrono::hours(1);
    const auto added = access.grant({{"tabs"}, {"http://127.0.0.1/*", "https://lasting.example/docs/*"}}, inOneHour);
    // A pattern the extension held already is no news.
    EXPECT_EQ(added.permissions, std::set<std::string>{"tabs"});
    EXPECT_EQ(added.origins, std::set<std::string>{"http://127.0.0.1/*"});
    // A pattern without a port also matches an address with one, but hosts are compared by name:
    // localhost is not taken for 127.0.0.1.
    EXPECT_TRUE(access.hasHostAccess("http://127.0.0.1:8080/page"));
    EXPECT_TRUE(access.hasPermission("tabs"));
    EXPECT_FALSE(access.hasHostAccess("http://localhost/page"));
    EXPECT_EQ(access.nextExpiry(), inOneHour);
    // What was loaded is held until Date::max(), which must not count as an expiry; nextExpiry
    // therefore names the end of the timed grant.
    EXPECT_EQ(access.permissionsUntil(), (std::map<std::string, Date>{{"storage", Date::max()}, {"tabs", inOneHour}}));
    EXPECT_EQ(access.originsUntil().at("http://127.0.0.1/*"), inOneHour);

    // A later grant of the same host lasts from its own answer.
    clock.setNow(clock.now() + std::chrono::minutes(30));
    // The end moves from minute 60 to minute 90, yet the result is empty: it lists newly gained
    // access, not longer access.
    EXPECT_TRUE(access.grant({{}, {"http://127.0.0.1/*"}}, clock.now() + std::chrono::hours(1)).empty());

    // The hour of the first answer is over: no timer has run, yet the checks know.
    clock.setNow(inOneHour);
    // The clock stands exactly on the end time, so a grant is already over at that instant, not
    // just after it.
    EXPECT_FALSE(access.hasPermission("tabs"));
    EXPECT_TRUE(access.hasHostAccess("http://127.0.0.1/page"));
    EXPECT_FALSE(access.holds({{"tabs"}, {}}));
    const auto ended = access.expire();
    EXPECT_EQ(ended.permissions, std::set<std::string>{"tabs"});
    // The docs pattern was recorded with its own end although a wider one covers it, so its end is
    // reported even though those addresses stay reachable.
    EXPECT_EQ(ended.origins, std::set<std::string>{"https://lasting.example/docs/*"});

    // Minute 90 is the second grant's end: given at minute 30, plus one hour.
    clock.setNow(inOneHour + std::chrono::minutes(30));
    EXPECT_FALSE(access.hasHostAccess("http://127.0.0.1/page"));
    EXPECT_EQ(access.expire().origins, std::set<std::string>{"http://127.0.0.1/*"});
    EXPECT_EQ(access.nextExpiry(), std::nullopt);
    // What it was loaded with stays; web pages only.
    EXPECT_TRUE(access.hasPermission("storage"));
    EXPECT_TRUE(access.hasHostAccess("https://lasting.example/a"));
    EXPECT_FALSE(access.hasHostAccess("http://lasting.example/a"));
}

// A timed grant of what is held for good (loaded, or granted without end) changes nothing; a grant for
// good of what was held for a while makes it last.
TEST(ExtensionAccess, ATimedGrantNeverShortensWhatIsHeldForGood) {
    ManualScheduler clock;
    ExtensionAccess access(clock, {"storage"}, {"https://lasting.example/*"});
    const auto inOneHour = clock.now() + std::chrono::hours(1);
    access.grant({{"tabs"}, {"http://127.0.0.1/*"}}, std::nullopt);
    access.grant({{"alarms"}, {"https://timed.example/*"}}, inOneHour);
    EXPECT_TRUE(access.grant({{"storage", "tabs"}, {"https://lasting.example/*", "http://127.0.0.1/*"}}, inOneHour).empty());
    EXPECT_TRUE(access.grant({{"alarms"}, {"https://timed.example/*"}}, std::nullopt).empty());
    // The grant without end has lifted the time limit from alarms and timed.example, so nothing
    // held has an end any more.
    EXPECT_EQ(access.nextExpiry(), std::nullopt);

    clock.setNow(inOneHour + std::chrono::minutes(1));
    EXPECT_TRUE(access.expire().empty());
    for (const char* name : {"storage", "tabs", "alarms"}) EXPECT_TRUE(access.hasPermission(name)) << name;
    for (const char* url : {"https://lasting.example/a", "http://127.0.0.1/a", "https://timed.example/a"}) EXPECT_TRUE(access.hasHostAccess(url)) << url;
}

TEST(ExtensionAccess, RemovalEndsAccessAtOnceAndReportsOnlyWhatWasHeld) {
    ManualScheduler clock;
    ExtensionAccess access(clock, {}, {});
    access.grant({{"tabs"}, {"*://*.example.com/*"}}, clock.now() + std::chrono::hours(1));
    // Asks for a mix of held and unheld entries; bookmarks and other.example must be missing from
    // the result without making the call fail.
    const auto gone = access.remove({{"tabs", "bookmarks"}, {"*://*.example.com/*", "https://other.example/*"}});
    EXPECT_EQ(gone.permissions, std::set<std::string>{"tabs"});
    EXPECT_EQ(gone.origins, std::set<std::string>{"*://*.example.com/*"});
    EXPECT_FALSE(access.hasHostAccess("https://www.example.com/"));
    EXPECT_TRUE(access.remove({{"tabs"}, {}}).empty());
    EXPECT_TRUE(access.current().empty());
}

TEST(ExtensionAccess, LoadedPermissionsThatArePatternsCountAsHosts) {
    ManualScheduler clock;
    // Manifest version 2 lists host patterns among the permissions, so loading has to sort them
    // out by form.
    auto access = loadedAccess(clock, {"storage", "http://127.0.0.1/*"}, {"https://a.example/*"});
    EXPECT_EQ(access->current().permissions, std::set<std::string>{"storage"});
    EXPECT_EQ(access->current().origins, (std::set<std::string>{"http://127.0.0.1/*", "https://a.example/*"}));
}

TEST(ExtensionAccess, HostPatternsBecomeTheCrossOriginAllowlist) {
    struct Case {
        std::set<std::string> origins;
        std::vector<std::string> allowlist;
    };
    const std::vector<Case> cases = {
        {{"<all_urls>"}, {"http://*/*", "https://*/*"}},
        {{"*://*.example.com/*"}, {"http://*.example.com/*", "https://*.example.com/*"}},
        {{"http://127.0.0.1/*"}, {"http://127.0.0.1/*"}},
        {{"https://a.example:8443/api/*"}, {"https://a.example/api/*"}},
        {{"HTTP://A.example/*"}, {"http://A.example/*"}},
        {{"file:///*", "not a pattern"}, {}},
        {{"*://*/*", "<all_urls>"}, {"http://*/*", "https://*/*"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(json(item.origins).dump());
        EXPECT_EQ(crossOriginAllowlist(item.origins), item.allowlist);
    }
}

}  // namespace
}  // namespace quenmar
