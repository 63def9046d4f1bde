/*
 * Compares two ways of writing a list of items, the streaming encodeStored and the JsonCoding
 * tree, and two ways of reading it back, the quick reader and the tree. The tree is the reference
 * throughout: streamed output must equal its bytes, and quick reading must yield the same items or
 * the same error. Inputs range from hand-picked awkward texts and dates to generated texts that
 * put special bytes at many offsets, and one test encodes the same list repeatedly while it
 * changes. Decoded lists are mostly compared by encoding them again, since the vectors hold
 * pointers.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "data/ItemListParser.h"
#include "data/QMItem.h"
#include "foundation/JsonConventions.h"

namespace quenmar {
namespace {

// The tree's encoding, which files written by earlier versions hold.
std::string treeEncoding(const std::vector<QMItemRef>& items) { return stored_json::dump(JsonCoding<std::vector<QMItemRef>>::encode(items)); }

// One item to encode. An empty optional leaves that field of the item unset, which is a different
// case from a title that is present but empty.
struct ItemCase {
    const char* label;
    std::string uuid;
    std::string content;
    std::optional<std::string> title;
    std::optional<double> visited;
};

TEST(ItemListEncoding, StreamedBytesMatchTheTreeForTrickyItems) {
    // Strings that contain a NUL are built with an explicit length, because a plain literal would
    // end at the first NUL. std::string("x\0y", 3) keeps all three bytes, while
    // std::string("x\0y") would hold just the x.
    const ItemCase cases[] = {
        {"plain", "A", "https://example.com/", "Example", 788918400},
        {"empty fields", "", "", std::string(), std::nullopt},
        {"unicode", "B", "https://例え.jp/パス?q=ü", "Grüße — 🙂 日本語", 788918400.25},
        {"control characters", "C", std::string("a\x01\x1f\x7f", 4) + "b", std::string("\b\f\n\r\t\x0b", 6), -1.5},
        {"NUL inside", "D", std::string("x\0y", 3), std::string("\0", 1), 0.0},
        {"quotes and backslashes", "E", R"(https://e.com/"q"\path\)", R"("\\u0041")", 1e-7},
        {"invalid UTF-8", "F", "https://e.com/\xff\xfe", "\xc3\x28 \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf end", 1.0 / 3},
        {"slash and noncharacters", "G", "https://e.com/a/b", "\xef\xbf\xbe \xf4\x8f\xbf\xbf", 1e20},
        {"huge and tiny dates", "H", "https://e.com/", std::nullopt, 7.9e9},
        {"fractional date", "I", "https://e.com/", "t", 788918400.123456789},
    };
    std::vector<QMItemRef> all;
    for (const auto& entry : cases) {
        auto item = std::make_shared<QMItem>(entry.uuid, "url", entry.content);
        item->title = entry.title;
        if (entry.visited) item->lastVisitedAt = fromReferenceSeconds(*entry.visited);
        // Encoding each item alone lets the label name the case that differs. The combined list
        // below then covers the separators between items and any effect one item has on the next.
        EXPECT_EQ(encodeStored(std::vector<QMItemRef>{item}), treeEncoding({item})) << entry.label;
        all.push_back(item);
    }
    EXPECT_EQ(encodeStored(all), treeEncoding(all));
    // With no items the loop above proves nothing about the brackets, so the empty list is checked
    // against literal text.
    EXPECT_EQ(encodeStored(std::vector<QMItemRef>{}), "[]");
}

// One item sets every optional field and the other sets just two, so both the presence and the
// absence of a key are compared. False flags count as present: alwaysOnTop = false must be
// written, unlike an unset flag.
TEST(ItemListEncoding, StreamedBytesMatchTheTreeForEveryOptionalField) {
    auto full = std::make_shared<QMItem>("U", "app", "https://app.example/");
    full->title = "App";
    full->lastVisitedAt = fromReferenceSeconds(12.5);
    full->alwaysOnTop = true;
    full->windowStyle = QMWindowStyle::smallWithAddress;
    full->cacheOffline = false;
    full->isolatedCookies = true;
    full->dataStoreID = "store-1";
    auto some = std::make_shared<QMItem>("V", "file", "/tmp/a b");
    some->alwaysOnTop = false;
    some->windowStyle = QMWindowStyle::benzeless;
    // The same object stands first and last, so the list holds three entries but two distinct
    // items.
    const std::vector<QMItemRef> items{full, some, full};
    EXPECT_EQ(encodeStored(items), treeEncoding(items));
    // What was written reads back the same.
    auto decoded = decodeStored<std::vector<QMItemRef>>(encodeStored(items));
    ASSERT_TRUE(decoded);
    // The decoded items are new objects, so equal bytes here mean that the field values survived
    // the round trip, whatever the items' addresses.
    EXPECT_EQ(encodeStored(*decoded), encodeStored(items));
}

// A list written again reuses what the last write made of its items: whatever changed since (in place, at
// the same address, moved, replaced) must still come out as the tree writes it.
TEST(ItemListEncoding, WritingAListAgainGivesTheTreeBytesWhateverChangedSince) {
    const auto make = [](int i) {
        auto item = std::make_shared<QMItem>("uuid-" + std::to_string(i), "url", "https://site" + std::to_string(i) + ".example/");
        item->title = "Title " + std::to_string(i);
        item->lastVisitedAt = fromReferenceSeconds(788918400.25 + i);
        return item;
    };
    std::vector<QMItemRef> items;
    for (int i = 0; i < 40; ++i) items.push_back(make(i));
    items[3]->title = "quote \" inside";
    items[4]->dataStoreID = "store-4";
    items[5]->windowStyle = QMWindowStyle::small;
    items[5]->alwaysOnTop = false;
    // New items count up from 100, so they can't share a uuid with the first forty, numbered 0 to
    // 39.
    int fresh = 100;
    struct Change {
        const char* label;
        std::function<void(std::vector<QMItemRef>&)> apply;
    };
    // The changes build on each other: each one is applied to the list the previous one left, so
    // their order matters and the indices refer to the list at that moment. The erase at 7 and
    // insert at the front keep the length at 40 and leave positions 8 and up where they were, so
    // list[10] is still item 10.
    const Change changes[] = {
        {"nothing", [](auto&) {}},
        {"a visit in front, its earlier one gone", [&](auto& list) { list.erase(list.begin() + 7), list.insert(list.begin(), make(fresh++)); }},
        {"a title of the same length, in place", [](auto& list) { list[10]->title = "Title X0"; }},
        {"a longer title, in place", [](auto& list) { list[10]->title = "A much longer title than before"; }},
        {"a title that needs escaping, in place", [](auto& list) { list[11]->title = "tab\there"; }},
        {"the escaped title plain again", [](auto& list) { list[3]->title = "plain"; }},
        {"no title", [](auto& list) { list[12]->title.reset(); }},
        {"a date, in place", [](auto& list) { list[13]->lastVisitedAt = fromReferenceSeconds(1.5); }},
        {"no date", [](auto& list) { list[14]->lastVisitedAt.reset(); }},
        {"flags and window style", [](auto& list) { list[5]->alwaysOnTop = true, list[5]->windowStyle = QMWindowStyle::benzeless; }},
        {"a data store", [](auto& list) { list[4]->dataStoreID = "store-5"; }},
        {"texts moved between fields keep their lengths",
         [](auto& list) {
             // The title takes over the text of the content, and the data store takes the former
             // title. Both texts were already in this item, so just their places tell the new
             // state from the old.
             list[15]->title = "https://site15.example/";
             list[15]->dataStoreID = "Title 15";
         }},
        {"an item in place of another at its address",
         [](auto& list) {
             // Assigning through the reference replaces the whole value while the shared pointer
             // keeps its address. Reuse that recognised an item by its address alone would write
             // item 16 again.
             auto& item = *list[16];
             item = QMItem("uuid-other", "file", "/tmp/other");
         }},
        {"the same item twice", [](auto& list) { list.push_back(list[0]); }},
        {"many removed", [](auto& list) { list.erase(list.begin() + 2, list.begin() + 30); }},
        {"reversed", [](auto& list) { std::reverse(list.begin(), list.end()); }},
        {"all replaced", [&](auto& list) {
             // By now 13 entries remain: 40, plus the repeated one, minus the 28 removed at
             // positions 2 to 29. Number 100 went to the visit in front, so these become 101 to
             // 113.
             for (auto& item : list) item = make(fresh++);
         }},
        {"emptied", [](auto& list) { list.clear(); }},
    };
    // This first write comes before any change, so that the loop's writes have an earlier one to
    // reuse.
    EXPECT_EQ(encodeStored(items), treeEncoding(items));
    for (const auto& change : changes) {
        change.apply(items);
        // treeEncoding is computed afresh after each change, so the expected bytes follow the
        // list's current state.
        EXPECT_EQ(encodeStored(items), treeEncoding(items)) << change.label;
        // Written twice in a row, the second write comes from the first.
        EXPECT_EQ(encodeStored(items), treeEncoding(items)) << change.label << ", again";
    }
}

// Every kind of byte the writer and reader treat apart, at every place within and across the eight-byte
// words they scan, and text that turns out not to be UTF-8 only after valid characters were written.
std::vector<std::string> bytesAtEveryPlace() {
    // The list mixes quotes, backslashes and control bytes with valid multi-byte characters and
    // sequences that are not valid UTF-8. The NUL entry needs the count constructor, as a literal
    // would give an empty string.
    const std::string specials[] = {"\"", "\\", "/", std::string(1, '\0'), "\x01", "\x1f", "\x7f", "\n", "\t", "é", "€", "🙂", "\xef\xbf\xbf",
                                    "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\xf0\x9f\x98", "\x80"};
    std::vector<std::string> texts;
    for (const auto& special : specials) {
        // Places 0 to 17 run through two eight-byte words and into a third. The first text pads to
        // 17 bytes around the special one; a three-byte sequence at place 7 then straddles the
        // first word boundary. The second text begins with a two-byte character and ends right
        // after the special bytes, so truncated sequences also meet the end of the text. Twenty
        // specials give 20 x 18 x 2 = 720 texts.
        for (std::size_t place = 0; place <= 17; ++place) {
            texts.push_back(std::string(place, 'a') + special + std::string(17 - place, 'b'));
            texts.push_back("é" + std::string(place, 'c') + special);
        }
    }
    return texts;
}

// Puts each text into the uuid, content, title and data store of one item, so that every text
// field meets the same bytes. The content has a prefix, which shifts the special bytes to other
// offsets.
TEST(ItemListEncoding, StreamedBytesMatchTheTreeWhereverSpecialBytesStand) {
    for (const auto& text : bytesAtEveryPlace()) {
        auto item = std::make_shared<QMItem>(text, "url", "https://e.com/" + text);
        item->title = text;
        item->dataStoreID = text;
        const std::vector<QMItemRef> items{item};
        const auto streamed = encodeStored(items);
        ASSERT_EQ(streamed, treeEncoding(items)) << testing::PrintToString(text);
        // What the tree would read back from it, the quick reader reads too.
        const auto quick = decodeStored<std::vector<QMItemRef>>(streamed);
        const auto tree = decodeStoredThroughTree<std::vector<QMItemRef>>(streamed);
        // Both must have succeeded before either is dereferenced below.
        ASSERT_TRUE(quick && tree) << testing::PrintToString(text);
        EXPECT_EQ(encodeStored(*quick), encodeStored(*tree)) << testing::PrintToString(text);
    }
}

// A file an earlier version wrote through the tree reads back as the items it held.
TEST(ItemListEncoding, FilesWrittenThroughTheTreeReadBackIdentically) {
    std::vector<QMItemRef> items;
    for (const auto& text : bytesAtEveryPlace()) {
        // Texts that are not valid UTF-8 are left out, because the fields are compared below with
        // the original strings. Given a length, g_utf8_validate also rejects embedded NUL bytes,
        // so those texts are skipped here too.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) continue;
        auto item = std::make_shared<QMItem>("u-" + text, "url", "https://e.com/" + text);
        item->title = text;
        items.push_back(item);
    }
    // Empty strings and false flags are set on purpose: after reading they must still be present,
    // not turned into unset fields.
    auto full = std::make_shared<QMItem>("", "app", "");
    full->title = "";
    full->lastVisitedAt = fromReferenceSeconds(-2.7e9);
    full->alwaysOnTop = false;
    full->windowStyle = QMWindowStyle::benzelessWithControls;
    full->cacheOffline = true;
    full->isolatedCookies = false;
    full->dataStoreID = "";
    items.push_back(full);
    // Covers zero, whole, fractional and negative dates. Their exact values are checked by the
    // byte comparison at the end.
    for (double seconds : {0.0, 788918400.0, 7.99e9, -2.7e9, 788918400.000001, -0.5}) {
        auto dated = std::make_shared<QMItem>("d", "url", "https://d.example/");
        dated->lastVisitedAt = fromReferenceSeconds(seconds);
        items.push_back(dated);
    }
    items.push_back(std::make_shared<QMItem>("bare", "file", "/tmp/x"));

    const auto file = treeEncoding(items);
    // Read by the quick reader itself, not handed on to the tree.
    ASSERT_TRUE(parseItemListQuickly(file));
    const auto decoded = decodeStored<std::vector<QMItemRef>>(file);
    ASSERT_TRUE(decoded);
    // The sizes must agree before the loop indexes the decoded list by the positions of the
    // written one.
    ASSERT_EQ(decoded->size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& read = *(*decoded)[i];
        const auto& written = *items[i];
        EXPECT_EQ(read.uuid(), written.uuid()) << i;
        EXPECT_EQ(read.type(), written.type()) << i;
        EXPECT_EQ(read.content(), written.content()) << i;
        EXPECT_EQ(read.title, written.title) << i;
        // Compares just whether a date is there; a changed value would show in the final
        // comparison of bytes.
        EXPECT_EQ(read.lastVisitedAt.has_value(), written.lastVisitedAt.has_value()) << i;
        EXPECT_EQ(read.alwaysOnTop, written.alwaysOnTop) << i;
        EXPECT_EQ(read.windowStyle, written.windowStyle) << i;
        EXPECT_EQ(read.cacheOffline, written.cacheOffline) << i;
        EXPECT_EQ(read.isolatedCookies, written.isolatedCookies) << i;
        EXPECT_EQ(read.dataStoreID, written.dataStoreID) << i;
    }
    // Written again, the file keeps its bytes: dates included.
    EXPECT_EQ(encodeStored(*decoded), file);
}

// The quick reader must give the tree's list or step aside for it: same items, same errors.
TEST(ItemListEncoding, QuickReadingAgreesWithTheTree) {
    // Holds well-formed lists next to unknown and repeated keys, odd numbers, wrong types, missing
    // fields, bad escapes and broken syntax. No expected result is listed, because the tree's own
    // answer decides each one.
    const std::string documents[] = {
        R"([])",
        " [ ] \n",
        R"([{"uuid":"a","type":"url","content":"https://e.com/","title":"T","lastVisitedAt":788918400.5,"alwaysOnTop":true,)"
        R"("windowStyle":"small","cacheOffline":false,"isolatedCookies":true,"dataStoreID":"s"}])",
        R"([{"content":"c","type":"url","uuid":"u","unknown":{"deep":[1,{"x":null},"s\"q"],"n":-1.5e3},"title":null}])",
        R"([{"uuid":"u","type":"url","content":"c","title":"first","title":"second"}])",
        R"([{"uuid":"u","type":"url","content":"\u00e9\ud83d\ude42 \"\\\/\b\f\n\r\t"}])",
        R"([{"uuid":"u","type":"url","content":"c","lastVisitedAt":1e400}])",
        R"([{"uuid":"u","type":"url","content":"c","lastVisitedAt":-0}])",
        R"([{"uuid":"u","type":"url","content":"c","lastVisitedAt":12345678901234567890123}])",
        R"([{"uuid":"u","type":"url","content":"c","lastVisitedAt":"yesterday"}])",
        R"([{"uuid":"u","type":"url"}])",
        R"([{"uuid":null,"type":"url","content":"c"}])",
        R"([{"uuid":"u","type":"url","content":"c","windowStyle":"huge"}])",
        R"([{"uuid":"u","type":"url","content":"nul \u0000 inside"}])",
        R"([{"uuid":"u","type":"url","content":"lone \ud83d"}])",
        "[{\"uuid\":\"u\",\"type\":\"url\",\"content\":\"bad \xff\"}]",
        "[{\"uuid\":\"u\",\"type\":\"url\",\"content\":\"raw\ttab\"}]",
        R"([{"uuid":"u","type":"url","content":"c"},])",
        R"([{"uuid":"u","type":"url","content":"c"}] trailing)",
        R"([{"uuid":"u","type":"url","content":"c","alwaysOnTop":1}])",
        R"({"uuid":"u"})",
        R"([1])",
    };
    for (const auto& document : documents) {
        const auto quick = decodeStored<std::vector<QMItemRef>>(document);
        const auto tree = decodeStoredThroughTree<std::vector<QMItemRef>>(document);
        // Success must agree first, since the branches below read either both values or both
        // errors.
        ASSERT_EQ(static_cast<bool>(quick), static_cast<bool>(tree)) << document;
        if (tree) {
            EXPECT_EQ(encodeStored(*quick), encodeStored(*tree)) << document;
        } else {
            // The message has to match as well, so a caller can't tell which reader rejected the
            // document.
            EXPECT_EQ(quick.error().message, tree.error().message) << document;
        }
    }
}

}  // namespace
}  // namespace quenmar
