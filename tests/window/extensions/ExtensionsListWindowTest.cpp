// The extensions list as a user meets it: real rows, real switches and buttons clicked with the pointer,
// the popover heights for no, one and twelve extensions, a refused switch, the status and access
// popovers in light and dark, and the list behind a browser window's extensions button over the real
// manager.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/gtk/AppearanceMonitor.h"
#include "extensions/list/gtk/ExtensionDetailViews.h"
#include "extensions/list/gtk/ExtensionsPopover.h"
#include "support/FakeExtensionEngine.h"
#include "support/FakeExtensionsListSource.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

using test::extensionSnapshot;

// Sets a process-wide GTK preference that outlasts the test that changed it, which is why the
// fixture puts it back to light in both SetUp and TearDown.
void setDark(bool dark) {
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = dark;
    (void)AppearanceMonitor::shared();
}

// Searches depth first, the root before its children, and gives the first widget that has both the
// name and the type T. A widget with the right name but another type does not end the search: its
// children and siblings are still looked at. Gives null when nothing fits, so callers assert on
// the result before using it.
template <typename T>
T* findByName(Gtk::Widget& root, const std::string& name) {
    if (std::string(root.get_name()) == name) {
        if (auto* found = dynamic_cast<T*>(&root)) return found;
    }
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = findByName<T>(*child, name)) return found;
    }
    return nullptr;
}

class ExtensionsListWindow : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against widgets that
    // have no display. TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(gtkReady) << "no display";
        setDark(false);
    }
    void TearDown() override { setDark(false); }

    // The list in a popover at a button of a window, as a browser window shows it.
    void show() {
        window.set_default_size(520, 560);
        anchor.set_label("Extensions");
        anchor.set_halign(Gtk::Align::START);
        anchor.set_valign(Gtk::Align::START);
        window.set_child(anchor);
        window.present();
        // The anchor has no size until the window is laid out, and the rectangle passed to toggle
        // below is taken from that size. An ASSERT that fails in this helper returns from the
        // helper only, not from the test that called it.
        ASSERT_TRUE(test::waitForPaint(window));
        popover.toggle(anchor, Gdk::Rectangle(0, 0, anchor.get_width(), anchor.get_height()));
        ASSERT_TRUE(test::waitUntil([&] { return popover.isShown() && popover.list().get_mapped(); }));
        ASSERT_TRUE(test::waitForPaint(popover.list()));
    }
    ExtensionsViewController& list() { return popover.list(); }
    // Looks the row up again on each call, so tests need not hold a reference across a change of
    // the list. An index past the end throws from at() instead of reading beyond the rows.
    ExtensionToggleRowView& row(std::size_t index) { return *list().rows().at(index); }

    // Members are initialised in the order they are declared, so this must stay first: the
    // popover, window and button after it are GTK objects and need GTK started.
    const bool gtkReady = test::ensureGtk();  // before the widgets below
    // The popover owns this object through the unique_ptr it is given on the next line. The raw
    // pointer is kept so tests can change the list and answer requests, and it must not be deleted
    // here.
    test::FakeExtensionsListSource* source = new test::FakeExtensionsListSource;
    ExtensionsPopover popover{std::unique_ptr<ExtensionsListSource>(source)};
    Gtk::Window window;
    Gtk::Button anchor;
};

