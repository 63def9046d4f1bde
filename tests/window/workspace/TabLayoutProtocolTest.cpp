// A second arrangement, written only against the layout protocol, shows a real window's tabs: chosen
// by the tab-layout setting, driven by presentations with per-row changes, reporting clicks back.
#include <gtest/gtest.h>

#include <map>

#include "base/BrowserSettings.h"
#include "support/LoopbackServer.h"
#include "support/MemorySettingsStorage.h"
#include "../support/GtkTestSupport.h"
#include "../web/WebTestSupport.h"
#include "chrome/ChromeInput.h"

namespace quenmar::test {
namespace {

// A strip of buttons above the page, one per tab; it counts how often it draws each tab's button.
class ButtonStripLayout final : public WorkspaceViewLayout {
public:
    // Stacks the strip over the slot for the page. The slot is set to expand, so it takes the
    // height the strip leaves free.
    ButtonStripLayout() {
        root_.set_name("button-strip-layout");
        strip_.set_visible(true);
        root_.append(strip_);
        root_.append(slot_);
        slot_.set_vexpand(true);
    }
    Gtk::Widget& view() override { return root_; }
    // Holds one page at a time: the pointer kept here is what detachPage removes, so a page has to
    // be detached before another is attached.
    void attach(Gtk::Widget& page) override {
        page_ = &page;
        slot_.append(page);
    }
    // Clearing the pointer makes a repeated call, or one before any attach, do nothing.
    void detachPage() override {
        if (page_) slot_.remove(*page_);
        page_ = nullptr;
    }
    void setActions(WorkspaceViewLayoutActions* actions) override { actions_ = actions; }
    bool areTabsVisible() const override { return strip_.get_visible(); }
    // Returns early when the state is already the wanted one, so the actions hear of real changes
    // only.
    void setTabsVisible(bool visible) override {
        if (strip_.get_visible() == visible) return;
        strip_.set_visible(visible);
        if (actions_) actions_->tabsVisibilityChanged(visible);
    }
    // Rebuilds the whole strip. The presentation is stored first because draw reads the selected
    // id from it, and the map is cleared because its pointers belong to the buttons just removed.
    void apply(const WorkspacePresentation& presentation) override {
        presentation_ = presentation;
        while (auto* child = strip_.get_first_child()) strip_.remove(*child);
        buttons_.clear();
        for (const auto& tab : presentation.tabs) {
            // A managed button is owned by the strip once appended; buttons_ only points to it,
            // until the next apply.
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_name("strip-tab");
            // The id is copied, since the click comes long after the loop's tab reference has
            // ended. actions_ is read at the click, so actions set after the button was made still
            // count.
            button->signal_clicked().connect([this, id = tab.id] {
                if (actions_) actions_->selectTab(id);
            });
            strip_.append(*button);
            // Entered before draw, which finds the button through this map.
            buttons_[tab.id] = button;
            draw(tab);
        }
        ++fullApplies;
    }
    // Falls back to apply when rows changed or the number of tabs differs, as draw needs a button
    // for each tab. Otherwise it redraws the updated tabs alone, or all of them on a selection
    // change, because the brackets must leave one label and appear on another.
    void update(const WorkspacePresentation& presentation, const PresentationChange& change) override {
        if (change.rowsChanged || presentation.tabs.size() != presentation_.tabs.size()) return apply(presentation);
        presentation_ = presentation;
        for (const auto& tab : presentation.tabs)
            if (change.updatedIDs.count(tab.id) || change.selectionChanged) draw(tab);
    }
    const WorkspacePresentation& presentation() const override { return presentation_; }
    void updateWindowState(bool, bool, bool) override {}
    // Only the height grows, as the strip lies above the page: 800 by 600 gives 800 by 640.
    LayoutSize windowContentSize(LayoutSize pageSize) const override { return {pageSize.width, pageSize.height + 40}; }
    void setShowsTabShortcutHints(bool) override {}
    void setLoading(bool) override {}
    void updateDownloads(bool, int, std::optional<double>, bool) override {}
    void setReadyUpdateVersion(const std::optional<std::string>&) override {}
    void resetHover() override {}
    std::optional<WorkspaceAnchor> downloadsAnchor() const override { return std::nullopt; }
    std::optional<WorkspaceAnchor> downloadFlightTarget() const override { return std::nullopt; }
    std::optional<WorkspaceAnchor> iconAnchor(const std::string&) const override { return std::nullopt; }
    std::optional<WorkspaceAnchor> extensionsAnchor() const override { return std::nullopt; }
    bool showTabMenu(const std::string&) override { return false; }
    Gtk::PopoverMenu* tabMenu() override { return nullptr; }

    // The buttons' labels in order, the selected one in brackets.
    std::vector<std::string> labels() const {
        std::vector<std::string> result;
        // The cast relies on the strip holding nothing but buttons, which apply alone puts there.
        for (auto* child = strip_.get_first_child(); child; child = child->get_next_sibling())
            result.push_back(static_cast<const Gtk::Button*>(child)->get_label());
        return result;
    }
    // Asks count first, so an unknown id gives null and adds no empty entry to the map.
    Gtk::Button* button(const std::string& id) { return buttons_.count(id) ? buttons_[id] : nullptr; }

