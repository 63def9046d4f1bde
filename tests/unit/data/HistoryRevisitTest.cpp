// Which stored entry a visit replaces, with items that keep the address they resolved to.
#include <gtest/gtest.h>

#include <algorithm>

#include "data/HistoryStore.h"
#include "data/QMItem.h"
#include "foundation/JsonConventions.h"
#include "unit/data/ItemAddressFixture.h"

namespace quenmar {
namespace {

// A fixed time for the visits, so that the results do not depend on the real clock.
const Date kNow = fromReferenceSeconds(10'000'000);

class HistoryRevisitTest : public test::ItemAddressFixture {};

// The rule as it was before items kept their addresses: both contents resolved afresh.
bool sameEntryResolvedAfresh(const QMItem& stored, const QMItem& visit) {
    // Text that does not resolve stands for itself, so two such items can still match when their
    // contents are equal.
    const auto address = [](const QMItem& item) { return resolveItemAddress(item.content()).value_or(item.content()); };
    return stored.uuid() == visit.uuid() || (stored.type() == visit.type() && address(stored) == address(visit));
}

// Whether the visit replaced the stored item, in a list of it and an unrelated one.
bool visitReplaces(const QMItemRef& stored, const QMItemRef& visit) {
    // The unrelated item shows that a visit does not simply empty the list. The search below
    // compares pointers, so the visit, now in the list with perhaps the same content, is not taken
    // for the stored item.
    HistoryList list{std::make_shared<QMItem>("OTHER", "url", "https://unrelated.example/"), stored};
    EXPECT_TRUE(SystemService::insertVisit(visit, list, kNow));
    return std::find(list.begin(), list.end(), stored) == list.end();
}

TEST_F(HistoryRevisitTest, AVisitReplacesWhatTheResolvedAddressesMatch) {
    struct Case {
        const char* storedType;
        const char* stored;
        const char* visitType;
        const char* visit;
        bool replaces;
    };
    // The pairs mark where resolving makes addresses equal and where it does not. A default port,
    // surrounding spaces, a missing scheme and the bare host's missing slash make no difference; a
    // trailing slash on a path, a fragment, the scheme and the letter case of the host do.
    const Case cases[] = {
        {"url", "https://a.example/page", "url", "https://a.example/page", true},
        {"url", "https://a.example", "url", "https://a.example/", true},
        {"url", "https://a.example/page", "url", "https://a.example/page/", false},
        {"url", "https://A.Example/page", "url", "https://a.example/page", false},
        {"url", "https://a.example/page#top", "url", "https://a.example/page", false},
        {"url", "https://a.example/page#top", "url", "https://a.example/page#top", true},
        {"url", "https://a.example:443/", "url", "https://a.example/", true},
        {"url", "http://a.example/", "url", "https://a.example/", false},
        {"url", "  https://a.example/  ", "url", "https://a.example/", true},
        {"url", "a.example", "url", "https://a.example/", true},
        {"url", "cats", "url", "https://www.google.com/search?q=cats", true},
        {"url", "cats", "url", "dogs", false},
        {"url", "", "url", "", true},
        {"file", "file:///tmp/page.html", "url", "file:///tmp/page.html", false},
        {"file", "file:///tmp/page.html", "file", "file:///tmp/page.html", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.stored) + " visited as " + each.visit);
        const auto stored = std::make_shared<QMItem>("STORED", each.storedType, each.stored);
        const auto visit = std::make_shared<QMItem>("VISIT", each.visitType, each.visit);
        // Confirms that the expected value agrees with the plain rule first, so that a failure
        // below points at the insertion and not at the table.
        EXPECT_EQ(sameEntryResolvedAfresh(*stored, *visit), each.replaces);
        // Twice: the second time the stored item has resolved before.
        EXPECT_EQ(visitReplaces(stored, visit), each.replaces);
        EXPECT_EQ(visitReplaces(stored, std::make_shared<QMItem>("AGAIN", each.visitType, each.visit)), each.replaces);
    }
    // The same item, whatever its address now.
    const auto stored = std::make_shared<QMItem>("SAME", "url", "https://a.example/");
    // The addresses differ here, so the uuid alone has to bring about the replacement.
    EXPECT_TRUE(visitReplaces(stored, std::make_shared<QMItem>("SAME", "url", "https://b.example/")));
}

TEST_F(HistoryRevisitTest, ItemsResolveAgainWhenTheSearchSettingsOrTheResolverChange) {
    const auto typed = std::make_shared<QMItem>("TYPED", "url", "cats");
    // Reading the address first gives the item something to keep; the later expectations then show
    // that a kept address is dropped when what produced it changes.
    EXPECT_EQ(typed->urlString(), "https://www.google.com/search?q=cats");

    BrowserSettings::shared().setSearchEngine(SearchEngine::duckDuckGo);
    EXPECT_EQ(typed->urlString(), "https://duckduckgo.com/?q=cats");
    // The stored text is still "cats", but a visit to the earlier search address no longer matches
    // it, while one to the new engine's address does.
    EXPECT_FALSE(visitReplaces(typed, std::make_shared<QMItem>("VISIT", "url", "https://www.google.com/search?q=cats")));
    EXPECT_TRUE(visitReplaces(typed, std::make_shared<QMItem>("VISIT", "url", "https://duckduckgo.com/?q=cats")));

    // Swapping the resolver must outdate kept addresses just as the settings do. Text without
    // "://" becomes a search, and other text passes through unchanged.
    setItemAddressResolver([](const std::string& text) -> std::optional<std::string> {
        if (text.find("://") == std::string::npos) return "https://search.example/?q=" + text;
        return text;
    });
    EXPECT_EQ(typed->urlString(), "https://search.example/?q=cats");
    EXPECT_TRUE(visitReplaces(typed, std::make_shared<QMItem>("VISIT", "url", "https://search.example/?q=cats")));
}

TEST(HistoryRevisit, EachItemResolvesOnceAcrossVisits) {
    // The resolver holds its own reference to the counter, so the counter lives as long as the
    // resolver stays installed.
    auto resolutions = std::make_shared<int>(0);
    setItemAddressResolver([resolutions](const std::string& text) -> std::optional<std::string> {
        ++*resolutions;
        return text;
    });
    HistoryList list;
    for (int i = 0; i < 500; ++i) {
        list.push_back(std::make_shared<QMItem>("R" + std::to_string(i), "url", "https://r" + std::to_string(i) + ".example/"));
    }
    for (int visit = 0; visit < 3; ++visit) {
        // The first visit replaces R7, the next replaces V0 and the last V1. Each takes one entry
        // out and puts one in, so the list stays at 500, and a visit that became a stored item
        // must not resolve again.
        ASSERT_TRUE(SystemService::insertVisit(std::make_shared<QMItem>("V" + std::to_string(visit), "url", "https://r7.example/"), list, kNow));
    }
    // The stored items once each, and each visit's own address.
    EXPECT_EQ(*resolutions, 500 + 3);
    EXPECT_EQ(list.size(), 500u);
    // The resolver is global to the process; leaving it installed would carry it into the tests
    // that run later.
    setItemAddressResolver(nullptr);
}

}  // namespace
}  // namespace quenmar
