// The saved-links outline's real widgets with the real pointer and keyboard: folders opened by a click
// and followed by a second list, links opened by click, Ctrl+click and middle click, inline rename
// confirmed and cancelled, the row menu, and a folder deletion that asks first.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "foundation/Dialogs.h"
#include "open/SavedLinkLibrary.h"
#include "open/gtk/SavedLinksOutline.h"
#include "open/gtk/SavedLinksPopover.h"
#include "../support/GtkTestSupport.h"
#include "../workspace/chrome/ChromeInput.h"
#include "support/LoggedWarnings.h"
#include "support/MemorySettingsStorage.h"
#include "support/Wait.h"
// After the C++ toolkit headers: X11 defines macros they use as names.
#include <gdk/x11/gdkx.h>

namespace quenmar {
namespace {

using test::waitUntil;

// Repeats the letter to fill the first group: uuid('A') is "AAAAAAAA-0000-4000-8000-000000000000".
// Ids differ in that group alone, so two entries in one tree need different letters.
std::string uuid(char letter) { return std::string(8, letter) + "-0000-4000-8000-000000000000"; }

// A link carries a URL and no child tree, a folder a child tree and no URL; an empty folder holds
// an empty tree, not nullopt. The tests address rows by index: with the folders closed Alpha is 0,
// Folder 1 and Empty 2, and opening Folder puts Beta at 2 and moves Empty to 3.
SavedLinkTree tree() {
    return {SavedLink{uuid('A'), "Alpha", Url::parse("https://alpha.example/"), std::nullopt},
            SavedLink{uuid('F'), "Folder", std::nullopt, SavedLinkTree{SavedLink{uuid('B'), "Beta", Url::parse("https://beta.example/"), std::nullopt}}},
            SavedLink{uuid('E'), "Empty", std::nullopt, SavedLinkTree{}}};
}

// Joins the titles of the rows shown now, top to bottom, so one comparison checks both content and
// order. Children of a closed folder have no row and do not appear.
std::string titles(const SavedLinksOutline& list) {
    std::string text;
    for (const auto& row : list.rows()) text += (text.empty() ? "" : " ") + row.link.title;
    return text;
}

// The rows' list box: the outline's view holds it first, then the menus opened from it.
Gtk::ListBox& rowList(SavedLinksOutline& list) { return dynamic_cast<Gtk::ListBox&>(*list.outlineView().get_first_child()); }

// The row's centre with the real pointer; clicks: an xdotool action such as "click 1".
bool pointAtRow(SavedLinksOutline& list, int index, const std::string& clicks) {
    // A missing row gives null, and an undrawn one has no size or place to compute a centre from,
    // so both cases end here before the pointer moves.
    auto* row = rowList(list).get_row_at_index(index);
    if (!row || !test::waitForPaint(*row)) return false;
    // The nearest ancestor with a surface of its own: the popover for a row inside a popover,
    // otherwise the window. The pointer position below is relative to that surface.
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(row->gobj()));
    graphene_point_t centre = GRAPHENE_POINT_INIT(row->get_width() / 2.0f, row->get_height() / 2.0f), inWindow;
    if (!gtk_widget_compute_point(GTK_WIDGET(row->gobj()), GTK_WIDGET(native), &centre, &inWindow)) return false;
    // Widget coordinates start at the native widget's corner, X coordinates at its surface's
    // corner, which can lie further out because of shadows. With a centre of (150, 45) and an
    // offset of (14, 12) the pointer goes to (164, 57).
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(native, &offsetX, &offsetY);
    const auto xid = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(native)));
    // The focus goes to the window, never to a popover's own surface: the window losing it closes the popover.
    GtkNative* window = GTK_NATIVE(gtk_widget_get_root(GTK_WIDGET(row->gobj())));
    const auto windowXid = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(window)));
    // The pause lets the main loop see the pointer arrive before the button goes down. The clicks
    // are appended as they stand, so one string can hold several actions, such as a key held
    // around a click. Success means that xdotool ran, not that the list has reacted: callers wait
    // for the effect themselves.
    return test::runXdotool("xdotool windowfocus --sync " + windowXid + " mousemove --window " + xid + " " +
                            std::to_string(static_cast<int>(inWindow.x + offsetX)) + " " + std::to_string(static_cast<int>(inWindow.y + offsetY)) +
                            " sleep 0.2 " + clicks);
}

