/*
 * Checks the two halves of choosing a renderer: the decision made from the user's choice and the
 * presence of a render node, and the search of a folder for such a node.
 */
#include <gtest/gtest.h>

#include "app/GraphicsRenderer.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

TEST(GraphicsRenderer, CairoOnlyWithoutRenderNodeAndUserChoice) {
    // An absent expected value means that nothing is overridden. A non-empty user choice always
    // gives that, even "cairo" itself, whereas an empty string counts as no choice.
    struct Case {
        std::optional<std::string> userChoice;
        bool renderNode;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, false, "cairo"},
        {std::nullopt, true, std::nullopt},
        {"gl", false, std::nullopt},
        {"vulkan", true, std::nullopt},
        {"cairo", false, std::nullopt},
        {"", false, "cairo"},
        {"", true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rendererToUse(c.userChoice, c.renderNode), c.expected) << c.userChoice.value_or("<unset>") << " node " << c.renderNode;
    }
}

TEST(GraphicsRenderer, RenderNodesAreTheRenderDevicesOnly) {
    test::TempDir dir;
    // A folder that does not exist answers false like an empty one.
    EXPECT_FALSE(hasRenderNode(dir.file("missing")));
    EXPECT_FALSE(hasRenderNode(dir.path()));
    // A display card or its folder alone offers no render node.
    test::writeText(dir.file("card0"), "");
    EXPECT_FALSE(hasRenderNode(dir.path()));
    test::writeText(dir.file("renderD128"), "");
    EXPECT_TRUE(hasRenderNode(dir.path()));
}

}  // namespace
}  // namespace quenmar