    // Both counters run for the layout's whole life and are not reset by apply, so a test compares
    // values from before and after a step. An update that falls back to apply raises fullApplies
    // too.
    std::map<std::string, int> draws;
    int fullApplies = 0;

private:
    // Expects presentation_ to be current and the tab's button to be in the map.
    void draw(const WorkspaceTabSummary& tab) {
        const bool selected = tab.id == presentation_.selectedID;
        buttons_[tab.id]->set_label(selected ? "[" + tab.title + "]" : tab.title);
        ++draws[tab.id];
    }

    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::Box strip_{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Box slot_{Gtk::Orientation::VERTICAL};
    // Not owned; null while no page is attached.
    Gtk::Widget* page_ = nullptr;
    WorkspaceViewLayoutActions* actions_ = nullptr;
    WorkspacePresentation presentation_;
    std::map<std::string, Gtk::Button*> buttons_;
};

// Settings of this test alone, kept until its windows have gone.
class TabLayoutProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // path + 1 skips the slash, so "/a" is served with the title "Page a".
        for (const char* path : {"/a", "/b"})
            server.route(path, {200, "text/html", std::string("<title>Page ") + (path + 1) + "</title>page"});
        window = &windows.make();
        // The caller gets ownership of the layout, while strip keeps a plain pointer for the test
        // to look inside. That pointer is good only as long as the window keeps this layout.
        window->layoutMaker = [this](BrowserTabLayout kind) -> std::unique_ptr<WorkspaceViewLayout> {
            if (kind != BrowserTabLayout::top) return nullptr;  // the window's own tab list
            auto made = std::make_unique<ButtonStripLayout>();
            strip = made.get();
            return made;
        };
    }
    // The order of these members matters: they are destroyed in reverse, so the windows go before
    // the server and the settings they use.
    OwnSettings settings;
    LoopbackServer server;
    TestWindows windows;
    WorkspaceController* window = nullptr;
    ButtonStripLayout* strip = nullptr;
};

TEST_F(TabLayoutProtocolTest, TheSettingSwapsInAnArrangementThatShowsTheSameTabsAndReportsClicks) {
    window->open(server.url("/a"));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/a")));
    window->openInNewTab(*Url::parse(server.url("/b")));
    ASSERT_TRUE(waitForLoad(*window->selectedTab(), server.url("/b")));
    auto& first = *window->tabs()[0];
    auto& second = *window->tabs()[1];

    // Changing the shared setting makes the window call layoutMaker before this call returns,
    // which the check of strip right after it relies on.
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(&window->layout(), strip);
    EXPECT_TRUE(strip->areTabsVisible());
    ASSERT_TRUE(waitUntil([&] { return strip->labels() == std::vector<std::string>{"Page a", "[Page b]"}; }));
    // The page area moved into the new arrangement.
    EXPECT_TRUE(second.webView().widget() && gtk_widget_is_ancestor(second.webView().widget(), GTK_WIDGET(strip->view().gobj())));

    // A title change redraws that tab's button alone.
    const auto before = strip->draws;
    // Both counts are taken after the labels have settled, so draws from the swap are left out. A
    // full apply would raise fullApplies and the first tab's count as well; here only the second
    // tab's count may grow.
    const int appliesBefore = strip->fullApplies;
    ASSERT_TRUE(evaluate(second.webView().view(), "document.title = 'Renamed'; 'ok'"));
    ASSERT_TRUE(waitUntil([&] { return strip->labels() == std::vector<std::string>{"Page a", "[Renamed]"}; }));
    EXPECT_EQ(strip->fullApplies, appliesBefore);
    EXPECT_EQ(strip->draws[first.id], before.at(first.id));
    EXPECT_GT(strip->draws[second.id], before.at(second.id));

    // A real click on a button selects its tab through the actions.
    window->window().present();
    ASSERT_TRUE(waitForPaint(window->window()));
    auto* button = strip->button(first.id);
    ASSERT_TRUE(button);
    // The click is aimed at the button's centre, which can be worked out only once the button is
    // mapped and has a width.
    ASSERT_TRUE(waitUntil([&] { return button->get_mapped() && button->get_width() > 0; }));
    ASSERT_TRUE(xdotool(moveTo(*button, button->get_width() / 2.0, button->get_height() / 2.0) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return window->selectedTab() == &first; }));
    EXPECT_TRUE(waitUntil([&] { return strip->labels() == std::vector<std::string>{"[Page a]", "Renamed"}; }));

    // Closing goes through the list; the arrangement shows what is left.
    window->closeTab(second.id);
    EXPECT_TRUE(waitUntil([&] { return strip->labels() == std::vector<std::string>{"[Page a]"}; }));

    // Back to the sidebar setting: the window's own list, tabs still shown.
    strip->setTabsVisible(false);
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    // Only the address is compared. The window owned the strip layout and has now replaced it, so
    // strip is not followed from here on.
    EXPECT_NE(&window->layout(), static_cast<WorkspaceViewLayout*>(strip));
    EXPECT_FALSE(window->layout().areTabsVisible());  // the visibility carries over
    EXPECT_TRUE(waitUntil([&] { return window->layout().presentation().tabs.size() == 1u; }));
}

}  // namespace
}  // namespace quenmar::test
