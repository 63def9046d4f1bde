// What the top strip's tabs offer assistive technology and the keyboard: each item is a tab named by
// its title with its selected state, its commands are actions only while they can be carried out, and
// the real keyboard reaches, selects and opens the menu of a tab.
#include <gtest/gtest.h>

#include <set>

#include "workspace/toptabs/gtk/WorkspaceTopTabsView.h"
#include "../chrome/ChromeInput.h"
#include "../../support/GtkTestSupport.h"

namespace quenmar::test {
namespace {

// Empty when the accessible property or state has the value; GTK's own description of the difference
// otherwise.
std::string mismatch(char* difference) {
    // A null pointer means the check matched and becomes an empty string. Other text is copied
    // first, because the caller owns it and it is freed on the next line; g_free accepts null.
    std::string text = difference ? difference : "";
    g_free(difference);
    return text;
}

// Holds a strip of three tabs, T0 to T2, and plays the part of its owner: tests edit tabs or
// selectedID and call present(), and what the strip reports back lands in calls as text such as
// "close T1".
class TopTabItemAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensureGtk());
        window = std::make_unique<Gtk::Window>();
        window->set_decorated(false);
        window->set_default_size(900, 100);
        // The window owns the strip once it is its child, so this plain pointer is good only until
        // TearDown.
        strip = Gtk::make_managed<WorkspaceTopTabsView>();
        window->set_child(*strip);
        const auto record = [this](const char* what) {
            return [this, what](const std::string& id) { calls.push_back(std::string(what) + " " + id); };
        };
        // Unlike the plain recorders, this one stores the selection and presents it back. The
        // keyboard test relies on that: a second activation of the same tab is then reported as a
        // reselect.
        strip->onSelect = [this](const std::string& id) {
            calls.push_back("select " + id);
            selectedID = id;
            present();
        };
        strip->onReselect = record("reselect");
        strip->onClose = record("close");
        strip->onTogglePin = record("pin");
        strip->onToggleCamera = record("camera");
        strip->onToggleMicrophone = record("microphone");
        strip->onShowVolume = record("volume");
        strip->onTogglePictureInPicture = record("pip");
        strip->onMenuForTab = [](const std::string&) {
            auto menu = Gio::Menu::create();
            menu->append("Duplicate Tab", "win.none");
            return Glib::RefPtr<Gio::MenuModel>(menu);
        };
        for (int i = 0; i < 3; ++i) {
            WorkspaceTabSummary tab;
            tab.id = "T" + std::to_string(i);
            tab.title = "Tab number " + std::to_string(i);
            tabs.push_back(tab);
        }
        // Presented here already, so that item() finds the tabs in tests that never show the
        // window.
        present();
    }
    void TearDown() override {
        window->destroy();
        window.reset();
    }
    void present() { strip->updateTopTabs(tabs, selectedID); }
    void show() {
        // The pointer goes away first, so that no item starts out hovered.
        ASSERT_TRUE(movePointerOffTheWindows());
        window->present();
        ASSERT_TRUE(waitUntil([&] { return item("T2").get_mapped() && item("T2").get_width() > 0; }, 5));
        ASSERT_TRUE(waitForPaint(*strip));
    }
    // The id must be that of a presented tab, as the result is dereferenced unchecked. Looking it
    // up on each call avoids holding an item across present().
    TopTabItem& item(const std::string& id) { return *strip->itemFor(id); }
    bool selectedState(const std::string& id, bool selected) {
        return mismatch(gtk_test_accessible_check_state(GTK_ACCESSIBLE(item(id).gobj()), GTK_ACCESSIBLE_STATE_SELECTED, gboolean(selected))).empty();
    }

    WorkspaceTopTabsView* strip = nullptr;
    std::unique_ptr<Gtk::Window> window;
    std::vector<WorkspaceTabSummary> tabs;
    std::string selectedID = "T0";
    std::vector<std::string> calls;
};

