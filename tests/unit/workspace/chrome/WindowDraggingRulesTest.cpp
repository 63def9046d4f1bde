#include <gtest/gtest.h>

#include "workspace/chrome/WindowDraggingRules.h"

namespace quenmar {
namespace {

TEST(WindowDraggingRules, TitleBarDoubleClickDecision) {
    using D = TitleBarDoubleClick;
    struct Case {
        std::optional<std::string> setting;
        bool fullScreen;
        D action;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, D::zoom},          {"Maximize", false, D::zoom}, {"Minimize", false, D::minimize},
        {"Fill", false, D::fill},                {"None", false, D::nothing},  {"minimize", false, D::nothing},
        {"", false, D::nothing},                 {std::nullopt, true, D::nothing}, {"Minimize", true, D::nothing},
    };
    for (const auto& c : cases) EXPECT_EQ(titleBarDoubleClickAction(c.setting, c.fullScreen), c.action) << c.setting.value_or("(none)");

    // This desktop's setting in the same terms.
    const std::vector<std::pair<std::optional<std::string>, D>> desktop = {
        {"toggle-maximize", D::zoom}, {"minimize", D::minimize}, {"none", D::nothing},
        {"lower", D::nothing},        {"menu", D::nothing},      {std::nullopt, D::zoom}};
    for (const auto& [gtk, action] : desktop) EXPECT_EQ(titleBarDoubleClickAction(doubleClickSettingFromGtk(gtk), false), action);
}

TEST(WindowDraggingRules, FillAnchorsAtTheTopLeftAndRestoresOnlyAnUnmovedWindow) {
    const Rect visible{0, 40, 1440, 860};  // y upwards: the area's top edge is at 900
    EXPECT_EQ(filledFrame(visible, 1e9, 1e9), (Rect{0, 40, 1440, 860}));
    EXPECT_EQ(filledFrame(visible, 1000, 500), (Rect{0, 400, 1000, 500}));

    WindowFillToggle toggle;
    const Rect start{100, 100, 800, 600};
    auto step = toggle.toggle(start, visible, 1e9, 1e9, true);
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->restores);
    EXPECT_EQ(step->frame, visible);
    step = toggle.toggle(visible, visible, 1e9, 1e9, true);  // unmoved: back
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->restores);
    EXPECT_EQ(step->frame, start);

    toggle.toggle(start, visible, 1e9, 1e9, true);
    const Rect moved{10, 40, 1440, 860};
    step = toggle.toggle(moved, visible, 1e9, 1e9, true);  // moved since: fills again, from the moved frame
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->restores);
    step = toggle.toggle(visible, visible, 1e9, 1e9, true);
    EXPECT_EQ(step->frame, moved);

    WindowFillToggle other;
    EXPECT_FALSE(other.toggle(start, visible, 1e9, 1e9, false));          // not resizable
    EXPECT_FALSE(other.toggle(start, std::nullopt, 1e9, 1e9, true));      // no screen
    EXPECT_FALSE(other.toggle(start, visible, 1e9, 1e9, true, false));    // refused
    EXPECT_FALSE(other.hasFilledFrame());
}

TEST(WindowDraggingRules, ManualDragKeepsThePressOffset) {
    EXPECT_EQ(draggedOrigin({100, 200}, {150, 260}, {170, 250}), (Point{120, 190}));
    EXPECT_EQ(draggedOrigin({100, 200}, {150, 260}, {150, 260}), (Point{100, 200}));
}

TEST(WindowDraggingRules, WindowButtonsFrame) {
    const Rect content{0, 0, 800, 600};
    const Point topLeft{0, 600};
    const Rect fallback{65, 567, 14, 14};
    struct Case {
        const char* name;
        std::optional<Rect> zoom;
        bool ignores, fullScreen;
        Rect frame;
    };
    const std::vector<Case> cases = {
        {"zoom button in the top strip", Rect{47, 575, 14, 14}, false, false, Rect{47, 575, 14, 14}},
        {"asked to ignore", Rect{47, 575, 14, 14}, true, false, fallback},
        {"full screen", Rect{47, 575, 14, 14}, false, true, fallback},
        {"moved below the strip", Rect{47, 540, 14, 14}, false, false, fallback},
        {"empty", Rect{47, 575, 0, 14}, false, false, fallback},
        {"no button", std::nullopt, false, false, fallback},
    };
    for (const auto& c : cases) EXPECT_EQ(windowButtonsFrame(topLeft, c.zoom, content, c.ignores, c.fullScreen), c.frame) << c.name;
}

}  // namespace
}  // namespace quenmar
