/*
 * Checks how editor text is turned into a language guess, line starts, coloured tokens and fold
 * regions for JSON, markup and HTTP messages. Most cases run one text through
 * CodeEditorAnalysis::analyze and compare the ranges that come back, which are offsets into the
 * UTF-16 text. A fold region holds the start of its head line, the range of the lines it hides and
 * their number. Later cases cover the size limit, lookups by position, running time and
 * cancellation.
 */
#include <malloc.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "source/CodeEditorAnalysis.h"

namespace quenmar {
namespace {

using K = CodeEditorTokenKind;

// Widens one char to one UTF-16 unit, which is right for ASCII only. Offsets in the result then
// equal byte offsets in the source string, and the tests rely on that when they cut tokens out of
// the original text.
std::u16string u(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

std::vector<std::pair<std::string, K>> tokenTexts(const std::string& text, CodeEditorLanguage language) {
    auto analysis = CodeEditorAnalysis::analyze(u(text), language);
    std::vector<std::pair<std::string, K>> out;
    for (const auto& t : analysis.tokens) out.emplace_back(text.substr(t.range.location, t.range.length), t.kind);
    return out;
}

TEST(CodeEditorLanguageTest, DetectsByShapeAndFlag) {
    struct Case { const char* text; bool assumesHTML; CodeEditorLanguage expected; };
    // The shape of the text outranks the flag: "[1,2]" is JSON even when HTML is assumed. The flag
    // settles only text such as "hello" that has no telling shape. An opening brace without its
    // partner is not enough for JSON.
    const Case cases[] = {
        {"  {\"a\":1}\n", false, CodeEditorLanguage::json},
        {"[1,2]", true, CodeEditorLanguage::json},
        {"{ unbalanced", false, CodeEditorLanguage::plain},
        {"hello", true, CodeEditorLanguage::html},
        {"hello", false, CodeEditorLanguage::plain},
        {"\n<!DOCTYPE html><p>", false, CodeEditorLanguage::html},
        {"<HTML lang=en>", false, CodeEditorLanguage::html},
        {"<?xml version=\"1.0\"?><a/>", false, CodeEditorLanguage::xml},
        {"", false, CodeEditorLanguage::plain},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeEditorLanguageDetection::detect(u(c.text), c.assumesHTML), c.expected) << c.text;
    }
}

TEST(CodeEditorAnalysisTest, LineStartsCountCRLFOnce) {
    // CRLF at units 1 and 2 is one break, so the second line starts at 3. A break at the very end
    // opens one more, empty line whose start equals the text's length, 9 here.
    EXPECT_EQ(CodeEditorAnalysis::lineStarts(u("a\r\nb\rc\nd\n")), (std::vector<std::int64_t>{0, 3, 5, 7, 9}));
    EXPECT_EQ(CodeEditorAnalysis::lineStarts(u("x\r")), (std::vector<std::int64_t>{0, 2}));
}

TEST(CodeEditorAnalysisTest, JSONTokens) {
    // A string is a key when a colon follows, even after a space. Unfinished input still gets
    // colours: the incomplete word "nul" counts as a literal, and the string that is never closed
    // runs to the end of the text.
    auto tokens = tokenTexts("{\"k\" : \"v\\\"q\", \"n\": -1.5e+3, \"t\": [true, nul], \"open", CodeEditorLanguage::json);
    std::vector<std::pair<std::string, K>> expected{
        {"\"k\"", K::key}, {"\"v\\\"q\"", K::string}, {"\"n\"", K::key}, {"-1.5e+3", K::number},
        {"\"t\"", K::key}, {"true", K::literal}, {"nul", K::literal}, {"\"open", K::string}};
    EXPECT_EQ(tokens, expected);
    EXPECT_TRUE(CodeEditorAnalysis::analyze(u(" \n\t "), CodeEditorLanguage::json).tokens.empty());
}

TEST(CodeEditorAnalysisTest, JSONRegionsNeedAWholeLineBetween) {
    auto twoLines = CodeEditorAnalysis::analyze(u("{\n}"), CodeEditorLanguage::json);
    EXPECT_TRUE(twoLines.regions.empty());
    auto threeLines = CodeEditorAnalysis::analyze(u("x\n[\n1\n}\n]"), CodeEditorLanguage::json);
    ASSERT_EQ(threeLines.regions.size(), 1u);  // "[" closed by "}" still pairs; the surplus "]" is ignored
    // The "[" line starts at 2. Its body is the two units from 4, "1" and its line break, which is
    // one hidden line; the line with the closing bracket stays visible.
    EXPECT_EQ(threeLines.regions[0], (CodeEditorFoldRegion{2, {4, 2}, 1}));
}

TEST(CodeEditorAnalysisTest, MarkupTokensAndTags) {
    // In "t< b" a space follows the "<", so it is plain text and gives no tag token. The value 3
    // has no quotes but is coloured as a string all the same.
    auto tokens = tokenTexts("<!DOCTYPE html><a href=\"x\" data-n=3 hidden>t< b</a><br/>", CodeEditorLanguage::html);
    std::vector<std::pair<std::string, K>> expected{
        {"<!DOCTYPE html>", K::declaration}, {"a", K::tag}, {"href", K::attributeName}, {"\"x\"", K::string},
        {"data-n", K::attributeName}, {"3", K::string}, {"hidden", K::attributeName}, {"a", K::tag}, {"br", K::tag}};
    EXPECT_EQ(tokens, expected);
}

TEST(CodeEditorAnalysisTest, MarkupRegions) {
    struct Case { const char* name; std::string text; CodeEditorLanguage language; std::vector<CodeEditorFoldRegion> regions; };
    const Case cases[] = {
        {"element over three lines", "<div>\nx\n</div>", CodeEditorLanguage::html, {{0, {6, 2}, 1}}},
        {"case-insensitive in HTML", "<DIV>\nx\n</div>", CodeEditorLanguage::html, {{0, {6, 2}, 1}}},
        {"case-sensitive in XML", "<DIV>\nx\n</div>", CodeEditorLanguage::xml, {}},
        {"void elements never pushed", "<br>\n<img>\nx\n</br>", CodeEditorLanguage::html, {}},
        {"comment over two lines", "<!--\n-->", CodeEditorLanguage::html, {}},
        {"comment over three lines", "<!--\nx\n-->", CodeEditorLanguage::html, {{0, {5, 2}, 1}}},
        {"unclosed items discarded", "<ul>\n<li>a\n<li>b\n</ul>", CodeEditorLanguage::html, {{0, {5, 12}, 2}}},
        {"longest body kept per head", "<a><b>\nx\n</b>\ny\n</a>", CodeEditorLanguage::xml, {{0, {7, 9}, 3}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeEditorAnalysis::analyze(u(c.text), c.language).regions, c.regions) << c.name;
    }
}

TEST(CodeEditorAnalysisTest, ScriptContentIsRawText) {
    // Neither "<b" nor "<p>" inside the script becomes a tag. Only the closing tag ends the raw
    // text, in whatever case it is written, and normal scanning resumes after it with "<i>".
    auto tokens = tokenTexts("<script>if (a<b) x='<p>';\n\n</SCRIPT><i>", CodeEditorLanguage::html);
    std::vector<std::pair<std::string, K>> expected{{"script", K::tag}, {"SCRIPT", K::tag}, {"i", K::tag}};
    EXPECT_EQ(tokens, expected);
    auto analysis = CodeEditorAnalysis::analyze(u("<script>\n1\n</script>"), CodeEditorLanguage::html);
    EXPECT_EQ(analysis.regions.size(), 1u);
    // Without a closing tag the scan ends.
    EXPECT_EQ(tokenTexts("<style>a{}<b>", CodeEditorLanguage::html), (std::vector<std::pair<std::string, K>>{{"style", K::tag}}));
}

TEST(CodeEditorAnalysisTest, HTTPMessage) {
    // Spaces before a header's value are left out of its token, and the empty value of X gives no
    // token at all. The blank line ends the headers, and what follows is analysed as markup.
    std::string message = "HTTP/1.1 200 OK\r\nContent-Type:   text/html\r\nX: \r\n\r\n<html>\n<b>\n</html>";
    auto analysis = CodeEditorAnalysis::analyze(u(message), CodeEditorLanguage::httpMessage);
    std::vector<std::pair<std::string, K>> texts;
    for (const auto& t : analysis.tokens) texts.emplace_back(message.substr(t.range.location, t.range.length), t.kind);
    std::vector<std::pair<std::string, K>> expected{{"HTTP/1.1 200 OK", K::declaration}, {"Content-Type", K::key},
                                                    {"text/html", K::string}, {"X", K::key}, {"html", K::tag},
                                                    {"b", K::tag}, {"html", K::tag}};
    EXPECT_EQ(texts, expected);
    ASSERT_EQ(analysis.regions.size(), 1u);
    // Body offsets are shifted to count from the start of the message: "<html>" is at unit 51, not
    // 0.
    EXPECT_EQ(analysis.regions[0].headLineStart, static_cast<std::int64_t>(message.find("<html>")));

    // A first line with a lowercase method is not taken as a request line and gets no token, but
    // the header after it is still read.
    auto lowerMethod = tokenTexts("get / HTTP/1.1\nHost: a\n", CodeEditorLanguage::httpMessage);
    EXPECT_EQ(lowerMethod, (std::vector<std::pair<std::string, K>>{{"Host", K::key}, {"a", K::string}}));
    auto request = tokenTexts("GET / HTTP/1.1\n", CodeEditorLanguage::httpMessage);
    EXPECT_EQ(request, (std::vector<std::pair<std::string, K>>{{"GET / HTTP/1.1", K::declaration}}));
}

TEST(CodeEditorAnalysisTest, LimitAndLookups) {
    std::u16string big(kCodeEditorAnalysisLimit + 1, u'[');
    auto analysis = CodeEditorAnalysis::analyze(big, CodeEditorLanguage::json);
    EXPECT_EQ(analysis.length, kCodeEditorAnalysisLimit + 1);
    EXPECT_TRUE(analysis.tokens.empty());

    auto json = CodeEditorAnalysis::analyze(u("[1, 22, 333]"), CodeEditorLanguage::json);
    auto slice = json.tokensIn({3, 6});  // "22, 33"
    // The range covers units 3 to 8. It holds 22 at 4 and 5 in full but only the first digit of
    // 333, which starts at 8, so a token that is partly inside counts.
    ASSERT_EQ(slice.size(), 2u);
    EXPECT_EQ(slice[0].range.location, 4);
    // Units 2 and 3 are a comma and a space. The token 1 ends exactly where the range begins, and
    // touching is not overlapping.
    EXPECT_TRUE(json.tokensIn({2, 2}).empty());
    auto nested = CodeEditorAnalysis::analyze(u("{\n\"a\": [\n1\n]\n}"), CodeEditorLanguage::json);
    ASSERT_EQ(nested.regions.size(), 2u);
    // Lookup goes by the exact start of a head line: the line with "a" starts at 2, and 3 is
    // inside that line.
    EXPECT_NE(nested.regionAt(2), nullptr);
    EXPECT_EQ(nested.regionAt(3), nullptr);
}

TEST(CodeEditorAnalysisTest, KindsFromRawValues) {
    EXPECT_EQ(codeEditorTokenKind(7), K::literal);
    EXPECT_FALSE(codeEditorTokenKind(8).has_value());
}

// The processor time this thread has used, which other work on a busy machine does not add to.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Many unmatched closing tags over many open elements: searching the whole stack for each closing tag
// would make the work grow with the square of the count. Timed as a ratio between two sizes; the figures
// themselves are the source bench's.
TEST(CodeEditorAnalysisTest, UnmatchedClosingTagsStayLinear) {
    // The closing "span" tags match none of the open "div" elements, so the stack stays at its
    // full depth while each of them is handled. The final "</div>" then closes the innermost one.
    const auto text = [](int count) {
        std::u16string text;
        for (int k = 0; k < count; ++k) text += u"<div>\n";
        for (int k = 0; k < count; ++k) text += u"</span>\n";
        return text + u"</div>";
    };
    // glibc hands large freed blocks back to the system and faults them in again on the next run, which adds
    // a step in the time between these two sizes that has nothing to do with the analysis; keep them for now.
    struct KeepFreedMemory {
        KeepFreedMemory() {
            mallopt(M_MMAP_THRESHOLD, 32 << 20);
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
        }
        // mallopt acts on the whole process, so the destructor sets both thresholds to 128 KiB,
        // glibc's usual starting value, for the tests that run afterwards.
        ~KeepFreedMemory() {
            mallopt(M_MMAP_THRESHOLD, 128 << 10);
            mallopt(M_TRIM_THRESHOLD, 128 << 10);
        }
    } keepFreedMemory;
    const int counts[] = {8000, 64000};
    const std::u16string inputs[] = {text(counts[0]), text(counts[1])};
    // The least of five runs is kept, since disturbances only add time. The start value is far
    // above any real run, so the first one replaces it.
    double fastest[] = {1e9, 1e9};
    for (int run = 0; run < 5; ++run) {
        for (int size = 0; size < 2; ++size) {
            const double start = threadSeconds();
            const auto analysis = CodeEditorAnalysis::analyze(inputs[size], CodeEditorLanguage::html);
            fastest[size] = std::min(fastest[size], threadSeconds() - start);
            ASSERT_EQ(analysis.regions.size(), 1u);
            // Each "<div>" line is 6 units long, so the innermost of 8000 starts at 7999 * 6 =
            // 47994.
            EXPECT_EQ(analysis.regions[0].headLineStart, static_cast<std::int64_t>(counts[size] - 1) * 6);
        }
    }
    // Eight times the tags: about eight times the work when linear, sixty-four times when quadratic.
    EXPECT_LT(fastest[1], 24 * fastest[0]) << fastest[0] << " s for the fewer tags, " << fastest[1] << " s for the more";
}

TEST(CodeEditorAnalysisTest, CancelledAnalysisStopsEarly) {
    std::u16string text;
    for (int k = 0; k < 500000; ++k) text += u"1,";
    std::atomic<bool> cancelled{true};
    auto analysis = CodeEditorAnalysis::analyze(text, CodeEditorLanguage::json, &cancelled);
    // A complete run would give 500,000 number tokens. The flag is up from the start, but the
    // bound allows for some work before it is noticed.
    EXPECT_LT(analysis.tokens.size(), 100000u);
}

}  // namespace
}  // namespace quenmar
