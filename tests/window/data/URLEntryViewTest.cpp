/*
 * Puts the entry in a shown window, sets ever longer texts and checks the heights and text changes
 * it reports. The calls build on each other: both counters run through the whole test, so adding
 * or moving a setText alters the expected numbers.
 */
#include "data/gtk/URLEntryView.h"

#include <gtest/gtest.h>

#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

TEST(URLEntryView, GrowsWithWrappedTextAndReportsChanges) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    Gtk::Window window;
    window.set_default_size(470, 300);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* entry = Gtk::make_managed<URLEntryView>();
    auto* next = Gtk::make_managed<Gtk::Button>("Next");
    box->append(*entry);
    box->append(*next);
    window.set_child(*box);
    std::vector<double> heights;
    int changes = 0;
    // Feeds each reported height back as the size request, so the entry really grows; -1 leaves
    // the width to the layout.
    entry->onFittingHeightChange = [&](double height) {
        heights.push_back(height);
        entry->set_size_request(-1, static_cast<int>(height));
    };
    entry->onTextChange = [&] { ++changes; };
    window.present();
    ASSERT_TRUE(test::waitForPaint(window));

    entry->setText("");
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_GE(heights[0], URLEntryView::kMinHeight);
    entry->setText("https://example.com/");
    const auto before = heights.size();
    entry->setText("https://example.com/");
    EXPECT_EQ(heights.size(), before) << "the same height is reported once";
    // Three setText calls give three changes, although the repeated address produced no new
    // height.
    EXPECT_EQ(changes, 3);

    // Painting between the two long texts lets the layout take in the first before the second is
    // measured.
    entry->setText("https://example.com/" + std::string(600, 'a'));
    ASSERT_TRUE(test::waitForPaint(*entry));
    entry->setText("https://example.com/" + std::string(601, 'a'));
    EXPECT_GT(heights.back(), heights.front());
    EXPECT_LE(heights.back(), URLEntryView::kMaxHeight);
    // Long enough to pass the limit, so the height must equal the maximum exactly.
    entry->setText("https://example.com/" + std::string(6000, 'a'));
    EXPECT_EQ(heights.back(), URLEntryView::kMaxHeight);
    EXPECT_GT(entry->firstBaselineOffsetFromTop(), 0);

    window.hide();
}

}  // namespace
}  // namespace quenmar
