/*
 * Checks the text layer beneath the source editor: converting between UTF-8 and UTF-16, mapping
 * UTF-16 units to characters, finding line starts, and folding. The editor holds UTF-8 but its
 * positions count UTF-16 units, so the faster paths over bytes are compared with the plain route
 * of decoding first. Damaged sequences become U+FFFD along both routes, which keeps lengths and
 * offsets in step. The folding tests build on those positions: a fold is known by its head's
 * offset and hides the range of its body. The gutter's width is checked last.
 */
#include <gtest/gtest.h>

#include "source/CodeEditorFolding.h"
#include "source/CodeEditorLineIndex.h"
#include "source/CodeEditorText.h"
#include "source/SourceText.h"

namespace quenmar {
namespace {

// Damage is replaced, not dropped. A stray byte or a cut sequence gives one U+FFFD, and so does
// the whole three-byte overlong form. In the other direction an unpaired surrogate, high or low,
// becomes EF BF BD.
TEST(SourceTextTest, DecodesInvalidUTF8AsReplacement) {
    EXPECT_EQ(utf8ToUtf16("a\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
    EXPECT_EQ(utf8ToUtf16("a\xFF" "b\xC3"), (std::u16string{u'a', 0xFFFD, u'b', 0xFFFD}));
    EXPECT_EQ(utf8ToUtf16("\xE0\x80\x80"), (std::u16string{0xFFFD}));  // overlong
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'x', 0xD800, 0xD83D, 0xDE00}), "x\xEF\xBF\xBD\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', u'b', 0xE9, u'c', 0xDC00, u'd', u'e', 0x65E5, 0xD83D}),
              "ab\xC3\xA9" "c\xEF\xBF\xBD" "de\xE6\x97\xA5\xEF\xBF\xBD");
    // Replacement happens in place and unit for unit, so the length stays 3 and offsets into the
    // text still hold.
    std::u16string shown{0, u'a', 0xDC00};
    makeDisplayable(shown);
    EXPECT_EQ(shown, (std::u16string{0xFFFD, u'a', 0xFFFD}));
}

// Copying valid UTF-8 must give the text decoding then encoding gives, wherever a sequence falls against
// the eight-byte steps over ASCII.
TEST(SourceTextTest, ValidUTF8CopyMatchesDecodingThenEncoding) {
    const std::string pieces[] = {
        "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xE2\x82", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xC0\xAF", "\x80\x80", "\xF0\x9F\x98", "\xE2\x82\xAC\xE2",
    };
    for (const auto& piece : pieces) {
        // These lengths put the piece at the start of an eight-byte step, across its end or just
        // past it. The endings let a cut sequence meet the end of the text, one ASCII byte, or a
        // run longer than a step.
        for (std::size_t before : {0, 1, 7, 8, 9, 15}) {
            for (const char* after : {"", "a", "abcdefghij"}) {
                const std::string bytes = std::string(before, 'x') + piece + after;
                // The text already present shows that the copy appends and does not overwrite. It
                // is also the one byte taken off the size below: seven x, \xFF and "a" must count
                // as 7 + 3 + 1 = 11.
                std::string copied = "<";
                appendValidUtf8(bytes, copied);
                EXPECT_EQ(copied, "<" + utf16ToUtf8(utf8ToUtf16(bytes))) << before << " " << piece;
                EXPECT_EQ(validUtf8Length(bytes), copied.size() - 1);
            }
        }
    }
}

TEST(SourceTextTest, OffsetConverterRoundTrips) {
    // a 😀 b 😀😀 c: UTF-16 offsets 0..8, characters 0..5
    std::u16string text{u'a', 0xD83D, 0xDE00, u'b', 0xD83D, 0xDE00, 0xD83D, 0xDE00, u'c'};
    Utf16CharacterOffsets offsets(text);
    EXPECT_EQ(offsets.characterLength(), 6);
    // The last pair, {9, 6}, is the position after the final character, which a caret may also
    // take.
    const std::pair<std::int64_t, std::int64_t> table[] = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {6, 4}, {8, 5}, {9, 6}};
    for (auto [unit, character] : table) {
        EXPECT_EQ(offsets.characterOffset(unit), character) << unit;
        EXPECT_EQ(offsets.utf16Offset(character), unit) << character;
    }
    EXPECT_EQ(offsets.characterOffset(2), 1);  // inside a pair: that pair's character
    // An offset past the end is held to the end.
    EXPECT_EQ(offsets.characterOffset(99), 6);
    Utf16CharacterOffsets plain(u"abc");
    EXPECT_EQ(plain.utf16Offset(2), 2);
}

