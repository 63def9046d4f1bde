/*
 * Checks how a tree of saved links becomes the flat rows of an outline, and what a row then
 * allows. The tests of rows, menus, new folders and drops build their tree with fixture() and pass
 * it to savedLinkRows with a query and the ids of the open folders; the last three hand pointers
 * to the resulting rows on to the function they check. A null row pointer means the empty area.
 * Ids are built from one character, so an expectation can name an entry by that character alone.
 */
#include <gtest/gtest.h>

#include "open/SavedLinkOutline.h"

namespace quenmar {
namespace {

// uuid('F') gives FFFFFFFF-0000-4000-8000-000000000000. Two entries made with the same character
// share an id, which is how fixture() makes its repeats.
std::string uuid(char letter) { return std::string(8, letter) + "-0000-4000-8000-000000000000"; }

SavedLink link(char letter, const std::string& title, const std::string& url) { return SavedLink{uuid(letter), title, Url::parse(url), std::nullopt}; }

// An entry counts as a folder because its children are set, even to an empty list, as for "Empty".
SavedLink folder(char letter, const std::string& title, SavedLinkTree children) { return SavedLink{uuid(letter), title, std::nullopt, std::move(children)}; }

// A · F[B · H[C] · Café] · E[] · D, plus entries the outline never shows (a repeated id, a script link).
SavedLinkTree fixture() {
    // Inner has id 7, Café 5 and Script 6. The hidden folder with A's id sits between Beta and
    // Inner, so raw and shown positions differ: Café is at 3 in the raw children but at 2 among
    // the shown ones.
    return {link('A', "Alpha", "https://alpha.example/"),
            folder('F', "Folder",
                   {link('B', "Beta", "http://beta.example/page"), folder('A', "Hidden dup", {}), folder('7', "Inner", {link('C', "Gamma", "file:///tmp/gamma.txt")}),
                    link('5', "Café", "https://cafe.example/menu"), link('6', "Script", "javascript:alert(1)")}),
            folder('E', "Empty", {}), link('D', "Delta", "https://delta.example/summer"), link('F', "Repeated id", "https://repeat.example/")};
}

// "title/level" per row, "+" after an open folder.
std::string shown(const std::vector<SavedLinkRow>& rows) {
    // Without rows the result is an empty string, which the cases with no match expect.
    std::string text;
    for (const auto& row : rows) {
        if (!text.empty()) text += ' ';
        text += row.link.title + "/" + std::to_string(row.level) + (row.expanded ? "+" : "");
    }
    return text;
}

TEST(SavedLinkOutline, RowsFollowOpenFoldersAndTheFilter) {
    struct Case {
        const char* query;
        std::set<std::string> open;
        const char* rows;
    };
    const Case cases[] = {
        {"", {}, "Alpha/0 Folder/0 Empty/0 Delta/0"},
        {"", {uuid('F')}, "Alpha/0 Folder/0+ Beta/1 Inner/1 Café/1 Empty/0 Delta/0"},
        {"", {uuid('F'), uuid('7')}, "Alpha/0 Folder/0+ Beta/1 Inner/1+ Gamma/2 Café/1 Empty/0 Delta/0"},
        // An open folder inside a closed one stays out of sight.
        {"", {uuid('7')}, "Alpha/0 Folder/0 Empty/0 Delta/0"},
        // Filtered: matching links only, flat, depth first, whatever is open; folders never.
        {"a", {}, "Alpha/0 Beta/0 Gamma/0 Café/0 Delta/0"},
        {"FOLDER", {uuid('F')}, ""},
        // The title or else the address, without case or accents.
        {"cafe", {}, "Café/0"},
        {"gamma.TXT", {}, "Gamma/0"},
        {"DELTA.example/sum", {}, "Delta/0"},
        {"script", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(savedLinkRows(fixture(), c.query, c.open)), c.rows) << "\"" << c.query << "\"";
}

TEST(SavedLinkOutline, RowsKnowTheirPlaceAmongShownEntries) {
    const auto rows = savedLinkRows(fixture(), "", {uuid('F')});
    // Stops the test here if the count is off, since rows[6] below would otherwise read past the
    // end.
    ASSERT_EQ(rows.size(), 7u);
    // "Café" is third among the folder's shown entries (the repeated-id folder does not count).
    EXPECT_EQ(rows[4].link.title, "Café");
    EXPECT_EQ(rows[4].parent, uuid('F'));
    EXPECT_EQ(rows[4].index, 2u);
    // Delta is the seventh row but the fourth top-level entry, after Alpha, Folder and Empty. The
    // index counts siblings under the same parent, not rows, so open folders above do not shift
    // it.
    EXPECT_EQ(rows[6].parent, std::nullopt);
    EXPECT_EQ(rows[6].index, 3u);
}

TEST(SavedLinkOutline, MenuItemsPerRowKind) {
    using M = SavedLinkMenuItem;
    const auto rows = savedLinkRows(fixture(), "", {});
    const SavedLinkRow linkRow = rows[0], folderRow = rows[1];
    struct Case {
        const char* name;
        const SavedLinkRow* row;
        bool filtered;
        bool canCreate;
        std::vector<M> items;
    };
    // The items are compared in order, separators included. New folder needs both an unfiltered
    // list and canCreate; when it drops out, rename and delete keep just one separator between
    // them, and an empty area is left with no items.
    const Case cases[] = {
        {"link", &linkRow, false, true, {M::openInNewTab, M::copyURL, M::separator, M::rename, M::newFolder, M::separator, M::deleteEntry}},
        {"filtered link", &linkRow, true, true, {M::openInNewTab, M::copyURL, M::separator, M::rename, M::separator, M::deleteEntry}},
        {"folder", &folderRow, false, true, {M::rename, M::newFolder, M::separator, M::deleteEntry}},
        {"folder without folder making", &folderRow, false, false, {M::rename, M::separator, M::deleteEntry}},
        {"empty area", nullptr, false, true, {M::newFolder}},
        {"filtered empty area", nullptr, true, true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(savedLinkMenu(c.row, c.filtered, c.canCreate), c.items) << c.name;
}

TEST(SavedLinkOutline, NewFolderGoesIntoTheFolderOrBesideTheLink) {
    const auto rows = savedLinkRows(fixture(), "", {uuid('F')});
    EXPECT_EQ(newFolderParent(&rows[1]), uuid('F'));  // the folder itself
    EXPECT_EQ(newFolderParent(&rows[2]), uuid('F'));  // a link inside it
    // Alpha lies at the top level, so its parent is nullopt, the same answer as for the empty
    // area.
    EXPECT_EQ(newFolderParent(&rows[0]), std::nullopt);
    EXPECT_EQ(newFolderParent(nullptr), std::nullopt);
}

TEST(SavedLinkOutline, DropPlaces) {
    const auto tree = fixture();
    const auto rows = savedLinkRows(tree, "", {uuid('F'), uuid('7')});
    auto row = [&](const std::string& title) -> const SavedLinkRow* {
        for (const auto& r : rows)
            if (r.link.title == title) return &r;
        return nullptr;
    };
    struct Case {
        const char* name;
        char dragged;
        const char* target;  // nullptr: the empty area
        // Two different empties: no place at all means the drop is refused, while a place whose
        // parent is nullopt means the top level.
        std::optional<SavedLinkPlace> place;
    };
    // Indexes count shown siblings. Folder shows Beta, Inner and Café, so a drop at its end gives
    // 3; the top level shows four entries, so its end is 4.
    const Case cases[] = {
        {"onto a folder: at its end", 'A', "Folder", SavedLinkPlace{uuid('F'), 3}},
        {"onto an empty folder", 'D', "Empty", SavedLinkPlace{uuid('E'), 0}},
        {"onto a link: its place", 'A', "Café", SavedLinkPlace{uuid('F'), 2}},
        {"onto a nested link", 'D', "Gamma", SavedLinkPlace{uuid('7'), 0}},
        {"empty area: end of the top level", 'B', nullptr, SavedLinkPlace{std::nullopt, 4}},
        {"a folder onto itself", 'F', "Folder", std::nullopt},
        {"a folder into a folder inside it", 'F', "Inner", std::nullopt},
        {"a folder onto a link inside it", 'F', "Gamma", std::nullopt},
        {"a folder onto a link beside it", '7', "Alpha", SavedLinkPlace{std::nullopt, 0}},
        {"an entry the outline does not show", '6', "Alpha", std::nullopt},
        {"an unknown entry", 'Z', "Alpha", std::nullopt},
    };
    for (const auto& c : cases) {
        const SavedLinkRow* target = c.target ? row(c.target) : nullptr;
        // A mistyped title would give a null target, which means the empty area, and the case
        // would quietly check something else.
        ASSERT_TRUE(!c.target || target) << c.name;
        EXPECT_EQ(savedLinkDropPlace(tree, uuid(c.dragged), target), c.place) << c.name;
    }
}

TEST(SavedLinkOutline, DeletingAFolderAsksOnlyWhenItHoldsSomething) {
    // Normalizing drops the hidden folder with A's id from Folder, so the list of folders gone
    // holds F and 7, outer before inner, and no A.
    const auto tree = normalizeSavedLinks(fixture());
    EXPECT_TRUE(deletionNeedsConfirmation(tree[1]));
    EXPECT_FALSE(deletionNeedsConfirmation(tree[2]));  // empty folder
    EXPECT_FALSE(deletionNeedsConfirmation(tree[0]));  // link
    // Its open-folder marks go with it, the folders inside it included.
    EXPECT_EQ(foldersGoneWith(tree[1]), (std::vector<std::string>{uuid('F'), uuid('7')}));
    EXPECT_TRUE(foldersGoneWith(tree[0]).empty());
}

TEST(SavedLinkOutline, PopoverHeightForRows) {
    // From one row on, the expected heights fit 48 plus 30 per row: 1 gives 78, 5 gives 198 and 14
    // gives 468. There growth stops, so 20 and 200 rows get 468 too. No rows give 112, more than a
    // single row.
    const struct {
        int roots, rows, height;
    } cases[] = {{0, 0, 112}, {1, 1, 78}, {2, 5, 198}, {14, 14, 468}, {3, 20, 468}, {1, 200, 468}};
    for (const auto& c : cases) EXPECT_EQ(savedPopoverHeight(c.roots, c.rows), c.height) << c.roots << "/" << c.rows;
}

}  // namespace
}  // namespace quenmar
