/*
 * Checks how a page's icon is found, cached and looked up again, using fakes for the page, the
 * network and the image decoder but real caches in a temporary folder. A load tries the icons the
 * page declares, then /favicon.ico, and stores the first one that decodes under the page and its
 * origin. The fakes answer at once, so a load is over when run() returns, unless the downloader is
 * told to defer. The later tests use the memory and disk caches directly, for remembered misses,
 * pruning, size limits and announcements.
 */
#include "data/WebsiteFaviconLoader.h"

#include <gtest/gtest.h>

#include <utime.h>

#include "data/FaviconAddresses.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

// "icon:…" bytes make an icon; anything else does not decode.
class FakeDecoder : public FaviconImageDecoder {
public:
    std::optional<FaviconIcon> makeIcon(const std::string& bytes) const override {
        if (bytes.rfind("icon:", 0) != 0) return std::nullopt;
        // The bytes are kept unchanged as the icon's png, so a test can tell by the text which
        // source an icon came from.
        return FaviconIcon{bytes, 16, 16};
    }
};

class FakePage : public FaviconPage {
public:
    std::optional<Url> address;
    bool loading = false;
    bool persistent = true;
    std::vector<std::string> declared;
    std::function<void()> changed;
    std::optional<Url> url() const override { return address; }
    bool isLoading() const override { return loading; }
    bool isPersistent() const override { return persistent; }
    void discoverIcons(std::function<void(std::vector<std::string>)> done) override { done(declared); }
    // Holds one callback, the latest. The token is only a non-null object: dropping it does not
    // clear changed, so navigate() can still call an observer that has let go.
    std::shared_ptr<void> observeChanges(std::function<void()> callback) override {
        changed = std::move(callback);
        return std::make_shared<int>(0);
    }
    // The address is set before the callback runs, so an observer that asks for url() sees the new
    // page.
    void navigate(const std::string& to) {
        address = Url::parse(to);
        if (changed) changed();
    }
};

// Records requests in order and answers from bodies. An address listed with an undecodable text is
// a finished download, while an unlisted one is a failed download.
class FakeDownloader : public FaviconDownloader {
public:
    std::map<std::string, std::optional<std::string>> bodies;  // unlisted addresses fail
    std::vector<std::string> requested;
    bool deferred = false;
    std::function<void()> release;
    std::shared_ptr<void> download(const Url& url, std::size_t, std::function<void(std::optional<std::string>)> done) override {
        requested.push_back(url.str());
        auto it = bodies.find(url.str());
        auto body = it == bodies.end() ? std::nullopt : it->second;
        // The body is looked up when the request is made, and release keeps only the latest
        // request. Dropping the returned token does not stop it, so a late answer really reaches
        // the loader.
        if (deferred) release = [done, body] { done(body); };
        else done(body);
        return std::make_shared<int>(0);
    }
};

// The order of the members matters: cache needs dir and decoder, and loader takes cache,
// downloader and decoder, so each must be built before the one that uses it and outlive it.
class FaviconLoaderTest : public ::testing::Test {
protected:
    test::TempDir dir;
    FakeDecoder decoder;
    FaviconCache cache{FaviconDiskCache(dir.file("WebsiteFavicons")), decoder};
    FakeDownloader downloader;
    WebsiteFaviconLoader loader{cache, downloader, decoder};
    std::shared_ptr<FakePage> page = std::make_shared<FakePage>();
    int completions = 0;
    std::optional<FaviconIcon> result;

    // Sets the address without calling changed, so this is a start and not a navigation. Counting
    // completions separates a run that ended silently (0) from one that found nothing (1 with an
    // empty result).
    void run(const std::string& address) {
        page->address = Url::parse(address);
        loader.load(page, [this](std::optional<FaviconIcon> icon) {
            ++completions;
            result = std::move(icon);
        });
    }
};

TEST_F(FaviconLoaderTest, DeclaredIconsFirstThenFaviconIcoAndTheFoundIconIsCached) {
    page->declared = {"/broken.png", "/good.png"};
    downloader.bodies["https://site.example/broken.png"] = std::string("<html>");
    downloader.bodies["https://site.example/good.png"] = std::string("icon:good");
    run("https://site.example/a/page");
    // The first icon was downloaded but did not decode, so the next was tried. After a find
    // nothing more is requested, /favicon.ico included.
    EXPECT_EQ(downloader.requested, (std::vector<std::string>{"https://site.example/broken.png", "https://site.example/good.png"}));
    ASSERT_EQ(completions, 1);
    EXPECT_EQ(result->png, "icon:good");
    EXPECT_EQ(cache.cachedIcon(*Url::parse("https://site.example/a/page"))->png, "icon:good");
    EXPECT_EQ(cache.cachedIcon(*Url::parse("https://site.example/elsewhere"))->png, "icon:good") << "found through the origin";

    // The disk alone serves a fresh cache.
    FaviconCache fresh{FaviconDiskCache(dir.file("WebsiteFavicons")), decoder};
    EXPECT_EQ(fresh.cachedIcon(*Url::parse("https://deep.site.example/x"))->png, "icon:good") << "parent domain's origin";
}

