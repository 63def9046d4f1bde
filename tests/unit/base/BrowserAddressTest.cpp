/*
 * Checks how typed text becomes a URL: a local path, an explicit address, an address with a
 * guessed scheme, or a search. The table for resolve covers the whole decision, and the tests
 * after it take its parts one by one: splitting host and port, choosing http or https, and
 * rewriting wildcard addresses to loopback. The last two cover the retry over plain http and the
 * key under which equal addresses compare equal.
 */
#include "base/BrowserAddress.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace quenmar {
namespace {
using namespace browser_address;

// The defaults describe an address typed with its scheme. A search names its engine, and a bare
// host sets inferred because the scheme was added for the user.
struct ResolveCase {
    const char* typed;
    // Empty: no resolution.
    std::string url;
    std::optional<SearchEngine> engine = std::nullopt;
    bool inferred = false;
};

void expectResolutions(const std::vector<ResolveCase>& cases, SearchEngine engine, const std::string& customTemplate) {
    for (const auto& c : cases) {
        const auto resolution = resolve(c.typed, engine, customTemplate);
        if (c.url.empty()) {
            // The message is evaluated only when the check fails, that is when there is a
            // resolution to dereference.
            EXPECT_FALSE(resolution) << "'" << c.typed << "' gave " << resolution->url.str();
            continue;
        }
        // A fatal failure leaves this helper only: the remaining cases of the table are skipped,
        // but the calling test goes on.
        ASSERT_TRUE(resolution) << "'" << c.typed << "'";
        EXPECT_EQ(resolution->url.str(), c.url) << "'" << c.typed << "'";
        EXPECT_EQ(resolution->searchEngine, c.engine) << "'" << c.typed << "'";
        EXPECT_EQ(resolution->schemeWasInferred, c.inferred) << "'" << c.typed << "'";
    }
}

TEST(BrowserAddressTest, ResolvesWhatAUserTypes) {
    const std::string home = g_get_home_dir();
    // This engine differs from Google, the fallback for a bad custom template, so a search that
    // ignored the argument would fail.
    const auto ddg = SearchEngine::duckDuckGo;
    // The port steers the guessed scheme: "example.com:8443" gets http, while
    // "sub.example.co.uk:443/x" gets https and loses the port that https implies. A known scheme
    // without a host, such as "http:", gives nothing at all, whereas "intranet:" is searched. In
    // searches the text is trimmed and then percent-encoded, so "c++" becomes c%2B%2B and a space
    // becomes %20.
    expectResolutions(
        {
            {"", ""},
            {"   \n\t ", ""},
            // Local paths: not checked for existence, never inferred or searched.
            {"/etc/hosts", "file:///etc/hosts"},
            {"  /tmp/a b.txt ", "file:///tmp/a%20b.txt"},
            {"~/Documents/x.html", "file://" + home + "/Documents/x.html"},
            // Explicit schemes.
            {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
            {"HTTP://Example.com/", "http://Example.com/"},
            {"about:blank", "about:blank"},
            {"file:///etc/hosts", "file:///etc/hosts"},
            {"http:", ""},
            {"https:", ""},
            {"http:example", ""},
            {"https://", ""},
            {"http://0.0.0.0:8000/x", "http://127.0.0.1:8000/x"},
            {"mailto:someone@example.com", "https://duckduckgo.com/?q=mailto%3Asomeone%40example.com", ddg},
            // Bare domains get https in front of the whole text.
            {"example.com", "https://example.com/", std::nullopt, true},
            {"example.com/path/page?q=1&r=2", "https://example.com/path/page?q=1&r=2", std::nullopt, true},
            {"sub.example.co.uk:443/x", "https://sub.example.co.uk/x", std::nullopt, true},
            {"example.com:8443", "http://example.com:8443/", std::nullopt, true},
            // localhost, IP literals, .local names and ports.
            {"localhost", "http://localhost/", std::nullopt, true},
            {"LOCALHOST/x", "http://LOCALHOST/x", std::nullopt, true},
            {"localhost:8080", "http://localhost:8080/", std::nullopt, true},
            {"localhost:8080/api?x=1", "http://localhost:8080/api?x=1", std::nullopt, true},
            {"app.localhost", "http://app.localhost/", std::nullopt, true},
            {"192.168.1.20", "http://192.168.1.20/", std::nullopt, true},
            {"192.168.1.20:3000/x", "http://192.168.1.20:3000/x", std::nullopt, true},
            {"0.0.0.0:8000", "http://127.0.0.1:8000/", std::nullopt, true},
            {"[::1]:8080", "http://[::1]:8080/", std::nullopt, true},
            {"[::]:8080/x", "http://[::1]:8080/x", std::nullopt, true},
            {"[fe80::1]", "http://[fe80::1]/", std::nullopt, true},
            {"printer.local", "http://printer.local/", std::nullopt, true},
            {"printer.local:631/jobs", "http://printer.local:631/jobs", std::nullopt, true},
            {"intranet:8080", "http://intranet:8080/", std::nullopt, true},
            {"intranet:443", "https://intranet/", std::nullopt, true},
            // Searches.
            {"hello", "https://duckduckgo.com/?q=hello", ddg},
            {"hello world", "https://duckduckgo.com/?q=hello%20world", ddg},
            {"example.com is down", "https://duckduckgo.com/?q=example.com%20is%20down", ddg},
            {"someone@example", "https://duckduckgo.com/?q=someone%40example", ddg},
            {"intranet:", "https://duckduckgo.com/?q=intranet%3A", ddg},
            {"c++", "https://duckduckgo.com/?q=c%2B%2B", ddg},
            {"  what is ü?  ", "https://duckduckgo.com/?q=what%20is%20%C3%BC%3F", ddg},
            // Looks like an address but cannot be one.
            {"exa%zzmple.com", "https://duckduckgo.com/?q=exa%25zzmple.com", ddg},
        },
        ddg, "");
}

TEST(BrowserAddressTest, MailLikeTextWithADotIsTakenAsAnAddress) {
    // The host part holds a dot, so it is tried as an address: the part before "@" becomes the user.
    const auto resolution = resolve("someone@example.com", SearchEngine::google, "");
    ASSERT_TRUE(resolution);
    EXPECT_EQ(resolution->url.str(), "https://someone@example.com/");
    EXPECT_TRUE(resolution->schemeWasInferred);
}

TEST(BrowserAddressTest, SearchesWithTheCustomTemplateOrGoogle) {
    const std::string valid = "https://find.example/?q=%s";
    expectResolutions({{"two words", "https://find.example/?q=two%20words", SearchEngine::custom}}, SearchEngine::custom, valid);
    // A placeholder in the host makes the template invalid. The search then falls back to Google,
    // and the resolution names Google and not the custom engine. Addresses are not affected by the
    // template.
    expectResolutions({{"two words", "https://www.google.com/search?q=two%20words", SearchEngine::google},
                       {"example.org", "https://example.org/", std::nullopt, true}},
                      SearchEngine::custom, "https://%s.example/");
    expectResolutions({{"word", "https://www.google.com/search?q=word", SearchEngine::google}}, SearchEngine::custom, "");
}

TEST(BrowserAddressTest, HostAndPort) {
    using HP = std::pair<std::string, std::optional<long long>>;
    // The port is optional in the answer: a missing, empty or non-numeric one leaves the host
    // usable.
    EXPECT_EQ(hostAndPort("example.com"), HP("example.com", std::nullopt));
    EXPECT_EQ(hostAndPort("example.com:80"), HP("example.com", 80));
    EXPECT_EQ(hostAndPort("example.com:"), HP("example.com", std::nullopt));
    EXPECT_EQ(hostAndPort("example.com:+8"), HP("example.com", 8));
    EXPECT_EQ(hostAndPort("example.com:x"), HP("example.com", std::nullopt));
    // More than one colon outside brackets gives no port, and the host ends at the first colon.
    EXPECT_EQ(hostAndPort("a:1:2"), HP("a", std::nullopt));
    // The number does not fit into a long long and is dropped, not clamped.
    EXPECT_EQ(hostAndPort("a:99999999999999999999"), HP("a", std::nullopt));
    // Brackets protect the colons of an IPv6 address and are removed from the host.
    EXPECT_EQ(hostAndPort("[::1]:8080"), HP("::1", 8080));
    EXPECT_EQ(hostAndPort("[::1]:"), HP("::1", std::nullopt));
    EXPECT_EQ(hostAndPort("[::1]x"), HP("::1", std::nullopt));
    // Without the closing bracket the text is split at its first colon like any other, which
    // leaves just "[" as the host.
    EXPECT_EQ(hostAndPort("[::1"), HP("[", std::nullopt));
    EXPECT_EQ(hostAndPort(""), HP("", std::nullopt));
}

TEST(BrowserAddressTest, PrefersHttpForLocalHostsAndOtherPorts) {
    EXPECT_TRUE(prefersHTTP("LocalHost", std::nullopt));
    EXPECT_TRUE(prefersHTTP("dev.localhost", std::nullopt));
    EXPECT_TRUE(prefersHTTP("10.0.0.1", std::nullopt));
    EXPECT_TRUE(prefersHTTP("fe80::1", std::nullopt));
    EXPECT_TRUE(prefersHTTP("nas.local", std::nullopt));
    // An explicit port other than 443 is enough for http, even on a public name.
    EXPECT_TRUE(prefersHTTP("example.com", 8080));
    EXPECT_FALSE(prefersHTTP("example.com", 443));
    EXPECT_FALSE(prefersHTTP("example.com", std::nullopt));
    // An IPv4 address needs exactly four parts of at most three digits. Five parts or a part like
    // 1234 make it an ordinary name, which gets https.
    EXPECT_FALSE(prefersHTTP("1.2.3.4.5", std::nullopt));
    EXPECT_FALSE(prefersHTTP("1234.1.1.1", std::nullopt));
    // The suffix has to match to the end of the host.
    EXPECT_FALSE(prefersHTTP("example.locals", std::nullopt));
}

TEST(BrowserAddressTest, LoopbackRewrite) {
    auto rewrite = [](const std::string& text) {
        // The parse result is dereferenced unchecked, so each text given to this helper has to be
        // a valid URL. "none" stands for no rewrite.
        auto result = loopbackURL(*Url::parse(text));
        return result ? result->str() : std::string("none");
    };
    EXPECT_EQ(rewrite("http://0.0.0.0:8000/a?b#c"), "http://127.0.0.1:8000/a?b#c");
    EXPECT_EQ(rewrite("wss://[::]:9/socket"), "wss://[::1]:9/socket");
    // The written-out form of the wildcard address is recognised as well as the short one.
    EXPECT_EQ(rewrite("https://[0:0:0:0:0:0:0:0]/"), "https://[::1]/");
    EXPECT_EQ(rewrite("ftp://0.0.0.0/"), "none");
    // A loopback address needs no rewrite, so the answer is empty and not the same URL again.
    EXPECT_EQ(rewrite("http://127.0.0.1/"), "none");
    EXPECT_EQ(rewrite("about:blank"), "none");
}

TEST(BrowserAddressTest, PlainHttpFallback) {
    auto fallback = [](const std::string& text, const std::string& domain, long code) {
        auto result = httpFallbackURL(*Url::parse(text), domain, code);
        return result ? result->str() : std::string("none");
    };
    // The explicit 443 is dropped, since plain http on that port would reach the https service
    // again. The next case keeps 8443, because a port of the user's own choosing belongs to the
    // address.
    EXPECT_EQ(fallback("https://example.com:443/x?y", kURLErrorDomain, -1200), "http://example.com/x?y");
    EXPECT_EQ(fallback("https://example.com:8443/", kURLErrorDomain, -1004), "http://example.com:8443/");
    for (long code : {-1005L, -1201L, -1202L, -1203L, -1204L, -1205L, -1206L}) {
        EXPECT_EQ(fallback("https://example.com/", kURLErrorDomain, code), "http://example.com/") << code;
    }
    // Each of these three changes one condition: the code, the error domain or the scheme. A
    // fallback needs all of them to fit, and an http URL has nothing to fall back to.
    EXPECT_EQ(fallback("https://example.com/", kURLErrorDomain, -1001), "none");
    EXPECT_EQ(fallback("https://example.com/", "OtherDomain", -1200), "none");
    EXPECT_EQ(fallback("http://example.com/", kURLErrorDomain, -1200), "none");
}

TEST(BrowserAddressTest, NormalizedKey) {
    auto key = [](const std::string& text) { return normalizedKey(*Url::parse(text)); };
    // Scheme and host are lower-cased, the default port is removed and an empty path becomes "/".
    EXPECT_EQ(key("HTTPS://Example.COM:443"), key("https://example.com/"));
    EXPECT_EQ(key("https://example.com/"), "https://example.com/");
    // Path, query and fragment keep their case, as they may differ in meaning.
    EXPECT_EQ(key("http://Example.com:8080/A?Q=1#F"), "http://example.com:8080/A?Q=1#F");
    EXPECT_EQ(key("http://example.com:80/x"), "http://example.com/x");
    // The escape stays as it is: decoding %2F would turn one path segment into two and give
    // different pages the same key.
    EXPECT_EQ(key("https://example.com/a%2Fb"), "https://example.com/a%2Fb");
    EXPECT_EQ(key("data:text/plain,Hello"), "data:text/plain,Hello");
    EXPECT_EQ(key("file:///tmp/A.html"), "file:///tmp/A.html");
}

}  // namespace
}  // namespace quenmar
