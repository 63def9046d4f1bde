/*
 * Checks how a search engine and a query become an address. Each engine yields a template with
 * "%s" where the encoded query goes; built-in engines have a fixed one, while the custom engine
 * takes the user's text. That text must first pass customTemplateHost, which gives the host or
 * nothing. When it gives nothing, the template, the effective engine and the display name all fall
 * back to Google, so the three always have to agree.
 */
#include "base/SearchEngine.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {
using namespace search_engine;

TEST(SearchEngineTest, RawValuesParseExactly) {
    // The round trip covers allCases, so a new engine is checked without touching this test.
    for (auto engine : allCases) EXPECT_EQ(fromRawValue(rawValue(engine)), engine);
    EXPECT_EQ(fromRawValue("Google"), std::nullopt);
    // The raw value differs from the spelling shown to users, so a display name does not parse.
    EXPECT_EQ(fromRawValue("DuckDuckGo"), std::nullopt);
    EXPECT_EQ(fromRawValue(""), std::nullopt);
}

TEST(SearchEngineTest, EveryBuiltInEngineEncodesTheTextExactly) {
    // The expected form of "a b+c/ü": the space is %20 and not "+", the plus sign and the slash
    // are escaped, and ü becomes its two UTF-8 bytes C3 BC.
    const std::string encoded = "a%20b%2Bc%2F%C3%BC";
    const std::pair<SearchEngine, std::string> cases[] = {
        {SearchEngine::google, "https://www.google.com/search?q="},
        {SearchEngine::duckDuckGo, "https://duckduckgo.com/?q="},
        {SearchEngine::bing, "https://www.bing.com/search?q="},
        {SearchEngine::ecosia, "https://www.ecosia.org/search?q="},
        {SearchEngine::startpage, "https://www.startpage.com/sp/search?query="},
        {SearchEngine::kagi, "https://kagi.com/search?q="},
        {SearchEngine::brave, "https://search.brave.com/search?q="},
        {SearchEngine::qwant, "https://www.qwant.com/?q="},
        {SearchEngine::yahoo, "https://search.yahoo.com/search?p="},
        {SearchEngine::baidu, "https://www.baidu.com/s?wd="},
        {SearchEngine::yandex, "https://yandex.com/search/?text="},
    };
    // In each of these addresses the query comes last, so prefix plus encoded text is the whole
    // result.
    for (const auto& [engine, prefix] : cases) {
        EXPECT_EQ(searchURL(engine, "a b+c/ü", "").str(), prefix + encoded) << rawValue(engine);
    }
    // Reserved characters are all escaped; unreserved ones stay; the text is not trimmed.
    EXPECT_EQ(searchURL(SearchEngine::google, " x&y=z#?-._~09Az ", "").str(),
              "https://www.google.com/search?q=%20x%26y%3Dz%23%3F-._~09Az%20");
}

TEST(SearchEngineTest, DisplayNames) {
    // A built-in engine ignores the custom template even when one is passed.
    EXPECT_EQ(displayName(SearchEngine::brave, "https://ignored.example/?q=%s"), "Brave Search");
    EXPECT_EQ(displayName(SearchEngine::custom, "HTTPS://WWW.Example.ORG/find?q=%s"), "example.org");
    // The dot belongs to the prefix that is removed, so "wwwx." stays.
    EXPECT_EQ(displayName(SearchEngine::custom, "https://wwwx.example/?q=%s"), "wwwx.example");
    // An unusable template shows the name of the engine that will really be used.
    EXPECT_EQ(displayName(SearchEngine::custom, "no placeholder"), "Google");
}

TEST(SearchEngineTest, CustomTemplateCheck) {
    struct Case {
        const char* templateText;
        // No value means that the template is refused.
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"https://search.example/?q=%s", "search.example"},
        {"  https://search.example/?q=%s\n", "search.example"},                // trimmed
        {"http://Search.Example:8080/find/%s/results", "search.example"},     // placeholder in the path
        {"https://search.example/?q=%s&lang=%2F", "search.example"},          // an escape is fine
        {"https://[::1]:9000/?q=%s", "::1"},
        {"https://search.example/?q=", std::nullopt},                         // no placeholder
        {"https://search.example/?q=%s extra", std::nullopt},                 // blank inside
        {"https://search.example/?q=%s\u00a0", "search.example"},             // trailing no-break space is trimmed
        {"https://search.example/?q=%s\u00a0x", std::nullopt},                // Unicode blank inside
        {"https://search.example/?q=%s\x01", std::nullopt},                   // control character
        {"https://search.example/?q=%s\u200b", std::nullopt},                 // format character
        {"https://search.example/?q=%s&x=%zz", std::nullopt},                 // "%" not followed by s or hex
        {"https://search.example/?q=%s%", std::nullopt},
        {"https://search.example/?q=%s%4", std::nullopt},
        {"ftp://search.example/?q=%s", std::nullopt},                         // scheme
        {"search.example/?q=%s", std::nullopt},                               // no scheme
        {"https://%s.example/", std::nullopt},                                // placeholder in the host
        {"https://search.example:%s/", std::nullopt},                         // placeholder in the port
        {"https://search.example:80%s/", std::nullopt},
        {"https://user@search.example/?q=%s", std::nullopt},                  // user
        {"https://user:pw@search.example/?q=%s", std::nullopt},               // password
        {"https:///?q=%s", std::nullopt},                                     // no host
        {"https:?q=%s", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(customTemplateHost(c.templateText), c.host) << c.templateText;
}

TEST(SearchEngineTest, CustomTemplateIsUsedTrimmedAndFallsBackToGoogle) {
    // Has blanks around it, two placeholders and a ready-made escape, so that one text covers
    // trimming, repeated replacement and leaving escapes alone.
    const std::string custom = "  https://find.example/web/%s?again=%s&fixed=%2F  ";
    EXPECT_EQ(searchURLTemplate(SearchEngine::custom, custom), "https://find.example/web/%s?again=%s&fixed=%2F");
    // Both placeholders receive the query, and %2F is not encoded again to %252F.
    EXPECT_EQ(searchURL(SearchEngine::custom, "ü b", custom).str(), "https://find.example/web/%C3%BC%20b?again=%C3%BC%20b&fixed=%2F");
    EXPECT_EQ(effectiveEngine(SearchEngine::custom, custom), SearchEngine::custom);

    // A well-formed address, but without "%s" there is no place for the query.
    const std::string invalid = "https://find.example/web";
    EXPECT_EQ(searchURLTemplate(SearchEngine::custom, invalid), "https://www.google.com/search?q=%s");
    // Callers can learn from effectiveEngine that Google stands in for the custom engine.
    EXPECT_EQ(effectiveEngine(SearchEngine::custom, invalid), SearchEngine::google);
    EXPECT_EQ(searchURL(SearchEngine::custom, "x", invalid).str(), "https://www.google.com/search?q=x");
}

// The template's own text is encoded apart from the query: ß turns into its UTF-8 bytes C3 9F and
// the square brackets into %5B and %5D, while "%s" is replaced by the plain "q".
TEST(SearchEngineTest, TemplateTextAfterTheHostIsEncoded) {
    // Characters outside the allowed set (here non-ASCII in the path) are escaped; "%s" and escapes survive.
    EXPECT_EQ(searchURL(SearchEngine::custom, "q", "https://find.example/straße/%s?x=[1]").str(),
              "https://find.example/stra%C3%9Fe/q?x=%5B1%5D");
}

}  // namespace
}  // namespace quenmar