// The editor keeps the UTF-8 text and counts UTF-16 units for the analysis: its text, character offsets
// and line starts must be what the decoded text gives, wherever a sequence falls against the eight-byte
// steps over ASCII.
TEST(SourceTextTest, EditorTextMatchesTheDecodedText) {
    // The last case passes its length, 11, because a string built from the literal alone would
    // stop at the first NUL.
    const std::string cases[] = {
        "",
        "plain\nascii\r\nlines\r",
        "\xF0\x9F\x98\x80\n\xC3\xA9\r\n\xE6\x97\xA5\rx",
        "abcdefg\xF0\x9F\x98\x80" "abcdefgh\n\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n12345678\xC3\xA9\n",
        "bad \xFF\xC3 cut\n\xE2\x82\nsurrogate \xED\xA0\x80\n\xF0\x9F\x98\n",
        std::string("nul\0\n\0\xF0\x9F\x98\x80\0", 11),
    };
    for (const auto& bytes : cases) {
        std::u16string decoded = utf8ToUtf16(bytes);
        // The editor's text has NULs replaced as well, so the decoded text needs the same
        // treatment before the two can be equal.
        makeDisplayable(decoded);
        const auto text = CodeEditorText::fromUtf8(bytes);
        EXPECT_EQ(text.utf8(), utf16ToUtf8(decoded)) << bytes;
        EXPECT_EQ(text.utf16(), decoded) << bytes;
        EXPECT_EQ(CodeEditorText::fromUtf16(decoded).utf8(), text.utf8()) << bytes;

        const Utf16CharacterOffsets expected(decoded);
        // The loops below run to these lengths, so a mismatch ends the test here. They include the
        // end position and the units in the middle of a surrogate pair.
        ASSERT_EQ(text.utf16Length(), expected.utf16Length()) << bytes;
        ASSERT_EQ(text.offsets().characterLength(), expected.characterLength()) << bytes;
        for (std::int64_t unit = 0; unit <= expected.utf16Length(); ++unit)
            EXPECT_EQ(text.offsets().characterOffset(unit), expected.characterOffset(unit)) << bytes << " " << unit;
        for (std::int64_t character = 0; character <= expected.characterLength(); ++character)
            EXPECT_EQ(text.offsets().utf16Offset(character), expected.utf16Offset(character)) << bytes << " " << character;

        // Starts must be in UTF-16 units even when bytes are scanned. In the third case the first
        // line is an emoji and a line feed: the next line starts at 3, not at byte 5, and the
        // starts are 0, 3, 6 and 8.
        CodeEditorLineIndex fromUtf8;
        fromUtf8.scan(std::string_view(text.utf8()));
        CodeEditorLineIndex fromUtf16;
        fromUtf16.scan(std::u16string_view(decoded));
        EXPECT_EQ(fromUtf8.starts(), fromUtf16.starts()) << bytes;
        EXPECT_EQ(fromUtf8.starts(), CodeEditorAnalysis::lineStarts(decoded)) << bytes;
    }
}

TEST(CodeEditorLineIndexTest, ScansLazilyAndAfterEdits) {
    CodeEditorLineIndex index;
    std::u16string text = u"a\nbb\r\ncc\rd";
    index.scan(text);
    EXPECT_EQ(index.starts(), (std::vector<std::int64_t>{0, 2, 6, 9}));
    // Offset 5 is the LF of a CR LF pair and belongs to the line it ends. An offset beyond the
    // text gives the last line.
    EXPECT_EQ(index.lineIndex(5), 1);
    EXPECT_EQ(index.lineIndex(100), 3);

    text = u"a\nbb\r";
    // The changed offset is given before the new text is scanned. A CR at the very end opens an
    // empty last line, hence the start at 5.
    index.invalidate(4);
    index.scan(text);
    EXPECT_EQ(index.starts(), (std::vector<std::int64_t>{0, 2, 5}));
    text += u"\nx\n";  // the CR that ended the text now pairs with an LF
    // The start at 5 has to go again: CR LF is one break, so the line begins at 6, after the LF.
    index.invalidate(5);
    index.scan(text);
    EXPECT_EQ(index.starts(), (std::vector<std::int64_t>{0, 2, 6, 8}));

    CodeEditorLineIndex empty;
    empty.scan(u"");
    EXPECT_EQ(empty.lineCount(), 1);
    EXPECT_EQ(empty.lineIndex(0), 0);
}