TEST_F(ExtensionsListWindow, HeightsForNoOneAndTwelveExtensions) {
    // A bundled extension is in the source's list but gets no row, so the list counts as empty
    // although the source holds one entry.
    auto bundled = extensionSnapshot("BUILTIN", "Built in");
    bundled.isBundled = true;
    source->list = {bundled};
    show();
    EXPECT_TRUE(list().emptyLabel().get_visible());
    EXPECT_EQ(list().emptyLabel().get_text(), "No extensions installed yet.");
    EXPECT_FALSE(list().scrollView().get_visible());
    EXPECT_EQ(list().preferredHeight(), 168);
    EXPECT_EQ(list().get_height(), 168);
    EXPECT_EQ(list().get_width(), 320);
    test::screenshotDisplay("extensions-list-empty");

    source->list.push_back(extensionSnapshot("A", "Alpha Blocker"));
    source->changed();
    // The height follows only after a new layout, so row count and height are waited for together.
    // One row of 104 in a list of 192 leaves 88 for everything around the rows.
    ASSERT_TRUE(test::waitUntil([&] { return list().rows().size() == 1 && list().get_height() == 192; })) << list().get_height();
    EXPECT_EQ(row(0).get_height(), 104);
    EXPECT_FALSE(row(0).separator().get_visible()) << "no line under the last row";
    EXPECT_TRUE(row(0).actionButton(ExtensionRowAction::remove).get_visible());
    EXPECT_FALSE(row(0).actionButton(ExtensionRowAction::open).get_visible());

    // Eleven more entries join Alpha Blocker, which makes twelve rows; the bundled entry is still
    // in the source without a row. Twelve rows need 12 × 104 = 1248, far more than the 420
    // expected below, so that height is a cap and the rest has to scroll.
    for (int index = 1; index < 12; ++index) source->list.push_back(extensionSnapshot("E" + std::to_string(index), "Extension " + std::to_string(index)));
    source->changed();
    ASSERT_TRUE(test::waitUntil([&] { return list().rows().size() == 12 && list().get_height() == 420; })) << list().get_height();
    EXPECT_TRUE(row(0).separator().get_visible());
    // The line under a row takes no room of its own: every row of one line of buttons is 104 high.
    for (std::size_t index = 0; index < 12; ++index) EXPECT_EQ(row(index).get_height(), 104) << index;
    auto adjustment = list().scrollView().get_vadjustment();
    EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size()) << "the list scrolls";

    // The source still holds all its entries here: being unavailable alone replaces the rows with
    // the label, and with a different text than for an empty list.
    source->available = false;
    source->changed();
    ASSERT_TRUE(test::waitUntil([&] { return list().emptyLabel().get_visible(); }));
    EXPECT_EQ(list().emptyLabel().get_text(), BrowserExtensions::kUnavailableText);
}

