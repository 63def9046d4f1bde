// Every context menu under the real pointer: once an item of it has been chosen, the very next click on the
// window reaches what lies under the pointer, whether it opens the menu again or presses a plain button. A
// closed menu left in place could take that click for itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/BrowserSettings.h"
#include "open/gtk/HistoryTableView.h"
#include "open/gtk/QuickOpenCell.h"
#include "open/gtk/QuickOpenPanel.h"
#include "open/gtk/QuickOpenResultsList.h"
#include "open/gtk/SavedLinksList.h"
#include "open/gtk/SavedLinksOutline.h"
#include "support/MemorySettingsStorage.h"
#include "support/TempDir.h"
#include "web/BrowserDownloads.h"
#include "web/gtk/DownloadsViewController.h"
#include "workspace/gtk/PlainWorkspaceLayout.h"
#include "workspace/gtk/WorkspaceMenu.h"
#include "workspace/sidebar/gtk/SidebarTabCell.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "workspace/sidebar/gtk/WorkspaceSidebarView.h"
#include "workspace/toptabs/gtk/WorkspaceTopTabsView.h"
#include "chrome/ChromeInput.h"
#include "../support/GtkTestSupport.h"

namespace quenmar::test {
namespace {

// Tab actions that answer only what a menu test asks: the menu of a tab.
class MenuOnlyActions : public WorkspaceViewLayoutActions {
public:
    // The supplier runs again at each menuForTab call, so each opening gets a newly built model.
    // The tab id is ignored: every tab answers with the same kind of menu.
    explicit MenuOnlyActions(std::function<Glib::RefPtr<Gio::MenuModel>()> menu) : menu_(std::move(menu)) {}
    void selectTab(const std::string&) override {}
    void reselectTab(const std::string&) override {}
    void closeTab(const std::string&) override {}
    void newTab() override {}
    void reorderTab(const std::string&, long) override {}
    void reorderSidebarTab(const std::string&, std::size_t) override {}
    void moveTabToNewWindow(const std::string&) override {}
    void duplicateTab(const std::string&) override {}
    void tabsVisibilityChanged(bool) override {}
    void showExtensions() override {}
    Glib::RefPtr<Gio::MenuModel> menuForTab(const std::string&) override { return menu_(); }

private:
    std::function<Glib::RefPtr<Gio::MenuModel>()> menu_;
};

// A download with nothing behind it. Cancelling does nothing, so progress comes only from what the
// case feeds to BrowserDownloads by hand.
class RunningDownload : public DownloadHandle {
public:
    void cancel() override {}
};

// Builds tabs T0 and T1, titled "Tab T0" and "Tab T1", with T0 selected. The cases aim at the
// second one, so the menu is asked for on a tab that is not the selected one.
WorkspacePresentation twoTabs() {
    WorkspacePresentation presentation;
    for (const char* id : {"T0", "T1"}) {
        WorkspaceTabSummary tab;
        tab.id = id;
        tab.title = std::string("Tab ") + id;
        tab.url = Url::parse(std::string("https://example.com/") + id);
        presentation.tabs.push_back(tab);
    }
    presentation.selectedID = "T0";
    return presentation;
}

// A window with the widget under test above a plain button that counts its clicks. Menus of the test's own
// offer one item, "Choose", which counts too.
class Stage {
public:
    Stage() : actions_(Gio::SimpleActionGroup::create()) {
        // The group goes in under the prefix "probe" and this action is "choose", so the menu
        // item's "probe.choose" resolves here from any widget inside the window, popovers
        // included. Renaming either part leaves the item without an action.
        actions_->add_action("choose", [this] { ++chosen; });
        window.insert_action_group("probe", actions_);
        window.set_decorated(false);
        window.set_default_size(700, 560);
        // The slot takes the spare height, which keeps the probe at the bottom edge at its own
        // height of 40.
        slot.set_vexpand(true);
        box_.append(slot);
        probe.set_name("menu-test-probe");
        probe.set_size_request(160, 40);
        // Without this the vertical box would stretch the button across the full 700 pixels of the
        // window.
        probe.set_halign(Gtk::Align::START);
        probe.signal_clicked().connect([this] { ++probeClicks; });
        box_.append(probe);
        window.set_child(box_);
    }
    ~Stage() {
        // The window is closed and the main loop drained while the members still exist, so that
        // work left over from closing runs before the slot, the probe and the action group go.
        window.destroy();
        settleMainLoop();
    }
    // Static so that callbacks can build it without holding the stage. The model names its action
    // only by text; the count lands on whichever stage's window the menu is shown in.
    static Glib::RefPtr<Gio::MenuModel> menu() {
        auto menu = Gio::Menu::create();
        menu->append("Choose", "probe.choose");
        return menu;
    }
    ::testing::AssertionResult show() {
        // A window mapped under the pointer gets no crossing for it: start with the pointer elsewhere.
        if (!xdotool("mousemove 1270 1010")) return ::testing::AssertionFailure() << "xdotool failed";
        window.present();
        // Mapped alone is not enough: the X window id is needed for the focus command below, and a
        // painted window has its widgets placed, so that click positions can be worked out.
        if (!waitUntil([&] { return window.get_mapped() && !xidOf(window).empty(); }, 10) || !waitForPaint(window))
            return ::testing::AssertionFailure() << "the window did not show";
        // As under a window manager, the window has the focus before the first click.
        if (!xdotool("windowfocus --sync " + xidOf(window)) || !waitUntil([&] { return window.is_active(); }, 10))
            return ::testing::AssertionFailure() << "the window did not take the focus";
        return ::testing::AssertionSuccess();
    }

