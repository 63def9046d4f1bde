// The sidebar panel's menus, keys, heading buttons, downloads button and the inline volume slider,
// driven by the real pointer and keyboard.
#include <tuple>

#include "workspace/chrome/TabSummaryTexts.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/SidebarTabRow.h"
#include "SidebarPanelFixture.h"

namespace quenmar::test {
namespace {

class SidebarPanelInteractionsTest : public WorkspaceSidebarViewTest {
protected:
    void rightClick(Gtk::Widget& widget, double x, double y) {
        ASSERT_TRUE(xdotool(moveTo(widget, x, y) + " click 3"));
    }
    void key(const std::string& keys) { ASSERT_TRUE(xdotool("key --window " + xidOf(*window) + " " + keys)); }
    static Glib::RefPtr<Gio::Menu> menuWith(const std::string& title) {
        auto menu = Gio::Menu::create();
        menu->append(title, "win.none");
        return menu;
    }
    static std::string firstTitle(const Glib::RefPtr<Gio::MenuModel>& model) {
        if (!model || model->get_n_items() == 0) return {};
        const auto label = model->get_item_attribute(0, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        return label ? std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get()) : std::string();
    }
};

TEST_F(SidebarPanelInteractionsTest, TabRowMenuOffersWhatThePanelHandlesAndReportsThatTab) {
    std::vector<std::string> duplicated, closedOthers;
    panel->onClose = [](const std::string&) {};
    panel->onDuplicateTab = [&](const std::string& id) { duplicated.push_back(id); };
    panel->onCloseOtherTabs = [&](const std::string& id) { closedOthers.push_back(id); };
    show();
    auto* cell = panel->tabsList().cellAt(2);
    ASSERT_NE(cell, nullptr);
    rightClick(*cell, 60, cell->get_height() / 2.0);
    ASSERT_TRUE(waitUntil([&] { return cell->contextMenu() && cell->contextMenu()->get_mapped(); }, 5));
    auto* menu = cell->contextMenu();
    EXPECT_EQ(panel->panelMenu(), nullptr);
    // Only what has a callback shows: no reload, no unload, no pin.
    EXPECT_NE(drawnLabel(*menu, "Duplicate Tab"), nullptr);
    EXPECT_NE(drawnLabel(*menu, "Close Other Tabs"), nullptr);
    EXPECT_NE(drawnLabel(*menu, "Close"), nullptr);
    EXPECT_EQ(drawnLabel(*menu, "Reload"), nullptr);
    EXPECT_EQ(drawnLabel(*menu, "Unload"), nullptr);
    EXPECT_EQ(drawnLabel(*menu, "Pin Tab"), nullptr);
    EXPECT_FALSE(screenshotDisplay("sidebar-row-menu").empty());

    auto* item = drawnLabel(*menu, "Duplicate Tab");
    // The menu is placed by its first frame; the pointer rests on the item before the click.
    ASSERT_TRUE(waitForPaint(*menu));
    ASSERT_TRUE(xdotool(moveTo(*item, item->get_width() / 2.0, item->get_height() / 2.0) + " sleep 0.2 click 1"));
    ASSERT_TRUE(waitUntil([&] { return duplicated.size() == 1; }, 5));
    EXPECT_EQ(duplicated.front(), "T2");
    EXPECT_TRUE(closedOthers.empty());
}

// Unpinning the site whose tab is open drops a row and changes the row height at once: the rows still
// bound must be re-filled from the new list, not from rows that are gone.
TEST_F(SidebarPanelInteractionsTest, UnpinningTheSiteWithATabRebindsThePinnedRows) {
    WorkspaceTabSummary open;
    open.id = "T-mail";
    open.title = "Mail inbox";
    panel->allPins = {WorkspacePinSummary{"P1", Url::parse("https://mail.example/").value(), "Mail", {}, {}, {}, open},
                      WorkspacePinSummary{"P2", Url::parse("https://docs.example/").value(), "Docs", {}, {}, {}, {}}};
    panel->applyPins();
    show();
    ASSERT_TRUE(waitUntil([&] {
        auto* cell = panel->pinnedList().cellAt(1);
        return cell && cell->get_mapped() && cell->get_height() == 40;
    }, 5));

    panel->allPins.erase(panel->allPins.begin());
    panel->applyPins();
    ASSERT_TRUE(waitUntil([&] {
        auto* cell = panel->pinnedList().cellAt(0);
        return cell && cell->get_mapped() && cell->get_height() == 44;
    }, 5));
    EXPECT_EQ(panel->pinnedList().cellAt(0)->representedKey(), "pin:P2");
    EXPECT_EQ(panel->pinnedList().cellAt(1), nullptr);
}

TEST_F(SidebarPanelInteractionsTest, PinnedSiteMenuUnpinsAndOffersAutoOpen) {
    panel->allPins = {WorkspacePinSummary{"P1", Url::parse("https://pinned.example/").value(), "Pinned", {}, {}, {}, {}}};
    panel->applyPins();
    std::vector<std::string> unpinned;
    panel->onUnpin = [&](const std::string& id) { unpinned.push_back(id); };
    panel->onScheduleOpen = [](const std::string&, const SidebarScheduleRequest&) {};
    show();
    ASSERT_TRUE(waitUntil([&] {
        auto* cell = panel->pinnedList().cellAt(0);
        return cell && cell->get_mapped() && cell->get_height() == 44;
    }, 5));
    // The Pinned list takes its place above the tabs.
    EXPECT_EQ(frameIn(panel->pinnedList().scrollView(), *panel), flipped(panel->sectionLayout().pinned.frame, 600));
    ASSERT_TRUE(waitForPaint(*panel));
    auto* cell = panel->pinnedList().cellAt(0);
    rightClick(*cell, 60, cell->get_height() / 2.0);
    ASSERT_TRUE(waitUntil([&] { return cell->contextMenu() && cell->contextMenu()->get_mapped(); }, 5));
    auto* menu = cell->contextMenu();
    EXPECT_NE(drawnLabel(*menu, "Auto Open"), nullptr);
    EXPECT_EQ(drawnLabel(*menu, "Copy URL"), nullptr);  // nobody copies
    auto* unpin = drawnLabel(*menu, "Unpin");
    ASSERT_NE(unpin, nullptr);
    ASSERT_TRUE(waitForPaint(*menu));
    ASSERT_TRUE(xdotool(moveTo(*unpin, unpin->get_width() / 2.0, unpin->get_height() / 2.0) + " sleep 0.2 click 1"));
    ASSERT_TRUE(waitUntil([&] { return unpinned.size() == 1; }, 5));
    EXPECT_EQ(unpinned.front(), "P1");
}

TEST_F(SidebarPanelInteractionsTest, WhatNoRowAnswersGetsTheSavedHeadingMenuOrTheEmptySpaceMenu) {
    Glib::RefPtr<Gio::MenuModel> emptySpace;
    panel->onMenuForEmptySpace = [&] { return emptySpace; };
    show();
    // Rows of tabs without any callback have no menu of their own.
    auto* cell = panel->tabsList().cellAt(1);
    ASSERT_NE(cell, nullptr);
    const auto& l = panel->sectionLayout();
    const double savedStripY = 600 - (l.savedHeading.y - 5) - 14;  // the middle of the 28-point strip
    struct Case {
        const char* name;
        bool onSavedStrip;
        const char* savedMenu;
        const char* emptySpaceMenu;
        const char* shown;  // nothing: no menu
    };
    const Case cases[] = {
        {"saved strip with the list's items", true, "Sort by Name", "New Window", "Sort by Name"},
        {"saved strip, the list offers nothing", true, nullptr, "New Window", "New Window"},
        {"a row without a menu of its own", false, "Sort by Name", "New Window", "New Window"},
        {"nothing offered anywhere", false, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        saved->emptyAreaMenu = c.savedMenu ? menuWith(c.savedMenu) : Glib::RefPtr<Gio::MenuModel>();
        emptySpace = c.emptySpaceMenu ? menuWith(c.emptySpaceMenu) : Glib::RefPtr<Gio::MenuModel>();
        if (c.onSavedStrip) rightClick(*panel, 200, savedStripY);
        else rightClick(*cell, 60, cell->get_height() / 2.0);
        if (!c.shown) {
            letTimePass(0.5);  // a wrongly shown menu would be up by now
            EXPECT_TRUE(!panel->panelMenu() || !panel->panelMenu()->get_visible()) << c.name;
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return panel->panelMenu() && panel->panelMenu()->get_mapped(); }, 5)) << c.name;
        EXPECT_EQ(firstTitle(panel->panelMenu()->get_menu_model()), c.shown) << c.name;
        panel->panelMenu()->popdown();
        // A closed menu goes soon after.
        ASSERT_TRUE(waitUntil([&] { return !panel->panelMenu() || !panel->panelMenu()->get_mapped(); }, 5)) << c.name;
    }
}

TEST_F(SidebarPanelInteractionsTest, ARightClickOnASavedRowIsLeftToTheSavedList) {
    panel->onMenuForEmptySpace = [&] { return menuWith("New Window"); };
    show();
    rightClick(saved->row(1), 40, 15);
    ASSERT_TRUE(waitUntil([&] { return saved->rowMenus == 1; }, 5));
    letTimePass(0.3);  // a second, wrong menu would be up by now
    EXPECT_TRUE(!panel->panelMenu() || !panel->panelMenu()->get_visible());
}

TEST_F(SidebarPanelInteractionsTest, KeysSelectTabsByNumberAndGoBackOnlyWhileBackIsEnabled) {
    std::vector<int> numbers;
    int back = 0;
    panel->onSelectTabNumber = [&](int n) { numbers.push_back(n); };
    panel->onGoBack = [&] { ++back; };
    show();
    // A focusable place inside the panel that is no text field.
    panel->extensionsButton().grab_focus();
    ASSERT_TRUE(waitUntil([&] { return panel->extensionsButton().has_focus(); }, 5));

    key("ctrl+3");
    ASSERT_TRUE(waitUntil([&] { return numbers.size() == 1; }, 5)) << "key press lost";
    EXPECT_EQ(numbers.front(), 3);
    // Back is disabled: the key is not the panel's.
    key("ctrl+Left");
    letTimePass(0.5);  // the key has arrived: back must not run
    EXPECT_EQ(back, 0);
    panel->allTabs[0].canGoBack = true;
    panel->applyTabs();
    ASSERT_TRUE(panel->backButton().get_sensitive());
    key("ctrl+Left");
    ASSERT_TRUE(waitUntil([&] { return back == 1; }, 5)) << "key press lost";

    // In the search field Ctrl+Left moves the insertion point; tab numbers still select.
    panel->searchField().grab_focus();
    ASSERT_TRUE(waitUntil([&] { auto* focus = window->get_focus();
        return focus && focus->is_ancestor(panel->searchField()); }, 5));
    key("ctrl+Left");
    key("ctrl+1");
    ASSERT_TRUE(waitUntil([&] { return numbers.size() == 2; }, 5)) << "key press lost";
    EXPECT_EQ(numbers.back(), 1);
    EXPECT_EQ(back, 1);
}

TEST_F(SidebarPanelInteractionsTest, HeadingButtonsShowOnlyOverTheirStripAndNewFolderNotWhileSearching) {
    show();
    const auto& l = panel->sectionLayout();
    const auto stripMiddle = [&](const Rect& heading) { return 600 - (heading.y - 5) - 14; };
    // New Folder stays in place, to be there for a pointer that lands on it, and shows only with the hover.
    const auto newFolderShows = [&] {
        auto& button = panel->newFolderButton();
        return button.get_child_visible() && button.get_opacity() > 0;
    };
    ASSERT_TRUE(xdotool(moveTo(*panel, 100, stripMiddle(l.savedHeading))));
    ASSERT_TRUE(waitUntil([&] { return newFolderShows(); }, 5));
    EXPECT_TRUE(panel->isHoveringSavedHeading());
    // Shown, it is placed by the next layout pass.
    EXPECT_TRUE(waitUntil([&] { return frameIn(panel->newFolderButton(), *panel) == flipped(l.newFolderButton, 600); }, 5))
        << frameIn(panel->newFolderButton(), *panel);
    auto& newFolder = panel->newFolderButton();
    ASSERT_TRUE(xdotool(moveTo(newFolder, newFolder.get_width() / 2.0, newFolder.get_height() / 2.0) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return saved->foldersCreated == 1; }, 5));