TEST_F(ExtensionsListWindow, PendingSwitchRefusalStatusAndDeferredChangeInLightAndDark) {
    // Both passes share one fixture, so the second starts with the popover open and three rows
    // left from the first. The list and the recorded requests are therefore reset below, and
    // show() runs only in the first pass.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const std::string look = dark ? "dark" : "light";
        setDark(dark);
        auto alpha = extensionSnapshot("A", "Alpha Blocker");
        alpha.permissions = {"storage", "nativeMessaging"};
        alpha.websiteAccess = {"<all_urls>"};
        alpha.hasAction = alpha.hasOptions = true;
        alpha.compatibilityWarnings = {"Some page-navigation events are unavailable."};
        source->list = {alpha, extensionSnapshot("B", "Beta Reader")};
        source->requests.clear();
        if (!popover.isShown()) show();
        // The source's list was replaced without calling changed(), so the rows have to be
        // reloaded by hand. In the dark pass this takes them from three back to two.
        list().reloadExtensions();
        ASSERT_EQ(list().rows().size(), 2u);
        ASSERT_TRUE(test::waitForPaint(list()));
        test::screenshotDisplay("extensions-list-" + look);

        // Flip the switch for real: the row waits for the manager.
        ASSERT_TRUE(test::clickWidget(row(0).toggle()));
        // The fake holds the request until answer() is called, which keeps the row in its pending
        // state for the checks that follow. The stored state is on, so the click asks for off and
        // the request's value is false.
        ASSERT_TRUE(test::waitUntil([&] { return source->requests.size() == 1; }));
        EXPECT_EQ(source->requests.front().kind, "enable");
        EXPECT_FALSE(source->requests.front().value);
        EXPECT_FALSE(row(0).toggle().get_active()) << "shows the asked position";
        EXPECT_FALSE(row(0).toggle().get_sensitive());
        EXPECT_FALSE(row(0).privateToggle().get_sensitive());
        EXPECT_FALSE(row(0).actionButton(ExtensionRowAction::remove).get_sensitive());
        EXPECT_FALSE(row(0).actionButton(ExtensionRowAction::options).get_sensitive());
        EXPECT_TRUE(row(0).actionButton(ExtensionRowAction::access).get_sensitive());
        EXPECT_TRUE(row(1).toggle().get_sensitive()) << "other rows stay free";
        ASSERT_TRUE(test::clickWidget(row(0).privateToggle()));
        EXPECT_EQ(source->requests.size(), 1u) << "no second operation while one is pending";

        // Refused: the stored state comes back and the information button holds the error.
        source->answer("This extension is no longer installed.");
        // The switch becoming sensitive again marks the end of the pending operation. Its position
        // then goes from the asked off back to the stored on.
        ASSERT_TRUE(test::waitUntil([&] { return row(0).toggle().get_sensitive(); }));
        EXPECT_TRUE(row(0).toggle().get_active()) << "the stored state, not the asked one";
        ASSERT_TRUE(row(0).statusButton().get_visible());
        ASSERT_TRUE(test::clickWidget(row(0).statusButton()));
        ASSERT_TRUE(test::waitUntil([&] { return list().detailPopover().get_visible(); }));
        // The same detail popover shows the status view here and the access view further down, so
        // the cast also proves that the right one opened.
        auto* status = dynamic_cast<ExtensionStatusView*>(list().detailPopover().get_child());
        ASSERT_NE(status, nullptr);
        auto* error = findByName<Gtk::Label>(*status, "extension-error-A");
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->get_text(), "This extension is no longer installed.");
        ASSERT_NE(findByName<Gtk::Label>(*status, "extension-compatibility-A"), nullptr);
        EXPECT_EQ(status->preferredWidth(), 360);
        ASSERT_TRUE(test::waitForPaint(*status));
        test::screenshotDisplay("extensions-status-" + look);

        // A change while the status shows waits for it to close.
        source->list.push_back(extensionSnapshot("C", "Gamma Notes"));
        source->changed();
        // The change is only noted while the detail popover is open: the flag is set and the rows
        // stay at two. Closing the popover applies it, which gives the third row.
        EXPECT_TRUE(list().needsRefresh());
        EXPECT_EQ(list().rows().size(), 2u);
        // Escape must close only the inner status popover; the list's own popover is checked to be
        // still open afterwards.
        ASSERT_EQ(std::system("xdotool key Escape"), 0);
        ASSERT_TRUE(test::waitUntil([&] { return list().rows().size() == 3; })) << "applied after the popover closed";
        EXPECT_TRUE(popover.isShown());

        ASSERT_TRUE(test::clickWidget(row(0).actionButton(ExtensionRowAction::access)));
        ASSERT_TRUE(test::waitUntil([&] { return list().detailPopover().get_visible(); }));
        auto* access = dynamic_cast<ExtensionAccessView*>(list().detailPopover().get_child());
        ASSERT_NE(access, nullptr);
        auto* details = findByName<Gtk::Label>(*access, "extension-access-details");
        ASSERT_NE(details, nullptr);
        // Permissions come first and website access after them, one to a line, in the order the
        // snapshot gives them.
        EXPECT_EQ(details->get_text(), "storage\nnativeMessaging\n<all_urls>");
        ASSERT_TRUE(test::waitForPaint(*access));
        test::screenshotDisplay("extensions-access-" + look);
        list().detailPopover().popdown();
        // Waits until the popover is detached, not merely hidden, so that the next pass reloads
        // its list with no detail popover in the way.
        ASSERT_TRUE(test::waitUntil([&] { return !list().detailPopover().get_parent(); }));
    }
}

