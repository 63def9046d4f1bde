/*
 * Checks how tabs, pins and their pages become the values a window displays. A fake page supplies
 * the live state for a single tab's summary, and a whole presentation is then built from two tabs
 * and two pins. The current time and the icon lookup are passed in, so the results depend only on
 * what the tests set up.
 */
#include <gtest/gtest.h>

#include "workspace/PresentationBuilder.h"

namespace quenmar {
namespace {

// Only loading and persistent can be changed by a test; the other answers are fixed. The page's
// own address serves as a data store identity that is never null.
class FakePage : public PageView {
public:
    std::optional<std::string> url() const override { return std::nullopt; }
    bool isLoading() const override { return loading; }
    bool canGoBack() const override { return true; }
    bool canGoForward() const override { return false; }
    bool isPersistent() const override { return persistent; }
    const void* dataStore() const override { return this; }
    WorkspaceCaptureState cameraCapture() const override { return WorkspaceCaptureState::paused; }
    WorkspaceCaptureState microphoneCapture() const override { return WorkspaceCaptureState::off; }
    bool loading = true, persistent = false;
};

TEST(PresentationBuilder, TabSummaryReadsTheTabAndItsPage) {
    FakePage page;
    TabPresentationInput tab;
    tab.id = "T";
    tab.title = "Title";
    tab.address = "typed";
    tab.page = &page;
    tab.volume = 0;
    const auto now = SystemClock::shared().now();
    // The second argument names the tab whose volume is being adjusted. It matches "T" here, and
    // the later call passes none, which clears isAdjustingVolume.
    auto summary = makeTabSummary(tab, std::string("T"), now);
    EXPECT_EQ(summary.detail, "typed");
    EXPECT_TRUE(summary.isLoading);
    // Follows from persistent being false on the page.
    EXPECT_TRUE(summary.isPrivate);
    EXPECT_TRUE(summary.canGoBack);
    EXPECT_TRUE(summary.isMuted);  // volume 0 counts as muted
    EXPECT_TRUE(summary.isAdjustingVolume);
    EXPECT_EQ(summary.cameraCapture, WorkspaceCaptureState::paused);
    // Once a URL is set it takes the place of the typed address in the detail.
    tab.url = "https://a.test/";
    tab.volume = 0.5;
    summary = makeTabSummary(tab, std::nullopt, now);
    EXPECT_EQ(summary.detail, "https://a.test/");
    EXPECT_FALSE(summary.isMuted);
    EXPECT_FALSE(summary.isAdjustingVolume);
}

TEST(PresentationBuilder, PinsTakeTheFirstTabOrTheCachedIconAndTheirSchedule) {
    const auto now = SystemClock::shared().now();
    PresentationInput input;
    input.selectedID = "A";
    TabPresentationInput a, b;
    a.id = "A";
    a.pinnedSiteID = "P1";
    b.id = "B";
    b.pinnedSiteID = "P1";
    // Both tabs claim P1, so the result has to pick the earlier one.
    input.tabs = {a, b};
    input.pins = {{"P1", *Url::parse("https://one.test/"), "One"}, {"P2", *Url::parse("https://two.test/"), "Two"}};
    // Start and end are equal, so dividing elapsed time by the length would divide by zero. The
    // expected 0.0 stays distinct from the empty countdown of a pin without a schedule.
    input.pinOpenSchedules["P2"] = {now, now};
    auto icon = std::make_shared<const FaviconIcon>(FaviconIcon{"png", 1, 1});
    int lookups = 0;
    // The lookup offers the same icon for whatever URL it gets, so the null icon on the first pin
    // shows that a pin with a tab does not take the cached one.
    auto presentation = makePresentation(input, [&](const Url&) { ++lookups; return icon; }, now);
    ASSERT_EQ(presentation.pins.size(), 2u);
    ASSERT_TRUE(presentation.pins[0].tab);
    EXPECT_EQ(presentation.pins[0].tab->id, "A");
    EXPECT_EQ(presentation.pins[0].favicon, nullptr);
    EXPECT_EQ(presentation.pins[1].favicon, icon);
    EXPECT_EQ(presentation.pins[1].countdown, 0.0);  // a schedule that spans no time
    EXPECT_EQ(presentation.pins[0].countdown, std::nullopt);
    EXPECT_EQ(presentation.selectedID, "A");
}

}  // namespace
}  // namespace quenmar