    // The heading moves away from a pointer that stands still (fewer tabs): the button goes with the hover.
    panel->allTabs.resize(3);
    panel->applyTabs();
    ASSERT_TRUE(waitUntil([&] { return !newFolderShows(); }, 5));
    EXPECT_FALSE(panel->isHoveringSavedHeading());
    ASSERT_TRUE(waitForPaint(*panel));
    ASSERT_TRUE(xdotool(moveTo(*panel, 100, stripMiddle(panel->sectionLayout().savedHeading))));
    ASSERT_TRUE(waitUntil([&] { return newFolderShows(); }, 5));

    // Away from the strip it hides again.
    ASSERT_TRUE(xdotool(moveTo(*panel, 100, 300)));
    ASSERT_TRUE(waitUntil([&] { return !newFolderShows(); }, 5));

    // While searching with history to show, the History strip offers Clear and the Saved strip nothing.
    const Date now = std::chrono::system_clock::now();
    std::vector<sidebar::WorkspaceRecentSummary> visits{
        {Url::parse("https://example.com/a").value(), "A", {}, "example.com", now - std::chrono::minutes(3)},
        {Url::parse("https://example.com/b").value(), "", {}, "example.com", now - std::chrono::minutes(4)}};
    panel->applyHistory(visits, now);
    panel->searchField().set_text("exa");
    ASSERT_TRUE(waitUntil([&] { return panel->isSearching() && panel->sectionLayout().history.shown; }, 5));
    ASSERT_TRUE(waitForPaint(*panel));
    const auto& searching = panel->sectionLayout();
    ASSERT_TRUE(xdotool(moveTo(*panel, 100, stripMiddle(searching.historyHeading))));
    ASSERT_TRUE(waitUntil([&] { return panel->clearHistoryButton().get_visible(); }, 5));
    EXPECT_TRUE(panel->isHoveringHistoryHeading());
    // Straight from one strip into the other.
    ASSERT_TRUE(xdotool(moveTo(*panel, 100, stripMiddle(searching.savedHeading))));
    ASSERT_TRUE(waitUntil([&] { return panel->isHoveringSavedHeading(); }, 5));
    EXPECT_FALSE(panel->clearHistoryButton().get_visible());
    EXPECT_FALSE(newFolderShows());
}

