/*
 * Checks the source printers in three ways: small texts against exact output, 100,000 nested
 * levels against a size limit, and awkward bytes against another route to the same text. The JSON
 * printer has entry points that start from UTF-8 or consume their input; their reference is
 * decoding first and printing the UTF-16. formatUtf8, itself held to that reference, then serves
 * as the reference for a document of five million bytes. PageSource sits on top: it settles the
 * body's language and prints the body accordingly.
 */
#include <gtest/gtest.h>

#include "source/HTMLSourceFormatter.h"
#include "source/JSONSourceFormatter.h"
#include "source/PageSource.h"
#include "source/SourceText.h"

namespace quenmar {
namespace {

// Widens byte by byte, so it is right for ASCII only: a multi-byte UTF-8 character would become
// several wrong units. Texts beyond ASCII go through utf8ToUtf16 instead.
std::u16string u16(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }
std::string ascii(const std::u16string& text) { return {text.begin(), text.end()}; }

// Malformed input is still printed, not refused. In "[1]]\n[2]" the extra closer gets a line of
// its own, and the 2 in the array after it stands without indentation. An unterminated string
// comes out as it went in.
TEST(JSONSourceFormatterTest, Cases) {
    struct Case { const char* source; const char* expected; };
    const Case cases[] = {
        {"", ""},
        {"{ }", "{}"},
        {"[\n\t]", "[]"},
        {"{\"a\":1,\"b\":[1, 2],\"c\":\"x:,{y\"}", "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": \"x:,{y\"\n}"},
        {"\"esc\\\"aped\"", "\"esc\\\"aped\""},
        {"[1]]\n[2]", "[\n  1\n]\n][\n2\n]"},
        {"\"open", "\"open"},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii(JSONSourceFormatter::format(u16(c.source), u"  ")), c.expected) << c.source;
}

// The flag passed as true selects HTML rules, where meta, link and br open no level. Closing tags
// are not matched by name: in "<div><section>x<p>y</p></div>" the "</div>" ends the section's
// level, so it is printed at depth 1.
TEST(HTMLSourceFormatterTest, HTMLCases) {
    struct Case { const char* name; const char* source; const char* expected; };
    const Case cases[] = {
        {"empty", "", ""},
        {"paragraph with bold stays on one line", "<p>Some <b>bold</b>   text</p>", "<p>Some <b>bold</b> text</p>"},
        {"division holding a paragraph", "<div><p>x</p></div>", "<div>\n  <p>x</p>\n</div>"},
        {"space after kept-inline opening tag dropped", "<p>  a  b  </p>", "<p>a b</p>"},
        {"br inside paragraph inline, meta own line", "<head><meta charset=utf-8><link rel=x></head><p>a<br>b</p>",
         "<head>\n  <meta charset=utf-8>\n  <link rel=x>\n</head>\n<p>a<br>b</p>"},
        {"pre kept unit for unit", "<div><pre>\n  a\n b </pre></div>", "<div>\n  <pre>\n  a\n b </pre>\n</div>"},
        {"script code kept, closing tag at depth", "<div><script>\n\n  var a;\n    b();  \n</script></div>",
         "<div>\n  <script>\n  var a;\n    b();\n  </script>\n</div>"},
        {"empty script on one line", "<script> </script>", "<script></script>"},
        {"closing tag of another name closes one level", "<div><section>x<p>y</p></div>",
         "<div>\n  <section>\n    x\n    <p>y</p>\n  </div>"},
        {"unmatched closing at depth 0", "</div><p>a</p>", "</div>\n<p>a</p>"},
        {"doctype and comment on own lines", "<!DOCTYPE html><!-- c --><p>a</p>", "<!DOCTYPE html>\n<!-- c -->\n<p>a</p>"},
        {"stray less-than", "<p>a < b</p>", "<p>a < b</p>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii(HTMLSourceFormatter::format(u16(c.source), true, u"  ")), c.expected) << c.name;
    }
}

// With the flag false, br is an ordinary element and opens a level. The "</a>" after it therefore
// closes br's level, not a's, and is expected with two spaces before it.
TEST(HTMLSourceFormatterTest, XMLCases) {
    EXPECT_EQ(ascii(HTMLSourceFormatter::format(u16("<?xml version=\"1.0\"?><a><b>text</b><c><d/></c><br></a>"), false, u"  ")),
              "<?xml version=\"1.0\"?>\n<a>\n  <b>text</b>\n  <c>\n    <d/>\n  </c>\n  <br>\n  </a>");
    EXPECT_EQ(ascii(HTMLSourceFormatter::format(u16("<r><![CDATA[ x < y ]]></r>"), false, u"  ")),
              "<r>\n  <![CDATA[ x < y ]]>\n</r>");
}

// Deep nesting: without a cap on indentation the printed size grows with the square of the depth
// (100,000 levels would print about 10^10 units).
TEST(SourceFormatterLimitsTest, DeepNestingPrintsInLinearSize) {
    const std::size_t depth = 100000;
    std::u16string json(depth, u'[');
    json.append(depth, u']');
    auto printedJSON = JSONSourceFormatter::format(json, u"  ");
    // There are 2 * depth brackets, and a bracket costs at most a line break, the capped
    // indentation of two spaces a level, and itself: 2 * cap + 2 units.
    EXPECT_LE(printedJSON.size(), 2 * depth * (2 * kSourceFormatterMaxIndentDepth + 2));
    // Shallow lines keep their exact indentation.
    EXPECT_EQ(ascii(printedJSON.substr(0, 11)), "[\n  [\n    [");
    std::string objects;
    for (std::size_t k = 0; k < depth; ++k) objects += "{\"k\":[";
    for (std::size_t k = 0; k < depth; ++k) objects += "]}";
    // Taken before the move below, after which the string's size can no longer be relied on. It is
    // 8 bytes a level, 6 to open and 2 to close; the bound's last term leaves room for the space
    // printed after a colon.
    const std::size_t inputBytes = objects.size();
    // Each "{" or "[" and its closer print two line breaks of at most the capped indentation.
    EXPECT_LE(JSONSourceFormatter::formatOwnedUtf8ToUtf8(std::move(objects)).size(),
              inputBytes + 4 * depth * (2 * kSourceFormatterMaxIndentDepth + 1) + 2 * depth);

    std::u16string html;
    for (std::size_t k = 0; k < depth; ++k) html += u"<div>";
    auto printedHTML = HTMLSourceFormatter::format(html, true, u"  ");
    // The tags are never closed, so a level prints one line: five units of "<div>", a line break
    // and the capped indentation. That makes 2 * cap + 6, within the 2 * cap + 7 allowed.
    EXPECT_LE(printedHTML.size(), depth * (2 * kSourceFormatterMaxIndentDepth + 7));
    EXPECT_EQ(ascii(printedHTML.substr(0, 15)), "<div>\n  <div>\n ");
}

TEST(PageSourceTest, DetectsAndFormatsTheBody) {
    auto json = PageSource::prepare("{\"a\":[]}", "Content-Type: application/json", true);
    EXPECT_EQ(json.bodyLanguage, CodeEditorLanguage::json);
    EXPECT_EQ(json.body.utf8(), "{\n  \"a\": []\n}");
    // With no headers the language comes from the body alone, and text that is neither JSON nor
    // HTML passes through unchanged.
    auto plain = PageSource::prepare("var a = 1;", "", true);
    EXPECT_EQ(plain.bodyLanguage, CodeEditorLanguage::plain);
    EXPECT_EQ(plain.body.utf8(), "var a = 1;");
    auto html = PageSource::prepare("<div><p>x</p></div>", "", false);
    EXPECT_EQ(html.bodyLanguage, CodeEditorLanguage::html);
    EXPECT_EQ(html.body.utf8(), "<div>\n  <p>x</p>\n</div>");
}

TEST(PageSourceTest, JSONPrintedFromBytesMatchesTheDecodedText) {
    // The hard part is finding where strings end while reading bytes: after a backslash may come a
    // quote, a whole multi-byte character or a cut one. Damaged sequences must also become the
    // same replacement characters as in decoding. One literal is split after \xff because a hex
    // escape would otherwise take in the "e" that follows.
    const std::string cases[] = {
        "{\"a\":[1,2,{\"b\":null}],\"c\":\"x\"}",
        " \r\n[\"gr\xc3\xbc\xc3\x9f\xe2\x80\x94\xf0\x9f\x99\x82\", \"\xe6\x97\xa5\"]\n",
        "[\"bad \xff\xfe\", \"cut \xe2\x82\", \"surrogate \xed\xa0\x80\", \"overlong \xc0\xaf\"]",
        "[\"escaped \\\xe2\x82\", \"then\"]",
        "[\"escaped \\\xf0\x9f\x99\x82\"]",
        "[\"\\\\\", \"\\\"\", \"\\u00e9\"]",
        "[caf\xc3\xa9 , tru\xff" "e,\xe2\x82:1]",
        "{\"unterminated: [1, 2]}",
        "[\"ends in a backslash \\]",
        "{\"k\" : { } , \"l\" : [\t] }",
        "\xc2\xa0[1]",  // a no-break space before the bracket: detected from the decoded text instead
        "[\"a\\\\\",\"b\\\\\\\"c\",\"\\\\\\\\\"]",  // quotes after even and odd runs of backslashes
        "{\"\xe2\x82\xac\":[\"\\\"\xf0\x9f\x99\x82\\\\\"]}",
    };
    for (const auto& bytes : cases) {
        const auto printed = PageSource::prepare(bytes, "", false);
        const std::u16string expected = JSONSourceFormatter::format(utf8ToUtf16(bytes), u"  ");
        EXPECT_EQ(printed.bodyLanguage, CodeEditorLanguage::json) << bytes;
        EXPECT_EQ(printed.body.utf8(), utf16ToUtf8(expected)) << bytes;
        EXPECT_EQ(JSONSourceFormatter::formatUtf8(bytes), expected) << bytes;
        EXPECT_EQ(JSONSourceFormatter::formatOwnedUtf8ToUtf8(bytes), utf16ToUtf8(expected)) << bytes;
    }
    // An indent unit outside ASCII is encoded in the UTF-8 text too.
    EXPECT_EQ(JSONSourceFormatter::formatOwnedUtf8ToUtf8("[1,[2]]", u"\u00b7"), "[\n\u00b71,\n\u00b7[\n\u00b7\u00b72\n\u00b7]\n]");
}

// The owned printer hands back the pages it has printed: bytes it has not printed yet must stay intact,
// whatever the alignment of the text's buffer and wherever a multi-byte character meets a page.
TEST(PageSourceTest, JSONPrintedWhileReleasingItsBytesMatchesThePrintFromAView) {
    std::string document = "[";
    // The k % 7 leading spaces and the growing number vary the item length, so multi-byte
    // characters and escapes fall at many different offsets from a page's start.
    for (int k = 0; document.size() < 5'000'000; ++k)
        document += std::string(k % 7, ' ') + "{\"gr\xc3\xbc\xc3\x9f " + std::to_string(k) + "\": [\"\xf0\x9f\x99\x82\", \"\\\"\", " + std::to_string(k) + "]},\n";
    // The items end in a comma, so a last plain element is needed before the bracket closes.
    document += "0]";
    const std::u16string expected = JSONSourceFormatter::formatUtf8(document);
    const std::string expectedUtf8 = utf16ToUtf8(expected);
    // Leading spaces are not printed, so the expected text stays the same while the bytes behind
    // it move by 0, 1 or 3 places in the buffer.
    for (std::size_t shift : {0, 1, 3}) {
        std::string owned = std::string(shift, ' ') + document;
        // This call gets the named string because the next line still needs the text; only that
        // last use may move it away. Comparing inside EXPECT_TRUE keeps a failure from printing
        // texts of several megabytes, as EXPECT_EQ would.
        EXPECT_TRUE(JSONSourceFormatter::formatOwnedUtf8(owned) == expected) << shift;
        EXPECT_TRUE(JSONSourceFormatter::formatOwnedUtf8ToUtf8(std::move(owned)) == expectedUtf8) << shift;
    }
    EXPECT_TRUE(PageSource::prepare(document, "", true).body.utf8() == expectedUtf8);
}

}  // namespace
}  // namespace quenmar