TEST(CodeEditorFoldingTest, HiddenRangesMergeAndHidePlaceholdersOfInnerHeads) {
    CodeEditorHiddenText hidden;
    // Outer body [10, 40), inner body [20, 30) whose head line lies inside the outer body; a third body
    // starts exactly where the outer ends.
    hidden.setFoldedRegions({{15, {20, 10}, 2}, {0, {10, 30}, 5}, {35, {40, 5}, 1}});
    // The regions are given out of order, and bodies that touch merge: [10, 40) and [40, 45)
    // become one range of 35 units from 10. Heads 15 and 35 lie inside it, so only the body at 10
    // shows a placeholder.
    EXPECT_EQ(hidden.hiddenRanges(), (std::vector<TextRange>{{10, 35}}));
    EXPECT_EQ(hidden.hiddenLineCounts().at(20), 2);
    EXPECT_TRUE(hidden.showsPlaceholder(10, 100));
    EXPECT_FALSE(hidden.showsPlaceholder(20, 100));
    EXPECT_FALSE(hidden.showsPlaceholder(40, 100));
    EXPECT_TRUE(hidden.isHidden(44));
    EXPECT_FALSE(hidden.isHidden(45));
    EXPECT_TRUE(hidden.hidesAny({0, 11}));
    EXPECT_FALSE(hidden.hidesAny({0, 10}));
}

TEST(CodeEditorFoldingTest, ToggleMovesCaretOutOfFoldedBody) {
    CodeEditorAnalysis analysis = CodeEditorAnalysis::analyze(u"{\n1,\n2\n}\n[\n3\n]", CodeEditorLanguage::json);
    ASSERT_EQ(analysis.regions.size(), 2u);
    const auto& first = analysis.regions[0];
    CodeEditorFoldState folds;
    // The caret at 3 lies in the body being folded, so it is moved to 1, just after the "{". A
    // result of nullopt means the caret can stay.
    EXPECT_EQ(folds.toggle(first, {3, 0}), (TextRange{1, 0}));
    EXPECT_TRUE(folds.foldedHeads().contains(0));
    EXPECT_EQ(folds.toggle(first, {3, 0}), std::nullopt);  // unfold
    // This third toggle leaves the first region folded, which the unfoldTouching check further
    // down needs.
    EXPECT_EQ(folds.toggle(first, {10, 0}), std::nullopt);  // caret elsewhere stays
    const auto& second = analysis.regions[1];
    folds.toggle(second, {0, 0});
    EXPECT_TRUE(folds.unfold(second.body.location, analysis));
    EXPECT_FALSE(folds.unfold(999, analysis));
    EXPECT_TRUE(folds.unfoldTouching({first.body.location + 1, 1}, analysis));
    EXPECT_TRUE(folds.foldedHeads().empty());

    folds.toggle(first, {0, 0});
    folds.toggle(second, {0, 0});
    EXPECT_FALSE(folds.unfoldTouching({0, 1}, analysis));  // an edit in the head line leaves folds alone
    // The array now has no line between its brackets, so its fold at head 9 is dropped while the
    // one at 0 stays. The result is a separate object, which keeps first and second, references
    // into the earlier analysis, valid.
    auto shorter = CodeEditorAnalysis::analyze(u"{\n1,\n2\n}\n[\n]", CodeEditorLanguage::json);
    folds.retain(shorter);
    EXPECT_EQ(folds.foldedHeads(), (std::set<std::int64_t>{0}));
    EXPECT_EQ(folds.foldedRegions(shorter).size(), 1u);
}

}  // namespace
}  // namespace quenmar

#include "source/CodeEditorGutterMetrics.h"

namespace quenmar {
namespace {

// Three digits are the minimum, so the gutter keeps its width up to 999 lines. With digits 7 wide,
// 53 is 3 * 7 + 32 and 60 is 4 * 7 + 32: one more digit adds just its own width.
TEST(CodeEditorGutterMetricsTest, WidthGrowsFromAThousandLines) {
    const std::pair<std::int64_t, int> table[] = {{1, 3}, {999, 3}, {1000, 4}, {99999, 5}, {100000, 6}};
    for (auto [lines, digits] : table) EXPECT_EQ(codeEditorGutterDigits(lines), digits) << lines;
    EXPECT_EQ(codeEditorGutterThickness(999, 7.0), 53);
    EXPECT_EQ(codeEditorGutterThickness(1000, 7.0), 60);
}

}  // namespace
}  // namespace quenmar
