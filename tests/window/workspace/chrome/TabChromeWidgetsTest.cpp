// The tab chrome's small controls as real widgets in a window, driven by real pointer input.
#include <gtest/gtest.h>

#include <set>

#include "workspace/chrome/gtk/WorkspaceMenuButton.h"
#include "workspace/chrome/gtk/WorkspaceVolumeControl.h"
#include "ChromeInput.h"
#include "../../support/GtkTestSupport.h"
#include "../../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

class TabChromeWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureWebEnvironment();
        window = std::make_unique<Gtk::Window>();
        box = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
        settings = Gtk::Settings::get_default();
        animations = settings->property_gtk_enable_animations().get_value();
        box->set_margin(20);
        box->set_spacing(20);
        window->set_child(*box);
        window->set_default_size(360, 160);
    }
    void TearDown() override {
        settings->property_gtk_enable_animations().set_value(animations);
        window->destroy();
        window.reset();
    }
    void show() {
        window->present();
        ASSERT_TRUE(waitUntil([&] { return window->get_mapped() && !xidOf(*window).empty(); }, 5));
        ASSERT_TRUE(test::waitForPaint(*window));
    }

    Glib::RefPtr<Gtk::Settings> settings;
    bool animations = true;
    // Made once GTK is up.
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<Gtk::Box> box;
};

TEST_F(TabChromeWidgetsTest, AVolumeDragReportsARunOfChangesAndOneEnd) {
    // The tab row the control sits in: the area that counts as inside for its pointer watch.
    Gtk::Box row;
    row.set_size_request(300, 30);
    WorkspaceVolumeControl control;
    control.set_hexpand(true);
    row.append(control);
    box->append(row);
    control.update(0.2, false, "Radio");
    std::vector<std::pair<double, bool>> changes;
    control.onChange = [&](double value, bool tracking) { changes.emplace_back(value, tracking); };
    int dismissed = 0;
    control.onDismiss = [&] { ++dismissed; };
    show();
    EXPECT_DOUBLE_EQ(control.slider().value(), 0.2);

    // Press on the knob (at 20 %), drag right in steps, release.
    auto& slider = control.slider();
    const double trackWidth = slider.get_width() - 18;
    const double knobX = 9 + trackWidth * 0.2, midY = slider.get_height() / 2.0;
    std::string actions = moveTo(slider, knobX, midY) + " sleep 0.1 mousedown 1 sleep 0.1";
    for (int step = 1; step <= 6; ++step) actions += " " + moveTo(slider, knobX + step * trackWidth * 0.1, midY) + " sleep 0.05";
    actions += " mouseup 1";
    ASSERT_TRUE(xdotool(actions));
    ASSERT_TRUE(waitUntil([&] { return !changes.empty() && !changes.back().second; }, 5));

    ASSERT_GE(changes.size(), 4u);
    for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
        EXPECT_TRUE(changes[i].second) << i;  // every report while the press lasts is tracking
        if (i > 0) {
            EXPECT_GE(changes[i].first, changes[i - 1].first);
        }
    }
    EXPECT_FALSE(changes.back().second);  // one end, at the release
    EXPECT_EQ(std::count_if(changes.begin(), changes.end(), [](const auto& c) { return !c.second; }), 1);
    EXPECT_NEAR(changes.front().first, 0.2, 0.02);  // the press on the knob keeps it in place
    EXPECT_NEAR(changes.back().first, 0.8, 0.03);
    EXPECT_NEAR(slider.value(), changes.back().first, 1e-9);

    // The pointer went away from the row with no button held: after the grace the control asks to go.
    ASSERT_TRUE(xdotool(moveTo(*window, 2, 150)));
    EXPECT_TRUE(waitUntil([&] { return dismissed == 1; }, 5));
    letTimePass(0.6);  // longer than the grace: a second request would have come
    EXPECT_EQ(dismissed, 1);
    box->remove(row);
}