// The row menu on screen now, or null; a closed menu goes soon after it closes.
Gtk::PopoverMenu* mappedMenu(SavedLinksOutline& list) {
    // The list box is a child here too, and the cast skips it. A closed menu can stay a child for
    // a while, so being mapped, not merely present, decides.
    for (auto* child = list.outlineView().get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* popover = dynamic_cast<Gtk::PopoverMenu*>(child); popover && popover->get_mapped()) return popover;
    }
    return nullptr;
}

bool menuShows(SavedLinksOutline& list) { return mappedMenu(list) != nullptr; }

// The row menu once it shows; null when none showed.
Gtk::PopoverMenu* shownMenu(SavedLinksOutline& list) {
    // The predicate stores what it finds, so the wait's own result is not needed: after a timeout
    // the last look has left null here.
    Gtk::PopoverMenu* menu = nullptr;
    waitUntil([&] { return (menu = mappedMenu(list)) != nullptr; });
    return menu;
}

// Bases are constructed before members, so GtkFirst comes before the outline, scroller and window
// below. The tests drive those widgets and read what the callbacks recorded.
class SavedLinksOutlineWindow : public ::testing::Test, private test::GtkFirst {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ensureGtk());
        // The open folders live in the shared settings, not in the outline. A fresh in-memory
        // store for each test keeps a folder opened by one test from being open in the next, where
        // row indexes would shift.
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<test::MemorySettingsStorage>()));
        // Only a pointer to the fixture's member is passed, so TearDown takes it back before the
        // member is destroyed.
        Dialogs::setShared(&dialogs);
        // Both ways of opening write to one list, and the prefix tells which callback ran. A link
        // reported twice or through the wrong callback therefore shows up in the same check.
        list.onOpen = [this](const Url& url) { opened.push_back("open " + url.str()); };
        list.onOpenInNewTab = [this](const Url& url) { opened.push_back("tab " + url.str()); };
        list.onRename = [this](const std::string& id, const std::string& title) { renamed.push_back(id + "=" + title); };
        list.onDelete = [this](const std::string& id) { deleted.push_back(id); };
        list.setLinks(tree());
        scroller.set_child(list.outlineView());
        window.set_child(scroller);
        window.set_default_size(300, 400);
        window.present();
        // The window's surface and its X id are read next, so the window must be on screen first.
        ASSERT_TRUE(test::waitForPaint(list.outlineView()));
        // The window has the focus before the first click, as under a window manager: the first click in a
        // window that took the focus only with it was now and then lost.
        GtkNative* native = gtk_widget_get_native(GTK_WIDGET(window.gobj()));
        const auto xid = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(native)));
        ASSERT_TRUE(test::runXdotool("xdotool windowfocus --sync " + xid));
        ASSERT_TRUE(waitUntil([&] { return window.is_active(); }));
    }
    // The window goes first and the main loop then runs its remaining work while the test's
    // settings and dialogs are still installed. Clearing them earlier would let late callbacks
    // meet null.
    void TearDown() override {
        window.destroy();
        test::settleMainLoop();
        Dialogs::setShared(nullptr);
        BrowserSettings::setShared(nullptr);
    }

    ScriptedDialogs dialogs;
    SavedLinksOutline list;
    Gtk::ScrolledWindow scroller;
    Gtk::Window window;
    std::vector<std::string> opened, renamed, deleted;
};