TEST_F(TopTabItemAccessTest, EachItemIsATabNamedByItsTitleWithItsSelectedState) {
    tabs[1].isPinned = true;
    tabs[1].isPrivate = true;
    present();
    for (const char* id : {"T0", "T1", "T2"}) {
        auto* accessible = GTK_ACCESSIBLE(item(id).gobj());
        EXPECT_EQ(gtk_accessible_get_accessible_role(accessible), GTK_ACCESSIBLE_ROLE_TAB) << id;
        EXPECT_EQ(mismatch(gtk_test_accessible_check_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                              item(id).summary().title.c_str())), "") << id;
        EXPECT_EQ(mismatch(gtk_test_accessible_check_property(accessible, GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE)), "") << id;
    }
    // Both flags are joined in one description, pinned before private. T0 has neither, so its
    // description is checked to be empty below.
    EXPECT_EQ(mismatch(gtk_test_accessible_check_property(GTK_ACCESSIBLE(item("T1").gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                                          "Pinned, Private tab")), "");
    EXPECT_EQ(mismatch(gtk_test_accessible_check_property(GTK_ACCESSIBLE(item("T0").gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "")), "");
    EXPECT_TRUE(selectedState("T0", true));
    EXPECT_TRUE(selectedState("T1", false));

    // A new title and a new selection reach the accessible item.
    tabs[2].title = "Renamed";
    selectedID = "T2";
    present();
    EXPECT_TRUE(selectedState("T0", false));
    EXPECT_TRUE(selectedState("T2", true));
    EXPECT_EQ(mismatch(gtk_test_accessible_check_property(GTK_ACCESSIBLE(item("T2").gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Renamed")), "");
    // The close button carries the tab's name too.
    EXPECT_EQ(mismatch(gtk_test_accessible_check_property(GTK_ACCESSIBLE(item("T2").closeButton().gobj()),
                                                          GTK_ACCESSIBLE_PROPERTY_LABEL, "Close Renamed")), "");
}

// Assistive technology lists the enabled actions only: what a tab cannot do now does nothing.
TEST_F(TopTabItemAccessTest, ActionsActOnlyWhileTheTabOffersThem) {
    // The function edits a copy of T1's summary, withClose decides whether the strip has a close
    // handler, and calls is the exact set of reports expected, in no particular order.
    struct Case {
        const char* name;
        std::function<void(WorkspaceTabSummary&)> tab;
        bool withClose;
        std::set<std::string> calls;
    };
    const Case cases[] = {
        {"plain", [](auto&) {}, true, {"select T1", "close T1", "pin T1"}},
        {"no close handler", [](auto&) {}, false, {"select T1", "pin T1"}},
        {"camera and microphone on", [](auto& t) {
             // A paused microphone still offers its action, just as a camera that is on does.
             t.cameraCapture = WorkspaceCaptureState::on;
             t.microphoneCapture = WorkspaceCaptureState::paused;
         }, true, {"select T1", "close T1", "pin T1", "camera T1", "microphone T1"}},
        {"sound and picture in picture", [](auto& t) {
             // Playing sound brings the volume action; in the next case being muted is enough for
             // it without sound playing.
             t.isPlayingAudio = true;
             t.canEnterPictureInPicture = true;
         }, true, {"select T1", "close T1", "pin T1", "volume T1", "pip T1"}},
        {"muted", [](auto& t) { t.isMuted = true; }, true, {"select T1", "close T1", "pin T1", "volume T1"}},
    };
    // Only records here. The fixture's handler would call present() in the middle of a case and
    // put the plain tabs[1] back over the edited copy.
    strip->onSelect = [this](const std::string& id) { calls.push_back("select " + id); };
    const auto onClose = strip->onClose;
    for (const auto& c : cases) {
        strip->onClose = c.withClose ? onClose : nullptr;
        // A copy, so that one case's flags do not carry over into the next.
        auto tab = tabs[1];
        c.tab(tab);
        item("T1").update(tab, false, false);
        calls.clear();
        // All seven actions are tried in every case, and one that is not offered must leave no
        // record: the plain tab gets seven tries and three calls.
        for (const char* action : {"select", "close", "toggle-pin", "camera", "microphone", "volume", "picture-in-picture"})
            item("T1").activate_action(std::string("toptab.") + action);
        EXPECT_EQ(std::set<std::string>(calls.begin(), calls.end()), c.calls) << c.name;
    }
}

TEST_F(TopTabItemAccessTest, TheKeyboardReachesSelectsAndOpensTheMenuOfATab) {
    show();
    // A click selects without taking the focus from where the user types.
    ASSERT_TRUE(clickWidget(item("T2")));
    ASSERT_TRUE(waitUntil([&] { return selectedID == "T2"; }, 5));
    EXPECT_FALSE(item("T2").has_focus());

    // Focus is put on T0 while T2 stays selected, so Tab reaches T1 as an unselected tab and
    // Return has something to select.
    item("T0").grab_focus();
    ASSERT_TRUE(item("T0").has_focus());
    ASSERT_TRUE(pressKeys(*window, "Tab"));
    ASSERT_TRUE(waitUntil([&] { return item("T1").has_focus(); }, 5));
    ASSERT_TRUE(waitForPaint(item("T1")));
    screenshotDisplay("top-tabs-keyboard-focus");
    // Drops the click's "select T2", so that the count of two below covers just the two key
    // presses.
    calls.clear();
    ASSERT_TRUE(pressKeys(*window, "Return"));
    // Space must wait until T1 is the selected tab, or it could not count as a reselect.
    ASSERT_TRUE(waitUntil([&] { return selectedID == "T1"; }, 5));
    ASSERT_TRUE(pressKeys(*window, "space"));
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }, 5));
    EXPECT_EQ(calls, (std::vector<std::string>{"select T1", "reselect T1"}));

    for (const char* keys : {"shift+F10", "Menu"}) {
        ASSERT_TRUE(pressKeys(*window, keys));
        // There may be no menu object before the first opening, hence the null check ahead of
        // get_mapped().
        ASSERT_TRUE(waitUntil([&] { return item("T1").contextMenu() && item("T1").contextMenu()->get_mapped(); }, 5)) << keys;
        EXPECT_NE(drawnLabel(*item("T1").contextMenu(), "Duplicate Tab"), nullptr) << keys;
        item("T1").contextMenu()->popdown();
        ASSERT_TRUE(waitUntil([&] { return !item("T1").contextMenu() || !item("T1").contextMenu()->get_mapped(); }, 5));
        // Focus returns to T1 so that the second key starts from the same place as the first.
        item("T1").grab_focus();
    }
}

}  // namespace
}  // namespace quenmar::test