TEST_F(TabChromeWidgetsTest, ArrowKeysStepTheVolumeByTenthsAndClicksLeaveTheFocus) {
    Gtk::Button before("Before");
    box->append(before);
    Gtk::Box row;
    row.set_size_request(300, 30);
    WorkspaceVolumeControl control;
    control.set_hexpand(true);
    row.append(control);
    box->append(row);
    auto& slider = control.slider();
    std::vector<std::pair<double, bool>> changes;
    control.onChange = [&](double value, bool tracking) { changes.emplace_back(value, tracking); };
    show();
    before.grab_focus();
    ASSERT_TRUE(waitUntil([&] { return before.has_focus(); }, 5));

    // Tab moves the keyboard into the slider.
    ASSERT_TRUE(xdotool("key --window " + xidOf(*window) + " Tab"));
    ASSERT_TRUE(waitUntil([&] { return slider.has_focus(); }, 5));
    slider.setValue(0.46);
    ASSERT_TRUE(test::waitForPaint(slider));
    EXPECT_FALSE(screenshotDisplay("volume-slider-focused").empty());

    struct Case {
        double start;
        const char* key;
        double expected;
    };
    const Case cases[] = {
        {0.46, "Right", 0.6}, {0.46, "Up", 0.6}, {0.95, "Right", 1.0}, {1.0, "Up", 1.0},
        {0.5, "Left", 0.4},   {0.5, "Down", 0.4}, {0.04, "Left", 0.0}, {0.0, "Down", 0.0},
        {0.3, "KP_Right", 0.4}, {0.3, "KP_Left", 0.2},
    };
    for (const auto& c : cases) {
        slider.setValue(c.start);
        changes.clear();
        ASSERT_TRUE(xdotool("key --window " + xidOf(*window) + " " + c.key));
        ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }, 5)) << c.key << " from " << c.start;
        EXPECT_DOUBLE_EQ(slider.value(), c.expected) << c.key << " from " << c.start;
        ASSERT_EQ(changes.size(), 1u) << c.key;
        EXPECT_DOUBLE_EQ(changes[0].first, c.expected);
        EXPECT_FALSE(changes[0].second);  // a step is an end, never tracking
    }

    // With a modifier the arrows are not the slider's; a key it does not own goes on.
    slider.setValue(0.5);
    changes.clear();
    ASSERT_TRUE(xdotool("key --window " + xidOf(*window) + " shift+Right ctrl+Left a"));
    letTimePass(0.3);  // the keys have arrived: a change they wrongly made would show
    EXPECT_TRUE(changes.empty());
    EXPECT_DOUBLE_EQ(slider.value(), 0.5);

    // A press on the slider changes the volume but leaves the keyboard where it was.
    before.grab_focus();
    ASSERT_TRUE(waitUntil([&] { return before.has_focus(); }, 5));
    ASSERT_TRUE(xdotool(moveTo(slider, slider.get_width() - 9, slider.get_height() / 2.0) + " click 1"));
    ASSERT_TRUE(waitUntil([&] { return !changes.empty() && !changes.back().second; }, 5));
    EXPECT_NEAR(slider.value(), 1.0, 0.02);
    EXPECT_TRUE(before.has_focus());
    EXPECT_FALSE(slider.has_focus());
    box->remove(row);
    box->remove(before);
}

TEST_F(TabChromeWidgetsTest, LoadingDotsHopWithAnimationsOnAndStandStillWithThemOff) {
    WorkspaceMenuButton button;
    button.set_halign(Gtk::Align::START);
    box->append(button);
    settings->property_gtk_enable_animations().set_value(true);
    show();
    auto sampleLifts = [&](double seconds) {
        std::set<double> lifts;
        auto watch = Glib::signal_timeout().connect([&] {
            for (double lift : button.dotLifts()) lifts.insert(lift);
            return true;
        }, 15);
        letTimePass(seconds, seconds);  // the animation's own time, sampled as it runs
        watch.disconnect();
        return lifts;
    };
    EXPECT_EQ(sampleLifts(0.3), (std::set<double>{0}));  // not loading: still

    button.setLoading(true);
    EXPECT_EQ(button.get_tooltip_text(), "Workspace menu — Loading webpage");
    auto lifts = sampleLifts(1.2);
    EXPECT_GT(lifts.size(), 5u);
    EXPECT_GT(*lifts.rbegin(), 1.5);
    const auto moving = screenshotDisplay("menu-button-dancing");
    EXPECT_FALSE(moving.empty());

    // The desktop turns animations off while the page loads: the dots stop at once, the tooltip stays.
    settings->property_gtk_enable_animations().set_value(false);
    EXPECT_FALSE(button.isDancing());
    EXPECT_EQ(sampleLifts(1.0), (std::set<double>{0}));
    EXPECT_EQ(button.get_tooltip_text(), "Workspace menu — Loading webpage");

    // And on again: the dance resumes without another loading change.
    settings->property_gtk_enable_animations().set_value(true);
    EXPECT_TRUE(button.isDancing());
    EXPECT_GT(sampleLifts(1.0).size(), 5u);

    button.setLoading(false);
    EXPECT_FALSE(button.isDancing());
    EXPECT_EQ(button.get_tooltip_text(), "Workspace menu");
    box->remove(button);
}

}  // namespace
}  // namespace quenmar::test
