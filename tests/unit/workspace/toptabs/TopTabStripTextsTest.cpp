/*
 * Compares the tooltip texts of the tab strip, and the rule for when its downloads show success,
 * with fixed expectations. The functions take plain values and are called directly, so no window
 * or main loop is needed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "workspace/toptabs/TopTabStripTexts.h"

namespace quenmar::toptabs {
namespace {

TEST(TopTabStripTexts, ToolbarTooltipTakesTheFirstBoundShortcut) {
    const BrowserShortcut alternate("[", modifier::command);
    // The shortcut's own display text builds the expected string, so its spelling can change
    // without breaking this test.
    EXPECT_EQ(toolbarTooltip("Back", {alternate, std::nullopt}), "Back (" + alternate.displayString() + ")");
    const BrowserShortcut newTab("t", modifier::command);
    EXPECT_EQ(toolbarTooltip("Back", {std::nullopt, newTab}), "Back (" + newTab.displayString() + ")");
    EXPECT_EQ(toolbarTooltip("Back", {std::nullopt, std::nullopt}), "Back");
    EXPECT_EQ(toolbarTooltip("New Tab", {}), "New Tab");
}

TEST(TopTabStripTexts, DownloadsTooltipCountsAndRoundsTheProgress) {
    struct Case {
        int active;
        std::optional<double> progress;
        const char* text;
    };
    // A count of zero or less drops the progress. Otherwise the fraction becomes a whole percent
    // held within 0 to 100, so 0.995 gives 100%. NaN needs its own row because comparisons with it
    // are false.
    const Case cases[] = {
        {0, 0.5, "Downloads"},
        {-1, std::nullopt, "Downloads"},
        {2, std::nullopt, "Active downloads: 2"},
        {1, 0.424, "Active downloads: 1 · 42%"},
        {1, 0.995, "Active downloads: 1 · 100%"},
        {3, 1.7, "Active downloads: 3 · 100%"},  // never more than all
        {1, -0.3, "Active downloads: 1 · 0%"},
        {1, std::nan(""), "Active downloads: 1 · 0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(downloadsTooltip(c.active, c.progress), c.text) << c.text;
    EXPECT_TRUE(downloadsShowsSuccess(0, true));
    EXPECT_FALSE(downloadsShowsSuccess(0, false));
    EXPECT_TRUE(downloadsShowsSuccess(1, false));
}

TEST(TopTabStripTexts, UpdateTooltipNamesTheVersion) {
    EXPECT_EQ(updateTooltip(std::string("2.1")), "Install Quenmar 2.1 and relaunch");
    EXPECT_EQ(updateTooltip(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quenmar::toptabs