    // Declared first and so destroyed last, after the child widgets held here by value.
    Gtk::Window window;
    Gtk::Box slot{Gtk::Orientation::VERTICAL};
    Gtk::Button probe{"Probe"};
    int probeClicks = 0;
    int chosen = 0;

private:
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    Gtk::Box box_{Gtk::Orientation::VERTICAL};
};

// What a case set up: how its menu opens with the real pointer, where it shows, the item to choose and how
// to tell it was taken.
struct Subject {
    // Tells only whether the request was sent, not whether a menu came up; that is polled through
    // `shown`. It is called a second time when `opensOnClick` holds, so it must look up rows
    // afresh if choosing changes them.
    std::function<bool()> open;
    // Gives null while no menu is on screen. It is polled both ways: for a menu to appear after
    // opening and for it to be gone after choosing.
    std::function<Gtk::PopoverMenu*()> shown;
    std::string item = "Choose";
    // `times` is the total since the case began, not since the last opening: 1 after the first
    // choice, 2 after the second.
    std::function<bool(int times)> taken;
    // The void pointer still destroys the original type. It stays empty in cases whose widgets are
    // managed, since the window then owns them.
    std::shared_ptr<void> keep;  // what the case made, until the case ends
    bool opensOnClick = true;  // else `open` asks without the pointer
};

std::vector<Gtk::Widget*> widgetsNamed(Gtk::Widget& root, const std::string& name) {
    // Depth first with the root included, so matches come in the order of the widget tree and an
    // index such as rows[1] means the second row.
    std::vector<Gtk::Widget*> found;
    if (root.get_name().raw() == name) found.push_back(&root);
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        for (auto* widget : widgetsNamed(*child, name)) found.push_back(widget);
    return found;
}

// A real click at a point of the widget.
bool clickAt(Gtk::Widget& widget, double x, double y, int button) {
    // Painting comes first because the position is computed from the widget's current place, which
    // may still change until layout is done.
    if (!waitForPaint(widget)) return false;
    const auto aim = moveTo(widget, x, y);
    // Moving, pausing and clicking run as one xdotool command; the pause gives the window time to
    // handle the pointer's arrival before the button goes down.
    return !aim.empty() && xdotool(aim + " sleep 0.2 click " + std::to_string(button));
}
// The size is read before clickAt waits for painting, so the widget must already be laid out when
// this is called.
bool clickMiddle(Gtk::Widget& widget, int button) { return clickAt(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, button); }

// `build` runs before the window is shown. It puts the widget into the stage's slot and returns
// the steps; it must not click by itself.
struct MenuCase {
    const char* name;
    std::function<Subject(Stage&)> build;
};

Subject historyRows(Stage& stage) {
    auto table = std::make_shared<HistoryTableView>();
    // The row index is ignored, so the menu is the same wherever in the list the click lands.
    table->menuForRow = [](long) { return Stage::menu(); };
    table->widget().set_vexpand(true);
    stage.slot.append(table->widget());
    return {[table] { return clickMiddle(table->list(), 3); }, [table] { return mappedMenuUnder(table->widget()); }, "Choose",
            [&stage](int times) { return stage.chosen == times; }, table};
}

// Each choice takes the first row out of the list.
Subject downloadRows(Stage& stage) {
    struct Made {
        TempDir dir;
        std::unique_ptr<BrowserDownloads> downloads;
        std::vector<std::shared_ptr<RunningDownload>> running;
        DownloadsViewController* list = nullptr;
    };
    auto made = std::make_shared<Made>();
    // The callback is stored inside an object that `made` owns. Capturing the shared pointer
    // itself would form a cycle and nothing would be freed, hence the raw pointer.
    made->downloads = std::make_unique<BrowserDownloads>(FileOperations::system(), [made = made.get()] { return made->dir.path(); });
    for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
        auto download = std::make_shared<RunningDownload>();
        made->downloads->track(download, "https://example.com/" + std::string(name));
        (void)made->downloads->decideDestination(download.get(), name);
        // At 1,200,000 against 5,000,000 each download stands at 24 percent, so none of them
        // counts as finished.
        made->downloads->updateProgress(download.get(), 1'200'000, 5'000'000);
        made->running.push_back(download);
    }
    // The slot owns this widget, while the widget refers to the downloads in `made`. `made` must
    // therefore outlive the window, which the order of declarations in nextClicksAreHeard ensures.
    made->list = Gtk::make_managed<DownloadsViewController>(*made->downloads);
    made->list->set_vexpand(true);
    stage.slot.append(*made->list);
    return {[made] {
                // Fetched anew at each opening, because the first choice removed the row used
                // before. With three downloads, the list must hold 3 - 1 = 2 after the first
                // choice and 3 - 2 = 1 after the second.
                auto rows = made->list->rows();
                return !rows.empty() && clickMiddle(rows[0]->status(), 3);
            },
            [made] { return mappedMenuUnder(*made->list); }, "Remove from List",
            [made](int times) { return made->list->snapshots().size() == std::size_t(3 - times); }, made};
}

Subject savedLinkRows(Stage& stage) {
    struct Made {
        SavedLinksOutline list;
        std::vector<std::string> copied;
    };
    auto made = std::make_shared<Made>();
    // The raw pointer avoids a cycle, as the list that stores this callback belongs to `made`.
    // Copied addresses are collected instead of checked, since only their number matters.
    made->list.onCopyURL = [made = made.get()](const Url& url) { made->copied.push_back(url.str()); };
    made->list.setLinks({SavedLink{"AAAAAAAA-0000-4000-8000-000000000000", "Alpha", Url::parse("https://alpha.example/"), std::nullopt},
                         SavedLink{"BBBBBBBB-0000-4000-8000-000000000000", "Beta", Url::parse("https://beta.example/"), std::nullopt}});
    stage.slot.append(made->list.outlineView());
    // Relies on the list box being the outline's first child. Any other widget there makes the
    // cast throw std::bad_cast while the case is being built.
    auto& rows = dynamic_cast<Gtk::ListBox&>(*made->list.outlineView().get_first_child());
    // Only the reference to the rows is captured here; `keep` is what holds the outline, and with
    // it the rows, alive.
    return {[&rows] { return rows.get_row_at_index(1) && clickMiddle(*rows.get_row_at_index(1), 3); },
            [made] { return mappedMenuUnder(made->list.outlineView()); }, "Copy URL", [made](int times) { return made->copied.size() == std::size_t(times); },
            made};
}

Subject plainTabRows(Stage& stage) {
    struct Made {
        PlainWorkspaceLayout layout;
        MenuOnlyActions actions{[] { return Stage::menu(); }};
    };
    auto made = std::make_shared<Made>();
    // The layout receives a plain pointer, so the actions live beside it in the same struct and
    // stay valid as long as `made` is held.
    made->layout.setActions(&made->actions);
    made->layout.apply(twoTabs());
    made->layout.view().set_vexpand(true);
    stage.slot.append(made->layout.view());
    return {[made] {
                // Exactly two rows are required, one for each tab. Any other number makes the
                // opening fail instead of clicking on the wrong row.
                auto rows = widgetsNamed(made->layout.view(), "workspace-tab-row");
                return rows.size() == 2 && clickMiddle(*rows[1], 3);
            },
            [made] { return mappedMenuUnder(made->layout.view()); }, "Choose", [&stage](int times) { return stage.chosen == times; }, made};
}

// The sidebar layout's tab menu has no pointer gesture of its own: it opens on request at the tab's icon.
Subject sidebarLayoutTabMenu(Stage& stage) {
    struct Made {
        SidebarWorkspaceLayout layout;
        MenuOnlyActions actions{[] { return Stage::menu(); }};
    };
    auto made = std::make_shared<Made>();
    made->layout.setActions(&made->actions);
    made->layout.setTabsVisible(true);
    made->layout.apply(twoTabs());
    made->layout.view().set_vexpand(true);
    stage.slot.append(made->layout.view());
    // The request is repeated until the layout accepts it, as the row may not be placed yet. The
    // final `false` skips the reopening click, so this case chooses once and then tests only the
    // probe button.
    return {[made] { return waitUntil([&] { return made->layout.showTabMenu("T1"); }); },
            [made] { return mappedMenuUnder(made->layout.panel()); }, "Choose", [&stage](int times) { return stage.chosen == times; }, made, false};
}

WorkspaceSidebarView& sidebarPanel(Stage& stage) {
    // Managed, so the slot owns the panel once it is appended. The reference returned is valid
    // only while the stage's window exists.
    auto* panel = Gtk::make_managed<WorkspaceSidebarView>(std::make_unique<EmptySavedLinksList>());
    panel->allTabs = twoTabs().tabs;
    panel->selectedTabID = "T0";
    // The two apply calls take no arguments and work from the panel's own fields, so the tabs and
    // the selection must be set before them.
    panel->applyPins();
    panel->applyTabs();
    // A fixed width and start alignment keep the panel at 280 pixels instead of the whole 700 of
    // the window.
    panel->set_size_request(280, -1);
    panel->set_halign(Gtk::Align::START);
    panel->set_vexpand(true);
    stage.slot.append(*panel);
    return *panel;
}

Subject sidebarTabRows(Stage& stage) {
    auto& panel = sidebarPanel(stage);
    // Shared because two callbacks need it: the panel's raises it and `taken` reads it.
    auto duplicated = std::make_shared<int>(0);
    // Counting without adding a tab leaves the list as it was, so cellAt(1) is the same tab at the
    // second opening.
    panel.onDuplicateTab = [duplicated](const std::string&) { ++*duplicated; };
    return {[&panel] { return waitUntil([&] { return panel.tabsList().cellAt(1) != nullptr; }) && clickAt(*panel.tabsList().cellAt(1), 60, 20, 3); },
            [&panel] { return mappedMenuUnder(panel); }, "Duplicate Tab", [duplicated](int times) { return *duplicated == times; }, duplicated};
}

// A row without a menu of its own leaves the right-click to the panel.
Subject sidebarPanelMenu(Stage& stage) {
    auto& panel = sidebarPanel(stage);
    // The click is the same as in sidebarTabRows. What differs is the callback set on the panel,
    // and with it which menu answers, so `shown` looks at panelMenu() and not for a menu under the
    // row. That menu can exist while closed, hence the check that it is mapped.
    panel.onMenuForEmptySpace = [] { return Stage::menu(); };
    return {[&panel] { return waitUntil([&] { return panel.tabsList().cellAt(1) != nullptr; }) && clickAt(*panel.tabsList().cellAt(1), 60, 20, 3); },
            [&panel] { return panel.panelMenu() && panel.panelMenu()->get_mapped() ? panel.panelMenu() : nullptr; }, "Choose",
            [&stage](int times) { return stage.chosen == times; }, {}};
}

WorkspaceTopTabsView& topTabs(Stage& stage) {
    auto* strip = Gtk::make_managed<WorkspaceTopTabsView>();
    const auto tabs = twoTabs();
    strip->updateTopTabs(tabs.tabs, tabs.selectedID);
    stage.slot.append(*strip);
    return *strip;
}

Subject topTabItems(Stage& stage) {
    auto& strip = topTabs(stage);
    strip.onMenuForTab = [](const std::string&) { return Stage::menu(); };
    // An item can exist before it has been given a size, so its width is awaited too. `shown` uses
    // itemFor("T1") without a null check and may run only after this step has succeeded.
    return {[&strip] {
                return waitUntil([&] { return strip.itemFor("T1") && strip.itemFor("T1")->get_width() > 0; }) &&
                       clickAt(*strip.itemFor("T1"), 60, 20, 3);
            },
            [&strip] { return mappedMenuUnder(*strip.itemFor("T1")); }, "Choose", [&stage](int times) { return stage.chosen == times; }, {}};
}

Subject topTabsEmptySpace(Stage& stage) {
    auto& strip = topTabs(stage);
    strip.onMenuForEmptySpace = [] { return Stage::menu(); };
    return {[&strip] {
                // The first point across the middle that is the strip's own (before the back button).
                std::optional<double> empty;
                // The strip is sampled every 4 pixels at half its height. pick() returns the
                // deepest widget at a point, so getting the strip itself means no child covers it.
                // If children cover x = 4 and x = 8 but not 12, then 12 is taken. The wait's
                // result can be dropped: `empty` stays unset on a timeout and the opening below
                // then fails.
                waitUntil([&] {
                    if (strip.get_width() <= 0 || !waitForPaint(strip)) return false;
                    for (double x = 4; x < strip.get_width() && !empty; x += 4)
                        if (strip.pick(x, strip.get_height() / 2.0, Gtk::PickFlags::DEFAULT) == &strip) empty = x;
                    return empty.has_value();
                });
                return empty && clickAt(strip, *empty, strip.get_height() / 2.0, 3);
            },
            [&strip] { return strip.emptySpaceMenu() && strip.emptySpaceMenu()->get_mapped() ? strip.emptySpaceMenu() : nullptr; }, "Choose",
            [&stage](int times) { return stage.chosen == times; }, {}};
}

Subject workspaceMenu(Stage& stage) {
    auto chrome = std::make_shared<WorkspaceWindowChrome>();
    // The chrome stores this callback in itself, so it captures a raw pointer; a shared one would
    // keep the chrome alive for good.
    chrome->onMenu = [chrome = chrome.get()] { chrome->showMenu(Stage::menu()); };
    chrome->view().set_halign(Gtk::Align::END);
    chrome->view().set_valign(Gtk::Align::START);
    stage.slot.append(chrome->view());
    // The one case here opened with the primary button: the menu belongs to a button, not to a
    // right click.
    return {[chrome] { return clickMiddle(chrome->menuButton(), 1); },
            [chrome] { return chrome->menu() && chrome->menu()->get_mapped() ? chrome->menu() : nullptr; }, "Choose",
            [&stage](int times) { return stage.chosen == times; }, chrome};
}

// The panel lies over the test's slot, above the probe button.
Subject quickOpenRows(Stage& stage) {
    struct Made {
        QuickOpenPanel panel;
        Gtk::Overlay overlay;
        Gtk::Label content;
        int chosen = 0;
    };
    auto made = std::make_shared<Made>();
    // Counts the choice and opens nothing. The raw pointer avoids a cycle through the panel that
    // `made` owns.
    made->panel.onChoose = [made = made.get()](const QMItemRef&) {
        ++made->chosen;
        return true;
    };
    made->overlay.set_child(made->content);
    made->overlay.set_vexpand(true);
    made->panel.attach(made->overlay);
    stage.slot.append(made->overlay);
    return {[made] {
                // Shown again at each opening, so the step does not depend on whether the last
                // choice closed the panel.
                made->panel.show(std::string("example.com"));
                QuickOpenResultsList* list = nullptr;
                if (!waitUntil([&] {
                        auto found = widgetsNamed(made->overlay, "quick-open-list");
                        // The list is looked up at every poll, since it may not exist yet or may
                        // have no rows. A missing list or one of another type counts as not ready,
                        // and the click waits for a first cell that is on screen.
                        list = found.empty() ? nullptr : dynamic_cast<QuickOpenResultsList*>(found.front());
                        return list && list->rowCount() > 0 && list->cellShowing(0) && list->cellShowing(0)->get_mapped();
                    }))
                    return false;
                return clickMiddle(*list->cellShowing(0), 3);
            },
            [made] { return mappedMenuUnder(made->overlay); }, "Open", [made](int times) { return made->chosen == times; }, made};
}

// The menu on screen within the wait; null when none showed.
Gtk::PopoverMenu* shownMenu(const Subject& subject, double seconds) {
    Gtk::PopoverMenu* menu = nullptr;
    // The predicate stores the menu as it polls, so a timeout leaves null for the caller to check.
    // The screenshot is taken only then.
    if (!waitUntil([&] { return (menu = subject.shown()) != nullptr; }, seconds)) screenshotDisplay("menu-next-click-no-menu");
    return menu;
}

// Chooses the item with the pointer and waits for the menu to close.
::testing::AssertionResult choose(const Subject& subject, Gtk::PopoverMenu& menu, int times) {
    if (auto clicked = clickMenuItem(menu, subject.item, [&] { return subject.taken(times); }); !clicked) return clicked;
    // Waiting until the menu is off the screen matters for what follows: a click lost afterwards
    // cannot be put down to a menu that was still open.
    if (!waitUntil([&] { return subject.shown() == nullptr; })) return ::testing::AssertionFailure() << "the menu stayed open";
    return ::testing::AssertionSuccess();
}

// Chooses from the menu, then clicks once where the menu opened: the menu shows again. Chooses from it
// again, then clicks the probe button once: the button hears it. One click only, each time: a second one
// would be heard whether or not the first was lost.
::testing::AssertionResult nextClicksAreHeard(const MenuCase& c) {
    Subject subject;  // outlives the window that shows what it made
    Stage stage;
    // Built before the window is shown, so the widget is part of its first layout and paint.
    subject = c.build(stage);
    if (auto shown = stage.show(); !shown) return shown;
    if (!subject.open()) return ::testing::AssertionFailure() << "the menu could not be asked for";
    auto* menu = shownMenu(subject, kWaitSeconds);
    if (!menu) return ::testing::AssertionFailure() << "no menu showed";
    if (auto chosen = choose(subject, *menu, 1); !chosen) return chosen;
    if (subject.opensOnClick) {
        if (!subject.open()) return ::testing::AssertionFailure() << "the menu could not be asked for again";
        // The click has already been sent, once. If no menu comes within 5 seconds it is reported
        // as lost and is not sent again.
        menu = shownMenu(subject, 5);
        if (!menu) return ::testing::AssertionFailure() << "the first click after choosing from the menu was lost";
        if (auto chosen = choose(subject, *menu, 2); !chosen) return chosen << " (the second time)";
    }
    if (!clickMiddle(stage.probe, 1)) return ::testing::AssertionFailure() << "xdotool failed";
    // The outcome is kept and not returned at once, so that the pointer leaves the windows on
    // failure as well as on success.
    const bool heard = waitUntil([&] { return stage.probeClicks == 1; }, 5);
    if (!movePointerOffTheWindows()) return ::testing::AssertionFailure() << "xdotool failed";
    if (!heard) return ::testing::AssertionFailure() << "the first click on a button after choosing from the menu was lost";
    return ::testing::AssertionSuccess();
}

TEST(MenuNextClick, TheFirstClickAfterAChosenMenuItemReachesTheWindow) {
    ASSERT_TRUE(ensureGtk());
    // Settings held in memory are put in place before the first widget is built, so the cases
    // neither read nor change stored ones.
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<MemorySettingsStorage>()));
    const MenuCase cases[] = {
        {"History rows", historyRows},
        {"downloads rows", downloadRows},
        {"saved-link rows", savedLinkRows},
        {"plain tab rows", plainTabRows},
        {"sidebar layout's tab menu", sidebarLayoutTabMenu},
        {"sidebar tab rows", sidebarTabRows},
        {"sidebar panel", sidebarPanelMenu},
        {"top tabs", topTabItems},
        {"top strip's empty space", topTabsEmptySpace},
        {"workspace menu button", workspaceMenu},
        {"quick-open rows", quickOpenRows},
    };
    // Each case gets a window of its own, and an expectation instead of an assertion lets the
    // remaining menus run after one fails. The name tells which menu it was.
    for (const auto& c : cases) EXPECT_TRUE(nextClicksAreHeard(c)) << c.name;
    // The shared settings outlive the test body, so they are cleared for whatever runs next in the
    // same process.
    BrowserSettings::setShared(nullptr);
}

}  // namespace
}  // namespace quenmar::test