TEST_F(FaviconLoaderTest, PageWithoutLinksFallsBackToFaviconIco) {
    downloader.bodies["https://site.example/favicon.ico"] = std::string("icon:ico");
    run("https://site.example/");
    EXPECT_EQ(downloader.requested, (std::vector<std::string>{"https://site.example/favicon.ico"}));
    EXPECT_EQ(result->png, "icon:ico");
}

TEST_F(FaviconLoaderTest, PrivateRunsNeitherReadNorFillTheCaches) {
    // Puts an icon in the cache that an ordinary run could use, so its absence from the result
    // shows that the private run passed it by.
    cache.store(*Url::parse("https://site.example/"), *Url::parse("https://site.example/favicon.ico"), FaviconIcon{"icon:cached", 16, 16});
    page->persistent = false;
    run("https://site.example/");
    EXPECT_EQ(downloader.requested.size(), 1u) << "the address cache is not consulted";
    ASSERT_EQ(completions, 1);
    // The download is not listed and fails, which still completes the run, with no icon rather
    // than with "icon:cached".
    EXPECT_FALSE(result);

    downloader.bodies["https://private.example/favicon.ico"] = std::string("icon:private");
    run("https://private.example/");
    EXPECT_EQ(result->png, "icon:private");
    EXPECT_FALSE(cache.cachedIcon(*Url::parse("https://private.example/")));
}

TEST_F(FaviconLoaderTest, NavigatingAwayEndsTheRunSilently) {
    downloader.deferred = true;
    downloader.bodies["https://site.example/favicon.ico"] = std::string("icon:late");
    run("https://site.example/");
    // The change notice arrives while the download is open, and the answer comes only afterwards,
    // through release().
    page->navigate("https://other.example/");
    downloader.release();
    // Neither an icon nor a failure is reported, and the late icon is not stored for the page that
    // was left.
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(cache.cachedIcon(*Url::parse("https://site.example/")));
}

TEST_F(FaviconLoaderTest, DataAddressesNeedNoNetworkAndAreNotCachedUnderThemselves) {
    const std::string data = "data:image/png;base64,aWNvbjpkYXRh";  // "icon:data"
    page->declared = {data};
    run("https://site.example/");
    EXPECT_TRUE(downloader.requested.empty());
    EXPECT_EQ(result->png, "icon:data");
    // Looking up the data address itself finds nothing, although the icon was delivered to the
    // page.
    EXPECT_FALSE(cache.iconForAddress(*Url::parse(data)));
}

