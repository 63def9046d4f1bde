/*
 * Drives a downloads list in a real window through a download model of its own, with no network
 * involved. Fake handles stand for the transfers, and the test itself reports their destination,
 * progress and end to the model. The list must follow in its rows, texts, buttons and menus. Later
 * steps build on earlier ones: one download stays running and one is finished, and both are needed
 * for the menu, cancel and clear checks.
 */
#include "web/gtk/DownloadsViewController.h"

#include <gtest/gtest.h>

#include "support/LoggedWarnings.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

// The labels of a menu, sections included.
std::vector<std::string> labels(GMenuModel* model) {
    std::vector<std::string> found;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        gchar* label = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) found.push_back(label);
        g_free(label);
        // A section item carries its entries behind a link, so they are added in place, in menu
        // order. The link comes with a reference of its own, released below. Submenus are not
        // followed.
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            for (auto& nested : labels(section)) found.push_back(nested);
            g_object_unref(section);
        }
    }
    return found;
}

// A transfer that merely counts cancel requests. Cancelling does not end it, so the model keeps it
// as running until told otherwise.
class FakeDownload : public DownloadHandle {
public:
    int cancels = 0;
    void cancel() override { ++cancels; }
};

TEST(DownloadsList, ShowsRunningAndFinishedDownloadsWithTheirTextsAndActions) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    test::TempDir dir;
    BrowserDownloads downloads(FileOperations::system(), [&] { return dir.path(); });
    // Declared after the model, so the window and its list are destroyed first.
    Gtk::Window window;
    auto* list = Gtk::make_managed<DownloadsViewController>(downloads);
    window.set_child(*list);
    window.present();
    ASSERT_TRUE(test::waitForPaint(window));
    EXPECT_TRUE(list->emptyLabel().get_visible());
    EXPECT_FALSE(list->scrollView().get_visible());
    EXPECT_FALSE(list->clearButton().get_sensitive());

    auto finished = std::make_shared<FakeDownload>();
    downloads.track(finished, std::string("https://example.com/report.pdf"));
    const auto reportPath = downloads.decideDestination(finished.get(), "report.pdf");
    ASSERT_TRUE(reportPath);
    test::writeText(*reportPath, std::string(2'500'000, 'x'));
    downloads.updateProgress(finished.get(), 2'500'000, 2'500'000);
    downloads.didFinish(finished.get());

    auto running = std::make_shared<FakeDownload>();
    downloads.track(running, std::string("https://example.com/movie.mp4"));
    (void)downloads.decideDestination(running.get(), "movie.mp4");
    downloads.updateProgress(running.get(), 1'200'000, 5'000'000);
    ASSERT_TRUE(test::waitForPaint(window));
    test::screenshotDisplay("downloads-list");

    auto rows = list->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->snapshot()->name, "movie.mp4") << "newest first";
    EXPECT_EQ(rows[0]->status().get_text(), "1.2\u00a0MB of 5.0\u00a0MB");
    EXPECT_TRUE(rows[0]->progress().get_visible());
    // 1,200,000 of 5,000,000 bytes is 0.24; the text counts a megabyte as 1,000,000 bytes.
    EXPECT_DOUBLE_EQ(rows[0]->progress().get_fraction(), 0.24);
    EXPECT_EQ(rows[1]->status().get_text(), "2.5\u00a0MB · Completed");
    EXPECT_FALSE(rows[1]->progress().get_visible());
    EXPECT_TRUE(list->clearButton().get_sensitive()) << "one download is finished";

    // Progress updates keep the same row widgets.
    downloads.updateProgress(running.get(), 2'500'000, 5'000'000);
    // The same pointer shows that the row was updated in place, so the rows fetched earlier can
    // still be used below.
    EXPECT_EQ(list->rows()[0], rows[0]);
    EXPECT_EQ(rows[0]->status().get_text(), "2.5\u00a0MB of 5.0\u00a0MB");

    auto menu = list->menuForRow(1);
    ASSERT_TRUE(menu);
    EXPECT_EQ(labels(G_MENU_MODEL(menu->gobj())), (std::vector<std::string>{"Open", "Show in Folder", "Copy URL Address", "Remove from List"}));
    EXPECT_FALSE(list->menuForRow(5));

    // The row's menu under the real pointer answers keys: a list box once took it for one of its rows.
    {
        test::WarningWatch warnings;
        // Button 3 is the right one. The menu then opens through the real event path, unlike
        // menuForRow, which just returns it.
        ASSERT_TRUE(test::pointAtWidget(rows[1]->status(), "click 3"));
        Gtk::PopoverMenu* shown = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (shown = test::mappedMenuUnder(*list)) != nullptr; }));
        ASSERT_TRUE(test::pressKeys(window, "Down Down Up Escape"));
        // The closed menu goes soon after.
        EXPECT_TRUE(test::waitUntil([&] { return test::mappedMenuUnder(*list) == nullptr; }));
        // Lets pending events run while warnings are still being collected, so one raised by the
        // closing menu is counted.
        test::settleMainLoop();
        // GoogleTest evaluates the streamed part only on failure, so front() is not called on an
        // empty list.
        EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
    }

    g_signal_emit_by_name(rows[0]->action().gobj(), "clicked");
    // The running row's button reaches the handle. As the fake does not stop, movie.mp4 is still
    // active when the list is cleared, and only the finished report.pdf goes.
    EXPECT_EQ(running->cancels, 1);
    g_signal_emit_by_name(list->clearButton().gobj(), "clicked");
    ASSERT_TRUE(test::waitUntil([&] { return list->rows().size() == 1; }));
    EXPECT_EQ(list->rows()[0]->snapshot()->name, "movie.mp4");
    window.hide();
}

}  // namespace
}  // namespace quenmar