TEST_F(SavedLinksOutlineWindow, ClicksOpenFoldersInEveryListAndOpenLinks) {
    // This outline is in no window and gets no input. It can learn of the folder opened in the
    // first list only through state the two share.
    SavedLinksOutline other;
    other.setLinks(tree());
    ASSERT_EQ(titles(list), "Alpha Folder Empty");

    ASSERT_TRUE(pointAtRow(list, 1, "click 1"));
    ASSERT_TRUE(waitUntil([&] { return titles(list) == "Alpha Folder Beta Empty"; })) << titles(list);
    EXPECT_EQ(BrowserSettings::shared().openSavedFolders(), std::set<std::string>{uuid('F')});
    EXPECT_EQ(titles(other), "Alpha Folder Beta Empty") << "the other list follows";
    // The row count includes the visible child, giving 4, while the root count stays at the 3
    // top-level entries.
    EXPECT_EQ(list.rowCount(), 4);
    EXPECT_EQ(list.rootCount(), 3);

    struct Case {
        int row;
        const char* clicks;
        const char* expected;
    };
    // The indexes are for the opened folder: row 2 is Beta and row 0 Alpha. Ctrl+click and middle
    // click must both arrive as a new tab.
    const Case cases[] = {
        {2, "click 1", "open https://beta.example/"},
        {0, "keydown ctrl click 1 keyup ctrl", "tab https://alpha.example/"},
        {2, "click 2", "tab https://beta.example/"},
    };
    for (const auto& c : cases) {
        opened.clear();
        ASSERT_TRUE(pointAtRow(list, c.row, c.clicks)) << c.clicks;
        EXPECT_TRUE(waitUntil([&] { return opened.size() == 1; })) << c.clicks;
        // The expectation above does not stop the test, so the first element is read only if there
        // is one.
        if (!opened.empty()) { EXPECT_EQ(opened[0], c.expected); }
    }
    // A middle click on a folder neither opens nor toggles it.
    ASSERT_TRUE(pointAtRow(list, 1, "click 2"));
    // There is no change to wait for when nothing should happen, so the pending events are
    // processed first; otherwise the check could pass before the click arrived.
    test::settleMainLoop();
    EXPECT_EQ(titles(list), "Alpha Folder Beta Empty");

    // A filtered list shows matching links flat and does not follow a folder closed elsewhere.
    other.setQuery("  BETA ");
    // The query matches despite its surrounding blanks and capitals, and the folder that holds the
    // link gets no row.
    EXPECT_EQ(titles(other), "Beta");
    ASSERT_TRUE(pointAtRow(list, 1, "click 1"));
    ASSERT_TRUE(waitUntil([&] { return titles(list) == "Alpha Folder Empty"; })) << titles(list);
    EXPECT_EQ(titles(other), "Beta");
}

TEST_F(SavedLinksOutlineWindow, InlineRenameConfirmsCancelsAndBlocksClicks) {
    auto& w = window;
    // Renaming is started directly, without the menu, and renamingID names the entry whose editor
    // is open.
    list.startRenaming(uuid('A'));
    ASSERT_EQ(list.renamingID(), uuid('A'));
    // A click during renaming opens nothing.
    ASSERT_TRUE(pointAtRow(list, 0, "click 1"));
    test::settleMainLoop();
    EXPECT_TRUE(opened.empty());
    // Started again so that the typing below has an open editor whether or not the click ended the
    // first one.
    list.startRenaming(uuid('A'));
    ASSERT_TRUE(test::pressKeys(w, "ctrl+a"));
    // The quotes keep the blanks through the shell. They reach the field, but the callback must
    // receive the trimmed "Renamed".
    ASSERT_TRUE(test::runXdotool("xdotool type --delay 20 '  Renamed '"));
    ASSERT_TRUE(test::pressKeys(w, "Return"));
    ASSERT_TRUE(waitUntil([&] { return !renamed.empty(); }));
    EXPECT_EQ(renamed, std::vector<std::string>{uuid('A') + "=Renamed"});
    EXPECT_FALSE(list.renamingID());

    struct Case {
        const char* name;
        const char* typed;  // nullptr: nothing typed
        const char* key;
    };
    // Three ways to end the editor without a rename: Escape drops the typed text, a single blank
    // trims to an empty title, and "Folder" is the title the entry already has.
    const Case unchanged[] = {{"Escape", "Other", "Escape"}, {"empty title", " ", "Return"}, {"same title", "Folder", "Return"}};
    for (const auto& c : unchanged) {
        renamed.clear();
        list.startRenaming(uuid('F'));
        // Emptying the field first makes its final content exactly the typed text, with nothing
        // left of the old title.
        ASSERT_TRUE(test::pressKeys(w, "ctrl+a BackSpace")) << c.name;
        ASSERT_TRUE(test::runXdotool(std::string("xdotool type --delay 20 '") + c.typed + "'")) << c.name;
        ASSERT_TRUE(test::pressKeys(w, c.key)) << c.name;
        ASSERT_TRUE(waitUntil([&] { return !list.renamingID(); })) << c.name;
        // The editor may close before a callback arrives, so the loop is drained before checking
        // that none came.
        test::settleMainLoop();
        EXPECT_TRUE(renamed.empty()) << c.name;
    }
}