TEST(FaviconDiskCache, RootPageFindsIconStoredWithoutSlashAndPruningKeepsTheNewest) {
    test::TempDir dir;
    FakeDecoder decoder;
    FaviconDiskCache disk(dir.file("icons"));
    // Stored straight to disk under an origin without a slash, while the lookup below asks for the
    // root page with one.
    disk.store(FaviconIcon{"icon:bare", 16, 16}, {"https://bare.example"});
    FaviconCache cache{FaviconDiskCache(dir.file("icons")), decoder};
    EXPECT_EQ(cache.cachedIcon(*Url::parse("https://bare.example/"))->png, "icon:bare");

    // With the bare icon this makes 258 files. Pruning leaves 256, so exactly the two oldest go,
    // key-0 and key-1.
    for (int i = 0; i < 257; ++i) {
        disk.store(FaviconIcon{"icon:" + std::to_string(i), 16, 16}, {"key-" + std::to_string(i)});
        // Give every file its own age so that "oldest" is well defined.
        const auto path = dir.file("icons/" + faviconCacheFileName("key-" + std::to_string(i)));
        // Ages rise by a second per key, all far in the past. The bare icon keeps its real time
        // and so counts as the newest, although it was stored first.
        utimbuf times{1000000 + i, 1000000 + i};
        ::utime(path.c_str(), &times);
    }
    disk.prune();
    auto names = FileOperations::system().listDirectory(dir.file("icons"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 256u);
    EXPECT_TRUE(disk.read("https://bare.example")) << "the newest file stays";
    EXPECT_FALSE(disk.read("key-0"));
    EXPECT_FALSE(disk.read("key-1"));
    EXPECT_TRUE(disk.read("key-256"));
}

// A missing file is looked for once; what this cache stores later is found again, under the page and its origin.
TEST(FaviconCache, MissesAreRememberedUntilTheCacheStoresAnIcon) {
    struct Case {
        const char* name;
        const char* asked;   // the page asked for first and again
        const char* stored;  // the page this cache stores an icon for in between, or ""
        bool foundAgain;
    };
    const Case cases[] = {
        {"another writer's file is not looked for again", "https://a.example/page", "", false},
        {"the same page stored here", "https://b.example/page", "https://b.example/page", true},
        {"another page of the origin stored here", "https://c.example/page", "https://c.example/other", true},
        {"a page of another origin stored here", "https://d.example/page", "https://e.example/page", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        FakeDecoder decoder;
        FaviconCache cache{FaviconDiskCache(dir.file("icons")), decoder};
        const auto asked = *Url::parse(c.asked);
        // This miss is what the cache remembers; the file written next by another writer must not
        // be noticed.
        EXPECT_FALSE(cache.cachedIcon(asked));
        // Another process fills the folder behind the cache's back.
        FaviconDiskCache(dir.file("icons")).store(FaviconIcon{"icon:other", 16, 16}, {faviconPageKey(asked)});
        if (*c.stored) cache.store(*Url::parse(c.stored), *Url::parse("https://icons.example/i.png"), FaviconIcon{"icon:here", 16, 16});
        const auto again = cache.cachedIcon(asked);
        EXPECT_EQ(again.has_value(), c.foundAgain);
        // With another page of the origin stored, the asked page's own file says "icon:other", yet
        // the answer is "icon:here": the miss under the page's key still stands and the icon is
        // found through the origin.
        if (again) { EXPECT_EQ(again->png, "icon:here"); }
    }
}

// A stored icon is announced with its page, and the announcement's reach is exactly the pages the cache now
// answers with that icon: saved rows refresh only those.
TEST(FaviconCache, AStoredIconIsAnnouncedAndReachesThePagesItNowAnswersFor) {
    struct Case {
        const char* stored;
        const char* page;
    };
    const Case cases[] = {
        {"https://a.example/page", "https://a.example/page#part"},   // same page key
        {"https://a.example", "https://a.example/"},                // a root page with and without its slash
        {"https://a.example/page", "https://a.example/other"},       // same origin
        {"https://example.org/", "https://www.news.example.org/x"},  // a parent domain's origin
        {"https://www.example.org/", "https://example.org/"},        // a subdomain never stands for its parent
        {"https://a.example/", "http://a.example/"},                 // another scheme is another origin
        {"https://a.example/", "https://a.example:8443/"},           // so is another port
        {"http://127.0.0.1:8080/p", "http://127.0.0.1:8080/q"},
        {"https://b.example/", "https://a.example/"},
        {"file:///tmp/page.html", "file:///tmp/page.html"},
        {"file:///tmp/page.html", "file:///tmp/other.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " then " + c.page);
        test::TempDir dir;
        FakeDecoder decoder;
        NotificationCenter center;
        std::vector<std::string> announced;
        // The observer is added before the store, and token is kept to the end of the case so that
        // the subscription lasts.
        auto token = center.addObserver(kFaviconCacheDidStoreIcon, [&](const Notification& note) { announced.push_back(note.userInfo["page"]); });
        FaviconCache cache{FaviconDiskCache(dir.file("icons")), decoder, &center};
        const auto stored = *Url::parse(c.stored), page = *Url::parse(c.page);
        cache.store(stored, *Url::parse("https://icons.example/i.png"), FaviconIcon{"icon:new", 16, 16});
        // One announcement is made and it names the stored page, whether or not the other page is
        // reached.
        EXPECT_EQ(announced, std::vector<std::string>{stored.str()});
        // Compares two answers instead of a fixed expectation: the rule in faviconStoreReaches and
        // the lookup order of cachedIcon have to change together, or saved rows would miss an icon
        // or refresh for nothing.
        EXPECT_EQ(faviconStoreReaches(stored, page), cache.cachedIcon(page).has_value());
    }
}

TEST(FaviconDiskCache, OversizedIconsAreNotStored) {
    test::TempDir dir;
    FaviconDiskCache disk(dir.file("icons"));
    // Each icon breaks one limit only: this one is 65 wide with few bytes, the next is 16 by 16
    // but one byte over the maximum. store() is not asked for a result, so the reads show the
    // refusal.
    disk.store(FaviconIcon{"icon:big", 65, 16}, {"a"});
    disk.store(FaviconIcon{std::string(kFaviconFileMaximumBytes + 1, 'x'), 16, 16}, {"b"});
    EXPECT_FALSE(disk.read("a"));
    EXPECT_FALSE(disk.read("b"));
}

}  // namespace
}  // namespace quenmar
