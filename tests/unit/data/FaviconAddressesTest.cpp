/*
 * Checks the address work behind page icons. A page address is reduced to a key and to an origin,
 * the origin can be climbed towards its parent domain, and the links found in a page become an
 * ordered list of candidates. The remaining tests cover icons embedded in data addresses and the
 * file names used in the cache.
 */
#include "data/FaviconAddresses.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

// Dereferences the parse result directly, so it may only be given addresses that parse.
std::string key(const char* url) { return faviconPageKey(*Url::parse(url)); }

TEST(FaviconAddresses, PageKeysAndOrigins) {
    EXPECT_EQ(key("https://example.com"), key("https://example.com/"));
    // The fragment is dropped because it names a place in the same page; the query stays.
    EXPECT_EQ(key("https://example.com/a#top"), "https://example.com/a");
    EXPECT_EQ(key("https://example.com?q=1"), "https://example.com/?q=1");

    struct Case {
        const char* page;
        const char* origin;
    } cases[] = {
        {"https://Example.COM./path?q#f", "https://example.com/"},
        {"http://example.com:80/x", "http://example.com/"},
        {"https://example.com:8443/x", "https://example.com:8443/"},
        {"https://user:pw@example.com/", "https://example.com/"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
    };
    // The origin drops path and credentials, the dot after the host and a port that is the default
    // for the scheme. Port 8443 is kept because it is not the default.
    for (const auto& c : cases) EXPECT_EQ(faviconOrigin(*Url::parse(c.page))->str(), c.origin) << c.page;
    EXPECT_FALSE(faviconOrigin(*Url::parse("file:///tmp/a.html")));
}

TEST(FaviconAddresses, ParentOriginsClimbDomainsButNotAddresses) {
    auto origin = faviconOrigin(*Url::parse("https://w.x.y.z/"));
    std::vector<std::string> chain;
    // The loop ends when there is no parent, which happens at y.z with its two labels.
    for (auto current = origin; current; current = faviconParentOrigin(*current)) chain.push_back(current->str());
    EXPECT_EQ(chain, (std::vector<std::string>{"https://w.x.y.z/", "https://x.y.z/", "https://y.z/"}));
    // Cutting a label off an IP address would be meaningless, and a host ending in a number such
    // as 0x1f is treated the same way.
    for (const char* host : {"https://10.0.0.1/", "https://[::1]/", "https://a.b.0x1f/", "https://example.com/"}) {
        EXPECT_FALSE(faviconParentOrigin(*Url::parse(host))) << host;
    }
    EXPECT_EQ(faviconParentOrigin(*Url::parse("https://a.b.example.com:8443/"))->str(), "https://b.example.com:8443/");
}

TEST(FaviconAddresses, CandidatesInOrderWithFaviconIcoLast) {
    const auto page = *Url::parse("https://example.com/dir/page?q#f");
    // Six links give three candidates: the second "/a.png" is a duplicate, and javascript and ftp
    // addresses are not fetched. "b.png" resolves against the folder /dir/ of the page.
    const auto candidates = faviconCandidates({"/a.png", "b.png", "/a.png", "javascript:alert(1)", "data:image/png;base64,AA==", "ftp://x/y"}, page);
    std::vector<std::string> texts;
    for (const auto& url : candidates) texts.push_back(url.str());
    EXPECT_EQ(texts, (std::vector<std::string>{"https://example.com/a.png", "https://example.com/dir/b.png", "data:image/png;base64,AA==",
                                               "https://example.com/favicon.ico"}));
    // Without any links the fallback at the origin still remains.
    EXPECT_EQ(faviconCandidates({}, page).size(), 1u);
}

TEST(FaviconAddresses, DataAddresses) {
    // %0A is an escaped line break within the base64 text; it is unescaped and then skipped.
    EXPECT_EQ(decodeFaviconDataAddress("data:image/png;base64,aGVs%0AbG8="), "hello");
    EXPECT_EQ(decodeFaviconDataAddress("DATA:IMAGE/PNG;BASE64,aGVsbG8="), "hello");
    // The type must be an image, the encoding must be base64 and a comma must be present; these
    // three lines each break one of the conditions.
    EXPECT_FALSE(decodeFaviconDataAddress("data:text/plain;base64,aGVsbG8="));
    EXPECT_FALSE(decodeFaviconDataAddress("data:image/png,hello"));
    EXPECT_FALSE(decodeFaviconDataAddress("data:image/png;base64"));
}

TEST(FaviconAddresses, CacheFileNames) {
    const auto name = faviconCacheFileName("https://example.com/");
    // 64 characters of digest plus the four of ".png".
    EXPECT_EQ(name.size(), 68u);
    EXPECT_TRUE(isFaviconCacheFileName(name));
    EXPECT_EQ(faviconCacheFileName(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.png");
    EXPECT_FALSE(isFaviconCacheFileName("notes.png"));
    EXPECT_FALSE(isFaviconCacheFileName(name.substr(0, 64) + ".jpg"));
}

}  // namespace
}  // namespace quenmar