TEST_F(SavedLinksOutlineWindow, RowMenuAndDeletingAFolderThatHoldsLinksAsksFirst) {
    list.onNewFolder = [](const std::optional<std::string>&) -> std::optional<std::string> { return std::nullopt; };
    ASSERT_TRUE(pointAtRow(list, 0, "click 3"));
    Gtk::PopoverMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* child = list.outlineView().get_first_child(); child; child = child->get_next_sibling()) {
            if (auto* popover = dynamic_cast<Gtk::PopoverMenu*>(child); popover && popover->get_visible()) menu = popover;
        }
        return menu != nullptr;
    }));
    menu->popdown();

    BrowserSettings::shared().setOpenSavedFolders({uuid('F'), uuid('E')});
    // Declined, then accepted; the empty folder goes without a question.
    dialogs.answerAlert(1);
    // With both folders open the rows are Alpha, Folder, Beta, Empty, so index 1 is Folder. The
    // dialog's answer has to be set before this call, since the question is asked during the
    // deletion.
    list.deleteEntry(list.rows()[1].link);
    test::settleMainLoop();
    EXPECT_TRUE(deleted.empty());
    dialogs.answerAlert(0);
    list.deleteEntry(list.rows()[1].link);
    ASSERT_TRUE(waitUntil([&] { return deleted.size() == 1; }));
    EXPECT_EQ(deleted[0], uuid('F'));
    // Deleting a folder also drops its id from the open folders, and the other open folder keeps
    // its place in the set.
    EXPECT_EQ(BrowserSettings::shared().openSavedFolders(), std::set<std::string>{uuid('E')});
    // Searched by title because the index moves: the recording callback leaves the tree alone, but
    // with Folder no longer open Beta's row can go, taking Empty from 3 to 2.
    const auto empty = std::find_if(list.rows().begin(), list.rows().end(), [](const SavedLinkRow& row) { return row.link.title == "Empty"; });
    ASSERT_NE(empty, list.rows().end());
    list.deleteEntry(empty->link);
    // Checked without a wait: with no question to answer, the deletion is reported before
    // deleteEntry returns.
    EXPECT_EQ(deleted.size(), 2u);
    EXPECT_TRUE(BrowserSettings::shared().openSavedFolders().empty());
}

// The scrolled window a popover menu keeps its items in.
Gtk::ScrolledWindow* menuScroller(Gtk::Widget& root) {
    // Depth first, starting with the root itself, so the outermost scrolled window on the first
    // matching branch is returned, or null when there is none.
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(&root)) return scroller;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = menuScroller(*child)) return found;
    return nullptr;
}

TEST_F(SavedLinksOutlineWindow, TheRowMenuShowsEveryItemWithoutAScrollBar) {
    list.onNewFolder = [](const std::optional<std::string>&) -> std::optional<std::string> { return std::nullopt; };
    ASSERT_TRUE(pointAtRow(list, 0, "click 3"));
    auto* menu = shownMenu(list);
    ASSERT_TRUE(menu);
    auto* scroller = menuScroller(*menu);
    ASSERT_TRUE(scroller);
    // The menu shows its section separators after it is on screen; it must grow to hold them.
    EXPECT_TRUE(waitUntil([&] {
        // The upper bound is the height of the items and the page size the height on view, so
        // nothing scrolls once the first is no larger. Half a pixel allows for rounding. Requiring
        // a drawn "Delete" keeps a menu that is not yet laid out from passing.
        auto adjustment = scroller->get_vadjustment();
        return test::drawnLabel(*menu, "Delete") && adjustment->get_upper() <= adjustment->get_page_size() + 0.5;
    })) << "the items run " << scroller->get_vadjustment()->get_upper() << " px in a menu " << scroller->get_vadjustment()->get_page_size()
        << " px high";
    ASSERT_TRUE(test::waitForPaint(*menu));
    test::screenshotDisplay("saved-link-row-menu");
    ASSERT_TRUE(test::pressKeys(window, "Escape"));
    ASSERT_TRUE(waitUntil([&] { return !menuShows(list); }));
}

