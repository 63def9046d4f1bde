/*
 * Checks how Url splits text into parts, converts file paths and resolves references. Parsing
 * gives an optional that is empty for text without a scheme.
 */
#include "foundation/Url.h"

#include <gtest/gtest.h>

namespace quenmar {

TEST(Url, ParsesComponents) {
    auto url = Url::parse("HTTPS://user:pw@Example.com:8443/a/b%20c.html?q=1#frag");
    ASSERT_TRUE(url);
    // The scheme is lower-cased while the host keeps its capitals. path stays escaped, but
    // lastPathComponent turns %20 into a space.
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b%20c.html");
    EXPECT_EQ(url->query(), "q=1");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->lastPathComponent(), "b c.html");
    EXPECT_EQ(url->withoutFragment().str().find('#'), std::string::npos);
}

TEST(Url, RejectsRelativeAndEmptyText) {
    EXPECT_FALSE(Url::parse(""));
    EXPECT_FALSE(Url::parse("example.com/path"));
    EXPECT_FALSE(Url::parse("/tmp/file"));
}

TEST(Url, IPv6HostLosesBrackets) {
    auto url = Url::parse("http://[::1]:8080/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "::1");
    EXPECT_EQ(url->port(), 8080);
    // The full text keeps the brackets that host drops; without them the port could not be told
    // from the address.
    EXPECT_EQ(url->str(), "http://[::1]:8080/");
    EXPECT_EQ(Url::parse("https://[2001:db8::1]/a")->host(), "2001:db8::1");
}

TEST(Url, FileUrlsRoundTripPaths) {
    auto url = Url::fromFilePath("/tmp/a b/ü.txt");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isFile());
    EXPECT_EQ(url->filePath(), "/tmp/a b/ü.txt");
    EXPECT_FALSE(Url::fromFilePath("relative/path"));
}

TEST(Url, ResolvesReferences) {
    auto base = Url::parse("http://h/a/b/c");
    ASSERT_TRUE(base);
    // The last segment c goes first, leaving /a/b/, and .. then removes b.
    EXPECT_EQ(base->resolve("../d")->str(), "http://h/a/d");
    EXPECT_EQ(base->resolve("//other/x")->host(), "other");
}

}  // namespace quenmar
