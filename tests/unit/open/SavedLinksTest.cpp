/*
 * Checks edits to a tree of saved links, first on the decoded tree itself, then through
 * SavedLinkLibrary with its file on disk, and last with twenty processes adding to one file. The
 * file holds entries that are shown and entries that are hidden; edits address the shown ones, and
 * the hidden ones must survive in the raw tree unless the edit removes their page or folder. So
 * the tests look twice: shape() on the normalized tree for what is shown, collectTitles() on the
 * raw tree for what is kept. Library tests call settle() after loading or editing before they look
 * at the file.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "data/StoreWriter.h"
#include "foundation/FileOperations.h"
#include "foundation/Scheduler.h"
#include "open/SavedLinkLibrary.h"
#include "open/SavedPages.h"
#include "support/Command.h"
#include "support/FaultyFileOperations.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

// Upper-casing makes uuidFor('a') and uuidFor('A') the same id. messyFile() writes its repeats
// that way; digits pass through unchanged.
std::string uuidFor(char letter) { return std::string(8, static_cast<char>(std::toupper(letter))) + "-0000-4000-8000-000000000000"; }

// Shown entries under their one-letter names; hidden ones: a second "A" (same page as A), a script link,
// a link without address, a second "F" folder holding "E", an FTP link.
std::string messyFile() {
    std::ostringstream json;
    // F has both an address and children and must show as a folder. G's empty children list still
    // makes it a folder. D has a capitalized scheme and host, an explicit default port and an
    // extra key, and must load all the same.
    json << "[{\"id\":\"" << uuidFor('a') << "\",\"title\":\"A\",\"url\":\"https://alpha.example/\"},"
         << "{\"id\":\"" << uuidFor('f') << "\",\"title\":\"F\",\"url\":\"https://folder.example/\",\"children\":["
         << "{\"id\":\"" << uuidFor('b') << "\",\"title\":\"B\",\"url\":\"http://beta.example/page\"},"
         << "{\"id\":\"" << uuidFor('A') << "\",\"title\":\"hidden-dup\",\"url\":\"https://alpha.example/\"},"
         << "{\"id\":\"" << uuidFor('9') << "\",\"title\":\"hidden-script\",\"url\":\"javascript:alert(1)\"},"
         << "{\"id\":\"" << uuidFor('c') << "\",\"title\":\"C\",\"url\":\"file:///tmp/gamma.txt\"}]},"
         << "{\"id\":\"" << uuidFor('8') << "\",\"title\":\"hidden-no-address\"},"
         << "{\"id\":\"" << uuidFor('e') << "\",\"title\":\"G\",\"children\":[]},"
         << "{\"id\":\"" << uuidFor('d') << "\",\"title\":\"D\",\"url\":\"HTTPS://Delta.Example:443\",\"extra\":1},"
         << "{\"id\":\"" << uuidFor('F') << "\",\"title\":\"hidden-folder\",\"children\":["
         << "{\"id\":\"" << uuidFor('7') << "\",\"title\":\"hidden-child\",\"url\":\"https://e.example/\"}]},"
         << "{\"id\":\"" << uuidFor('6') << "\",\"title\":\"hidden-ftp\",\"url\":\"ftp://files.example/x\"}]";
    return json.str();
}

// Titles that never appear in the normalized messy tree but have to stay in the raw one.
const std::vector<std::string> kHiddenTitles = {"hidden-dup", "hidden-script", "hidden-no-address", "hidden-folder", "hidden-child",
                                                "hidden-ftp"};

// Returns the raw tree, hidden entries included; callers normalize it themselves when they want
// the shown one.
SavedLinkTree decodeTree(const std::string& text) { return JsonCoding<SavedLinkTree>::decode(nlohmann::json::parse(text)); }

// "A F[B C] G[] D": titles, folders with their children in brackets.
std::string shape(const SavedLinkTree& tree) {
    std::string text;
    for (const auto& entry : tree) {
        if (!text.empty()) text += ' ';
        text += entry.title;
        // An empty folder gives "G[]" and a link just its title, so the text tells the two apart.
        if (entry.children) text += "[" + shape(*entry.children) + "]";
    }
    return text;
}

// A multiset keeps repeats, so a count of 1 rules out both a lost entry and one written twice.
void collectTitles(const SavedLinkTree& tree, std::multiset<std::string>& titles) {
    for (const auto& entry : tree) {
        titles.insert(entry.title);
        if (entry.children) collectTitles(*entry.children, titles);
    }
}

// Needs the raw tree: in a normalized one each of these counts would be 0.
void expectHiddenKept(const SavedLinkTree& raw) {
    std::multiset<std::string> titles;
    collectTitles(raw, titles);
    for (const auto& hidden : kHiddenTitles) EXPECT_EQ(titles.count(hidden), 1u) << hidden;
}

// Maps a title in the shown tree to its id. The two differ for G, whose id is made from 'e'. Other
// names, such as 'X', get an id that no entry in the file has.
std::string idOf(char name) {
    switch (name) {
    case 'A': return uuidFor('a');
    case 'B': return uuidFor('b');
    case 'C': return uuidFor('c');
    case 'D': return uuidFor('d');
    case 'F': return uuidFor('f');
    case 'G': return uuidFor('e');
    default: return uuidFor('0');
    }
}

TEST(SavedLinkTree, ShowsOnlyTheFirstOfEachIdAndLinksOfWebAndFileSchemes) {
    const auto raw = decodeTree(messyFile());
    const auto shown = normalizeSavedLinks(raw);
    EXPECT_EQ(shape(shown), "A F[B C] G[] D");
    EXPECT_FALSE(shown[1].url) << "a folder keeps no address";
    std::string flat;
    // Depth first, so B and C inside F come between A and D.
    for (const auto& link : flattenedLinks(raw)) flat += link.title;
    EXPECT_EQ(flat, "ABCD");
    EXPECT_EQ(folderIDs(raw), (std::vector<std::string>{uuidFor('f'), uuidFor('e')}));
    EXPECT_EQ(findSavedLink(uuidFor('a'), raw)->title, "A");
    EXPECT_FALSE(findSavedLink(uuidFor('7'), raw)) << "inside a hidden folder";
    EXPECT_EQ(locateSavedLink(uuidFor('c'), raw), (SavedLinkPlace{uuidFor('f'), 1})) << "counted among shown siblings";
    // D is the fifth top-level entry in the file, but the link without address before G is not
    // counted, which leaves A, F and G ahead of it.
    EXPECT_EQ(locateSavedLink(uuidFor('d'), raw), (SavedLinkPlace{std::nullopt, 3}));
}

TEST(SavedLinkTree, MovesActOnShownEntriesAndKeepHiddenOnes) {
    struct Case {
        char entry;
        char parent;  // 0: top level; 'X': a folder that does not exist
        std::size_t index;
        bool changed;
        std::string shape;
    };
    // An index past the end means the end: 99 puts G last, and 5 puts B into the empty G. Refused
    // moves, such as into itself, into a link, into an unknown folder or of an unknown entry,
    // return false and leave the shown tree as it was.
    const Case cases[] = {
        // Past the hidden twin of its id inside F: refused, or the twin would replace it.
        {'A', 0, 2, false, "A F[B C] G[] D"},
        {'A', 0, 0, false, "A F[B C] G[] D"},
        {'A', 0, 1, false, "A F[B C] G[] D"},
        {'D', 0, 0, true, "D A F[B C] G[]"},
        {'A', 0, 99, false, "A F[B C] G[] D"},
        {'B', 0, 0, true, "B A F[C] G[] D"},
        {'G', 0, 99, true, "A F[B C] D G[]"},
        {'C', 'F', 0, true, "A F[C B] G[] D"},
        {'B', 'F', 2, true, "A F[C B] G[] D"},
        {'B', 'G', 5, true, "A F[C] G[B] D"},
        {'F', 'G', 0, true, "A G[F[B C]] D"},
        {'F', 'F', 0, false, "A F[B C] G[] D"},
        {'A', 'D', 0, false, "A F[B C] G[] D"},
        {'A', 'X', 0, false, "A F[B C] G[] D"},
        {'X', 0, 0, false, "A F[B C] G[] D"},
    };
    for (const auto& c : cases) {
        // Decoded afresh for each case, so no case depends on the moves before it.
        auto raw = decodeTree(messyFile());
        std::optional<std::string> parent;
        if (c.parent) parent = idOf(c.parent);
        EXPECT_EQ(moveSavedLink(idOf(c.entry), parent, c.index, raw), c.changed) << c.entry << " to " << c.parent << c.index;
        EXPECT_EQ(shape(normalizeSavedLinks(raw)), c.shape) << c.entry << " to " << c.parent << c.index;
        // Checked after refused moves as well, since a refusal must not drop entries either.
        expectHiddenKept(raw);
    }
}

TEST(SavedLinkTree, FolderCannotMoveIntoAFolderInsideItself) {
    auto raw = decodeTree(messyFile());
    // Sets up the nesting that the next move depends on: with G inside F, moving F into G would
    // put F beneath itself.
    ASSERT_TRUE(moveSavedLink(idOf('G'), idOf('F'), 0, raw));
    EXPECT_FALSE(moveSavedLink(idOf('F'), idOf('G'), 0, raw));
    EXPECT_EQ(shape(normalizeSavedLinks(raw)), "A F[G[] B C] D");
}

TEST(SavedLinkTree, InsertRenameAndRemoveByPageKeyTouchOnlyShownEntries) {
    auto raw = decodeTree(messyFile());
    SavedLink added{uuidFor('5'), "N", Url::parse("https://new.example/"), std::nullopt};
    // Index 1 counts shown children, so N lands between B and C although two hidden entries also
    // lie between them in the file.
    EXPECT_TRUE(insertSavedLink(added, idOf('F'), 1, raw));
    EXPECT_FALSE(insertSavedLink(added, idOf('A'), 0, raw)) << "a link is no parent";
    EXPECT_EQ(shape(normalizeSavedLinks(raw)), "A F[B N C] G[] D");

    EXPECT_TRUE(renameSavedLink(idOf('A'), "Renamed", raw));
    EXPECT_EQ(raw[0].title, "Renamed");
    // This id exists only inside the hidden second F folder, so it cannot be reached for renaming.
    EXPECT_FALSE(renameSavedLink(uuidFor('7'), "x", raw));

    // The hidden twin of A holds the same page: once A is gone it shows, so it goes as well.
    EXPECT_TRUE(removeLinks(savedPageKey(*Url::parse("HTTPS://ALPHA.example:443")), raw));
    EXPECT_TRUE(removeLinks(savedPageKey(*Url::parse("https://delta.example")), raw));
    EXPECT_FALSE(removeLinks(savedPageKey(*Url::parse("https://nowhere.example/")), raw));
    EXPECT_EQ(shape(normalizeSavedLinks(raw)), "F[B N C] G[]");

    auto removed = removeSavedLink(idOf('F'), raw);
    ASSERT_TRUE(removed);
    // The four are B, N, the script link and C. A's twin was in here too, but went with the
    // removal of A's page above.
    EXPECT_EQ(removed->children->size(), 4u) << "a folder goes with all it holds, hidden entries too";
    // The file's second folder of that id is no longer a repeat, and shows.
    EXPECT_EQ(shape(normalizeSavedLinks(raw)), "G[] hidden-folder[hidden-child]");
}

TEST(SavedLinkTree, FileThatBreaksTheFormatIsUnreadable) {
    // One break for each text: no id, an id that is not a UUID, a title that is a number, and
    // children given as an object instead of an array.
    for (const auto* text : {R"([{"title":"x"}])", R"([{"id":"nope","title":"x"}])", R"([{"id":"AAAAAAAA-0000-4000-8000-000000000000","title":1}])",
                             R"([{"id":"AAAAAAAA-0000-4000-8000-000000000000","title":"x","children":{}}])"}) {
        EXPECT_THROW(decodeTree(text), JsonDecodeError) << text;
    }
}

class SavedLinkLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete before a test loads it.
        std::ofstream(dir.path() + "/saved.json") << messyFile();
        observer = center.addObserver(kSavedLinksDidChange, [this](const Notification&) { ++notifications; });
    }
    // flush() comes first so that work which is due once it returns is run by runDue() in the same
    // call.
    void settle(SavedLinkLibrary& library) {
        library.flush();
        scheduler.runDue();
    }
    // Reads the file itself and not the library's memory, and returns the raw tree, so hidden
    // entries can be checked.
    SavedLinkTree stored() {
        std::ifstream in(dir.path() + "/saved.json");
        std::stringstream text;
        text << in.rdbuf();
        return decodeTree(text.str());
    }

    // Members are destroyed in reverse order, so the observer goes before the center it was
    // registered with. Each test's library is a local variable and is gone before any of these.
    test::TempDir dir;
    ManualScheduler scheduler;
    NotificationCenter center;
    ObserverToken observer;
    int notifications = 0;
};

TEST_F(SavedLinkLibraryTest, LoadsTheShownTreeAndEditsKeepHiddenEntriesInTheFile) {
    SavedLinkLibrary library(scheduler, center);
    library.load(dir.path());
    settle(library);
    EXPECT_EQ(shape(library.links()), "A F[B C] G[] D");
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(library.contains(*Url::parse("https://ALPHA.example:443")));
    // Being in the file is not enough: neither the script link nor the link inside the hidden
    // folder counts as saved.
    EXPECT_FALSE(library.contains(*Url::parse("javascript:alert(1)")));
    EXPECT_FALSE(library.contains(*Url::parse("https://e.example/")));

    // rename() trims its title, while newFolder() below keeps the spaces of " New ", which is why
    // they appear in the expected shape.
    library.rename(idOf('A'), "  Alpha  ");
    library.move(idOf('C'), std::nullopt, 0);
    auto folder = library.newFolder(" New ", idOf('G'));
    ASSERT_TRUE(folder);
    EXPECT_EQ(shape(library.links()), "C Alpha F[B] G[ New []] D") << "memory answers at once";
    // Looking again after the write shows that memory and file have come to the same tree.
    settle(library);
    EXPECT_EQ(shape(library.links()), "C Alpha F[B] G[ New []] D");
    EXPECT_EQ(shape(normalizeSavedLinks(stored())), "C Alpha F[B] G[ New []] D");
    expectHiddenKept(stored());
}

TEST_F(SavedLinkLibraryTest, AddPageComparesByPageKeyAndNamesBlankTitlesAfterTheHost) {
    SavedLinkLibrary library(scheduler, center);
    library.load(dir.path());
    settle(library);
    const int before = notifications;
    EXPECT_FALSE(library.addPage(*Url::parse("HTTP://Beta.Example:80/page"), "dup"));
    EXPECT_EQ(notifications, before);
    // A title of only white space counts as blank and is replaced by the host. The file address
    // below has no host, so its whole address becomes the title.
    auto web = library.addPage(*Url::parse("https://web.example/x"), " \n ");
    auto file = library.addPage(*Url::parse("file:///tmp/notes.txt"), "");
    ASSERT_TRUE(web && file);
    EXPECT_EQ(web->title, "web.example");
    EXPECT_EQ(file->title, "file:///tmp/notes.txt");
    settle(library);
    EXPECT_EQ(shape(library.links()), "A F[B C] G[] D web.example file:///tmp/notes.txt");

    library.rename(web->id, "   ");
    library.rename(web->id, "web.example");
    settle(library);
    // Index 4 is the added web page, after A, F, G and D.
    EXPECT_EQ(library.links()[4].title, "web.example");

    library.removePage(*Url::parse("https://alpha.example"));
    settle(library);
    EXPECT_FALSE(library.contains(*Url::parse("https://alpha.example/")));
    std::multiset<std::string> titles;
    collectTitles(stored(), titles);
    // hidden-dup is missing from this list because it holds the same page as A and was removed
    // with it, so expectHiddenKept() would not fit here.
    for (const auto* kept : {"hidden-script", "hidden-no-address", "hidden-folder", "hidden-child", "hidden-ftp"}) EXPECT_EQ(titles.count(kept), 1u) << kept;
}

TEST_F(SavedLinkLibraryTest, TogglingAPageSavesOrRemovesItEverywhere) {
    SavedLinkLibrary library(scheduler, center);
    library.load(dir.path());
    settle(library);
    using T = SavedPageToggle;
    struct Case {
        const char* name;
        std::optional<std::string> address;
        bool isApp;
        T result;
        const char* shape;
    };
    // These cases share one library and build on one another, so their order matters: the first
    // takes B out of F, and each later shape lacks it.
    const Case cases[] = {
        {"a page saved inside a folder goes from there", "http://BETA.example/page", false, T::removed, "A F[C] G[] D"},
        {"a new page goes to the end", "https://new.example/", false, T::added, "A F[C] G[] D Page"},
        {"the same page again goes away", "https://new.example", false, T::removed, "A F[C] G[] D"},
        {"a blank page cannot be saved", "about:blank", false, T::ignored, "A F[C] G[] D"},
        {"nor a tab without address", std::nullopt, false, T::ignored, "A F[C] G[] D"},
        {"nor anything in a single-site app", "https://alpha.example/", true, T::ignored, "A F[C] G[] D"},
    };
    for (const auto& c : cases) {
        const auto change = toggleSavedPage(library, c.address, "Page", c.isApp);
        EXPECT_EQ(change.outcome, c.result) << c.name;
        // Only a new link comes back, and it is the one now in the tree.
        EXPECT_EQ(change.added.has_value(), c.result == T::added) << c.name;
        // Looked up before settle(), so the new link has to be in memory as soon as the call
        // returns.
        if (change.added) { EXPECT_TRUE(findSavedLink(change.added->id, library.links())) << c.name; }
        settle(library);
        EXPECT_EQ(shape(library.links()), c.shape) << c.name;
    }
    // A's page was never removed, as its only case is ignored, so A's hidden twin must still be
    // there with the other hidden entries.
    expectHiddenKept(stored());
}

TEST_F(SavedLinkLibraryTest, FailedWriteReturnsToTheFileAndReports) {
    // Declared before the library that is given it, so it is destroyed after the library.
    test::FaultyFileOperations files;
    SavedLinkLibrary library(scheduler, center);
    bool failed = false;
    library.onWriteFailed = [&] { failed = true; };
    library.load(dir.path(), files);
    settle(library);
    // Set only once loading has settled, so the failure meets the write of the edit below.
    files.failNext(test::FaultyFileOperations::Operation::write, "saved", 4);
    // Still returns the new link, since the edit is made in memory ahead of the write. The failure
    // comes to light in settle(), after which the tree is back to what the file holds, without
    // "Lost".
    ASSERT_TRUE(library.addPage(*Url::parse("https://lost.example/"), "Lost"));
    settle(library);
    EXPECT_TRUE(failed);
    EXPECT_EQ(shape(library.links()), "A F[B C] G[] D");
}

TEST_F(SavedLinkLibraryTest, WithoutFolderEditsStayInMemory) {
    test::TempDir empty;
    SavedLinkLibrary library(scheduler, center);
    // The first load settles that there is no folder. The later one with a real folder is ignored,
    // so the tree starts empty and ends up with "Mem" alone.
    library.load(std::nullopt);
    library.load(dir.path());
    ASSERT_TRUE(library.addPage(*Url::parse("https://mem.example/"), "Mem"));
    settle(library);
    EXPECT_EQ(shape(library.links()), "Mem");
    EXPECT_EQ(shape(normalizeSavedLinks(stored())), "A F[B C] G[] D") << "a second load changes nothing";
}

TEST(SavedLinkProcesses, TwentyProcessesAddingAtOnceLoseNothing) {
    test::TempDir dir;
    std::string script;
    for (int i = 0; i < 20; ++i) {
        // Each command ends in "&" and so runs in the background, which lets the twenty overlap.
        // No saved.json is written beforehand, so they also compete to create it.
        script += test::shellQuote(QUENMAR_SAVED_LINK_ADD_HELPER) + " " + test::shellQuote(dir.path()) + " https://site" + std::to_string(i) +
                  ".example/ & ";
    }
    // Waits for each job by its process id, because a plain wait returns 0 even when a job has
    // failed.
    script += "fail=0; for job in $(jobs -p); do wait $job || fail=1; done; exit $fail";
    // Quoted a second time, as the whole script, quoted arguments included, is a single argument
    // to bash -c.
    auto result = test::runCommand("bash -c " + test::shellQuote(script));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::ifstream in(dir.path() + "/saved.json");
    std::stringstream text;
    text << in.rdbuf();
    std::multiset<std::string> hosts;
    for (const auto& link : flattenedLinks(decodeTree(text.str()))) hosts.insert(link.url->host());
    // An add overwritten by another process would leave fewer than 20 hosts. The counts below then
    // show that each site is there exactly once.
    ASSERT_EQ(hosts.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(hosts.count("site" + std::to_string(i) + ".example"), 1u) << i;
}

}  // namespace
}  // namespace quenmar