TEST_F(SavedLinksOutlineWindow, TheListChangesAfterItsRowMenuWasOpenedAndDismissed) {
    // Created before the menu opens, so that warnings from opening, dismissing and the later row
    // changes are all collected.
    test::WarningWatch warnings;
    list.onNewFolder = [](const std::optional<std::string>&) -> std::optional<std::string> { return std::nullopt; };
    ASSERT_TRUE(pointAtRow(list, 0, "click 3"));
    auto* menu = shownMenu(list);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(test::pressKeys(window, "Escape"));
    ASSERT_TRUE(waitUntil([&] { return !menuShows(list); }));

    auto grown = tree();
    grown.push_back(SavedLink{uuid('N'), "New Folder", std::nullopt, SavedLinkTree{}});
    grown.push_back(SavedLink{uuid('G'), "Gamma", Url::parse("https://gamma.example/"), std::nullopt});
    // The rows are replaced just after the menu closed, when it may still be a child of the same
    // view as the list box.
    list.setLinks(grown);
    EXPECT_EQ(titles(list), "Alpha Folder Empty New Folder Gamma");
    ASSERT_TRUE(waitUntil([&] { return rowList(list).get_row_at_index(4) != nullptr; }));
    // The titles above come from the outline's data; this looks at the widgets. Five entries fill
    // indexes 0 to 4, so a row at 5 would be a leftover.
    EXPECT_EQ(rowList(list).get_row_at_index(5), nullptr);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

TEST_F(SavedLinksOutlineWindow, RenameAndNewFolderFromTheRowMenuOpenTheEditor) {
    test::WarningWatch warnings;
    // Gamma becomes row 3, the row both cases below right-click.
    auto grown = tree();
    grown.push_back(SavedLink{uuid('G'), "Gamma", Url::parse("https://gamma.example/"), std::nullopt});
    list.setLinks(grown);
    // As the library does: the new tree arrives before the new folder's id is answered.
    list.onNewFolder = [&](const std::optional<std::string>&) -> std::optional<std::string> {
        // The handler replaces the list's links while the menu action is still running. By the
        // time the id is returned its row exists, so the editor can open on it.
        auto withFolder = grown;
        withFolder.push_back(SavedLink{uuid('N'), "New Folder", std::nullopt, SavedLinkTree{}});
        list.setLinks(withFolder);
        return uuid('N');
    };
    struct Case {
        const char* item;
        std::string edited;
    } cases[] = {{"Rename", uuid('G')}, {"New Folder", uuid('N')}};
    // Row 3 is Gamma in both rounds: the rename is only recorded, so the title in the tree does
    // not change. Rename edits the clicked entry, New Folder the one just added.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        renamed.clear();
        ASSERT_TRUE(pointAtRow(list, 3, "click 3"));
        auto* menu = shownMenu(list);
        ASSERT_TRUE(menu);
        auto* item = test::drawnLabel(*menu, c.item);
        ASSERT_TRUE(item);
        ASSERT_TRUE(test::clickWidget(*item));
        ASSERT_TRUE(waitUntil([&] { return list.renamingID() == c.edited; }));
        // The closing menu can still move the focus after the editor opens. Draining the loop and
        // checking the id again catches an editor that closes straight away.
        test::settleMainLoop();
        ASSERT_EQ(list.renamingID(), c.edited) << "the editor stays open";
        ASSERT_TRUE(test::pressKeys(window, "ctrl+a"));
        ASSERT_TRUE(test::runXdotool("xdotool type --delay 20 'Delta'"));
        ASSERT_TRUE(test::pressKeys(window, "Return"));
        ASSERT_TRUE(waitUntil([&] { return !renamed.empty(); }));
        EXPECT_EQ(renamed, std::vector<std::string>{c.edited + "=Delta"});
        // The next right-click goes to the row once the editor has gone.
        ASSERT_TRUE(waitUntil([&] { return list.renamingID() != c.edited; }));
        test::settleMainLoop();
    }
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

TEST_F(SavedLinksOutlineWindow, TheRightClickAfterAMenuItemOpensTheMenuAgain) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(pointAtRow(list, 0, "click 3"));
        auto* menu = shownMenu(list);
        ASSERT_TRUE(menu);
        auto* item = test::drawnLabel(*menu, "Copy URL");
        ASSERT_TRUE(item);
        ASSERT_TRUE(test::clickWidget(*item));
        // Without this wait the next round could find the menu that is still closing and take it
        // for a new one.
        ASSERT_TRUE(waitUntil([&] { return !menuShows(list); }));
    }
}