TEST_F(SidebarPanelInteractionsTest, DownloadsAndUpdateButtonsTakeTheirPlaceInTheToolbar) {
    show();
    EXPECT_FALSE(panel->downloadsButton().get_visible());
    EXPECT_FALSE(panel->updateButton().get_visible());
    panel->setDownloads(true, 0.4);
    ASSERT_TRUE(waitUntil([&] { return panel->downloadsButton().get_child_visible() && panel->downloadsButton().get_width() > 0; }, 5));
    ASSERT_TRUE(waitForPaint(*panel));
    const auto& l = panel->sectionLayout();
    EXPECT_EQ(frameIn(panel->downloadsButton(), *panel), flipped(l.toolbar.downloads, 600));
    EXPECT_DOUBLE_EQ(l.toolbar.downloads.x, l.toolbar.newTab.x + l.toolbar.newTab.width + 6);
    EXPECT_EQ(panel->downloadsButton().image().get_icon_name(), "go-down-symbolic");
    EXPECT_FALSE(screenshotDisplay("sidebar-downloads-ring").empty());

    // Another step of the same download keeps the look; the end of it brings the circled arrow back.
    panel->setDownloads(true, 0.7);
    EXPECT_EQ(panel->downloadsButton().image().get_icon_name(), "go-down-symbolic");
    panel->setDownloads(true, std::nullopt);
    EXPECT_EQ(panel->downloadsButton().image().get_icon_name(), "folder-download-symbolic");

    // An offered update sits right after New Tab and pushes the downloads button along.
    int installs = 0;
    panel->onInstallUpdate = [&] { ++installs; };
    panel->setUpdateOffer(std::string("Install version 2"));
    ASSERT_TRUE(waitUntil([&] { return panel->sectionLayout().toolbar.downloads.x > l.toolbar.update.x; }, 5));
    const auto& after = panel->sectionLayout();
    EXPECT_DOUBLE_EQ(after.toolbar.update.x, after.toolbar.newTab.x + after.toolbar.newTab.width + 6);
    EXPECT_DOUBLE_EQ(after.toolbar.downloads.x, after.toolbar.update.x + after.toolbar.update.width + 6);
    EXPECT_EQ(panel->updateButton().get_tooltip_text(), "Install version 2");
    ASSERT_TRUE(waitForPaint(*panel));
    auto& update = panel->updateButton();
    ASSERT_TRUE(xdotool(moveTo(update, update.get_width() / 2.0, update.get_height() / 2.0) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return installs == 1; }, 5));
}