TEST(ExtensionDetailViews, HeightsFollowTheNameAndCapTheContent) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    (void)AppearanceMonitor::shared();
    ExtensionStatusView none(std::nullopt, "Alpha", {}, std::nullopt);
    ExtensionAccessView empty("Alpha", {});
    // With no warnings, error or access entries, both views are down to the name, so their heights
    // must agree. This height is the base for the cap checked below.
    EXPECT_EQ(none.preferredHeight(), empty.preferredHeight()) << "68 + the name alone";
    ExtensionStatusView one(std::string("A"), "Alpha", {"Some page-navigation events are unavailable."}, std::nullopt);
    EXPECT_GT(one.preferredHeight(), none.preferredHeight());
    std::vector<std::string> many(80, "Idle detection checks every 15 seconds while the extension is awake.");
    ExtensionStatusView capped(std::nullopt, "Alpha", many, std::string("An error"));
    // Eighty warnings and an error together add exactly 300 to the height of the name alone, so
    // the cap covers the whole content and not each part separately.
    EXPECT_EQ(capped.preferredHeight(), none.preferredHeight() + 300);
    // Without an extension id the label names end in "details"; with one they end in the id, as in
    // "extension-error-A" in the test above.
    EXPECT_NE(findByName<Gtk::Label>(capped, "extension-error-details"), nullptr);
    EXPECT_NE(findByName<Gtk::Label>(capped, "extension-compatibility-details"), nullptr);
}

TEST(ExtensionsListRealManager, RefusedSwitchAndRemovalThroughTheManager) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    (void)AppearanceMonitor::shared();
    test::TempDir data;
    ExtensionRecord record;
    record.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    record.name = "Seeded Helper";
    record.version = "2.0";
    record.resourceName = "resources";
    g_mkdir_with_parents(data.file("WebExtensions").c_str(), 0755);
    // The record has to be on disk before the manager is made, since the row expected below comes
    // from this file and nothing is installed in the test.
    test::writeText(data.file("WebExtensions/installed.json"), encodeExtensionRecords({record}));
    // The manager gets a plain pointer to the engine, and the popover's source a reference to the
    // manager. Declaring them in this order destroys the popover first and the engine last.
    test::FakeExtensionEngine engine;
    BrowserExtensions::Options options;
    options.directory = data.file("WebExtensions");
    options.engine = &engine;
    BrowserExtensions manager(options);

    ExtensionsPopover popover(std::make_unique<BrowserExtensionsListSource>(manager));
    Gtk::Window window;
    Gtk::Button anchor("Extensions");
    window.set_child(anchor);
    window.present();
    ASSERT_TRUE(test::waitForPaint(window));
    popover.toggle(anchor, Gdk::Rectangle(0, 0, 10, 10));
    auto& list = popover.list();
    ASSERT_TRUE(test::waitUntil([&] { return list.get_mapped() && list.rows().size() == 1; }));
    auto& row = *list.rows()[0];
    EXPECT_EQ(row.nameLabel().get_text(), "Seeded Helper");
    EXPECT_EQ(row.toggle().get_name(), "extension-toggle-6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // The seeded record never sets isEnabled, so the switch starts off and the click below asks to
    // turn the extension on.
    EXPECT_FALSE(row.toggle().get_active());

    // Its package is missing: the manager refuses, and the switch shows the stored state again.
    ASSERT_TRUE(test::clickWidget(row.toggle()));
    // Both conditions are needed: the status button shows that an error was reported, and the
    // sensitive switch that the operation is over.
    ASSERT_TRUE(test::waitUntil([&] { return row.statusButton().get_visible() && row.toggle().get_sensitive(); }, 30));
    EXPECT_FALSE(row.toggle().get_active());
    EXPECT_FALSE(manager.records()[0].isEnabled);

    ASSERT_TRUE(test::clickWidget(row.actionButton(ExtensionRowAction::remove)));
    ASSERT_TRUE(test::waitUntil([&] { return manager.records().empty() && list.emptyLabel().get_visible(); }, 30));
    // The records in memory and the file are checked separately; waiting for the file work keeps
    // the read below from racing the write.
    manager.waitForFileWork();
    EXPECT_EQ(decodeExtensionRecords(test::readText(data.file("WebExtensions/installed.json")))->size(), 0u);
    // Locals are destroyed in reverse order, the anchor before the popover, so the popover is
    // closed while the button it points at still exists.
    popover.close();
}

}  // namespace
}  // namespace quenmar