TEST(SavedLinksPopoverWindow, SizesToTheLibraryAndOpeningALinkClosesIt) {
    ASSERT_TRUE(test::ensureGtk());
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<test::MemorySettingsStorage>()));
    auto& library = SavedLinkLibrary::shared();
    // The library is shared by the whole process; loading nothing makes it start empty, as the
    // first size check expects.
    library.load(std::nullopt);
    Gtk::Window window;
    Gtk::Button button("Saved");
    button.set_halign(Gtk::Align::START);
    button.set_valign(Gtk::Align::START);
    window.set_child(button);
    window.set_default_size(500, 600);
    window.present();
    ASSERT_TRUE(test::waitForPaint(button));
    std::vector<std::string> opened;
    {
        // The inner scope destroys the popover before the button it was opened from and the
        // window.
        SavedLinksPopover popover;
        popover.onOpen = [&](const Url& url) { opened.push_back(url.str()); };
        popover.toggle(button);
        ASSERT_TRUE(waitUntil([&] { return popover.get_mapped(); }));
        int width = 0, height = 0;
        popover.get_child()->get_size_request(width, height);
        EXPECT_EQ(width, 300);
        EXPECT_EQ(height, 112) << "nothing saved: the empty text";
        popover.toggle(button);
        ASSERT_TRUE(waitUntil([&] { return !popover.get_visible(); })) << "a second press closes it";

        ASSERT_TRUE(library.addPage(*Url::parse("https://one.example/"), "One"));
        ASSERT_TRUE(library.addPage(*Url::parse("https://two.example/"), "Two"));
        // The list follows the library while the popover is closed, so the next opening is sized
        // for two rows.
        ASSERT_TRUE(waitUntil([&] { return popover.list().rowCount() == 2; }));
        popover.toggle(button);
        ASSERT_TRUE(waitUntil([&] { return popover.get_mapped(); }));
        popover.get_child()->get_size_request(width, height);
        // Two rows of 30 and 48 for the rest make 108, slightly less than the 112 of the empty
        // state.
        EXPECT_EQ(height, 2 * 30 + 48);
        ASSERT_TRUE(pointAtRow(popover.list(), 1, "click 1"));
        ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
        EXPECT_EQ(opened[0], "https://two.example/");
        // Checked without a wait: the popover must already be closed when the link has been
        // reported.
        EXPECT_FALSE(popover.get_visible());

        // A new folder's row, with its name editor, grows the open popover to hold it.
        popover.toggle(button);
        ASSERT_TRUE(waitUntil([&] { return popover.get_mapped() && test::waitForPaint(popover); }));
        // The real height, unlike the size request read above, is known only after layout, hence
        // the wait for paint.
        const int before = popover.get_child()->get_height();
        Gtk::Widget* newFolder = nullptr;
        // The button is looked for exactly two levels below the popover's child, so moving it
        // deeper in the layout would make this search fail.
        for (auto* widget = popover.get_child()->get_first_child(); widget && !newFolder; widget = widget->get_next_sibling())
            for (auto* part = widget->get_first_child(); part; part = part->get_next_sibling())
                if (part->get_name() == "saved-links-new-folder") newFolder = part;
        ASSERT_TRUE(newFolder);
        ASSERT_TRUE(test::clickWidget(*newFolder));
        ASSERT_TRUE(waitUntil([&] { return popover.list().rowCount() == 3; }));
        // One more row needs at least 30 more pixels. The row count changes before the layout
        // does, so the height gets a wait of its own.
        EXPECT_TRUE(waitUntil([&] { return popover.get_child()->get_height() >= before + 30; }, 5))
            << "the popover stayed " << popover.get_child()->get_height() << " high";
        ASSERT_TRUE(test::waitForPaint(popover));
        test::screenshotDisplay("saved-popover-new-folder");
        popover.popdown();
    }
    window.destroy();
    test::settleMainLoop();
    BrowserSettings::setShared(nullptr);
}

}  // namespace
}  // namespace quenmar