TEST_F(SidebarPanelInteractionsTest, SavedLinkIconFrameIsTheRowsIconOrElseTheHeading) {
    show();
    const auto docs = panel->savedLinkIconFrame("Docs");
    ASSERT_TRUE(docs);
    // The list's answer, moved from the outline into the panel.
    const Frame row = frameIn(saved->row(1), *panel);
    EXPECT_EQ((Frame{docs->get_x(), docs->get_y(), docs->get_width(), docs->get_height()}), (Frame{row.x, row.y + 7, 16, 16}));
    // A link without a row answers the heading.
    const auto hidden = panel->savedLinkIconFrame("in a closed folder");
    ASSERT_TRUE(hidden);
    const Frame heading = frameIn(panel->savedHeading(), *panel);
    EXPECT_EQ((Frame{hidden->get_x(), hidden->get_y(), hidden->get_width(), hidden->get_height()}), heading);
}

TEST_F(SidebarPanelInteractionsTest, VolumeSliderReplacesTheLabelsAndReportsTheTabsNewVolume) {
    std::vector<std::tuple<std::string, double, bool>> changes;
    panel->onChangeVolume = [&](const std::string& id, double volume, bool tracking) { changes.emplace_back(id, volume, tracking); };
    auto& tab = panel->allTabs[1];
    tab.isPlayingAudio = true;
    tab.volume = 0.5;
    tab.isAdjustingVolume = true;
    panel->applyTabs();
    show();
    auto* cell = panel->tabsList().cellAt(1);
    ASSERT_NE(cell, nullptr);
    auto* control = cell->volumeControl();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(waitUntil([&] { return control->get_width() > 0; }, 5));
    EXPECT_FALSE(cell->nameLabel().get_visible());
    ASSERT_TRUE(cell->layout().volumeControl);
    EXPECT_EQ(frameIn(*control, *cell), flipped(*cell->layout().volumeControl, cell->get_height()));
    // The slider ends 6 points before the audio button, which keeps the width of "100%" meanwhile.
    EXPECT_DOUBLE_EQ(cell->layout().volumeControl->x + cell->layout().volumeControl->width + 6, cell->layout().audio.x);
    EXPECT_EQ(std::string(cell->audioButton().label().get_text()), "50%");
    EXPECT_FALSE(screenshotDisplay("sidebar-volume-slider").empty());

    auto& slider = control->slider();
    ASSERT_TRUE(xdotool(moveTo(slider, slider.get_width() * 0.8, slider.get_height() / 2.0) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }, 5));
    const auto [id, volume, tracking] = changes.back();
    EXPECT_EQ(id, "T1");
    // The slider keeps the click to itself: the row is not selected by it.
    EXPECT_EQ(panel->tabsList().selectedRow(), 0);
    EXPECT_GT(volume, 0.6);
    // The button shows the new volume at once, before the owner presents it.
    EXPECT_EQ(std::string(cell->audioButton().label().get_text()), percentText(std::round(volume * 100) / 100).value());

    // Presenting the same tab again keeps the control; once the tab stops adjusting it goes.
    panel->applyTabs();
    EXPECT_EQ(cell->volumeControl(), control);
    panel->allTabs[1].isAdjustingVolume = false;
    panel->applyTabs();
    EXPECT_EQ(cell->volumeControl(), nullptr);
    EXPECT_TRUE(cell->nameLabel().get_visible());
}

TEST(SidebarPanelSavedSection, HiddenSavedSectionGivesNoIconFrame) {
    ASSERT_TRUE(ensureGtk());
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(280, 600);
    auto* panel = Gtk::make_managed<WorkspaceSidebarView>();
    window->set_child(*panel);
    window->present();
    ASSERT_TRUE(waitForPaint(*panel));
    EXPECT_FALSE(panel->savedLinkIconFrame("anything"));
    window->destroy();
}

}  // namespace
}  // namespace quenmar::test
