// The toolbar button's values: the manifest's first values, per-tab values over the extension's own,
// and the colours extensions may give.
#include "extensions/engine/ExtensionActionModel.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

using nlohmann::json;

TEST(ExtensionActionModel, TabValuesWinUntilDroppedAndObserversHearEachChange) {
    ExtensionActionModel model;
    std::vector<std::string> heard;
    // A change to the extension's own values comes without a tab, so "A" in the list means the
    // whole extension and "A:7" means its values for tab 7.
    model.observe([&](const std::string& record, std::optional<std::int64_t> tabId) {
        heard.push_back(record + (tabId ? ":" + std::to_string(*tabId) : std::string()));
    });
    // A gives no default_title, so its name serves as the title. B has no action key and gets no
    // button, and C shows that version 2's browser_action is read as well.
    model.extensionLoaded("A", {{"manifest_version", 3}, {"name", "Named"}, {"action", {{"default_popup", "popup.html"}}}});
    model.extensionLoaded("B", {{"manifest_version", 3}, {"name", "No button"}});
    model.extensionLoaded("C", {{"manifest_version", 2}, {"browser_action", {{"default_title", "Old"}}}});
    EXPECT_FALSE(model.hasAction("B"));
    EXPECT_EQ(model.state("A", std::nullopt)->title, "Named");
    EXPECT_EQ(model.state("A", std::nullopt)->popup, "popup.html");
    EXPECT_EQ(model.state("C", 4)->title, "Old");

    model.setBadgeText("A", 7, "7");
    model.setBadgeText("A", std::nullopt, "all");
    model.setEnabled("A", 7, false);
    EXPECT_EQ(model.state("A", 7)->badgeText, "7");
    EXPECT_FALSE(model.state("A", 7)->enabled);
    EXPECT_EQ(model.state("A", 8)->badgeText, "all");
    EXPECT_TRUE(model.state("A", 8)->enabled);
    // An empty optional takes away the tab's own text, so the next read falls through to "all".
    model.setBadgeText("A", 7, std::nullopt);
    EXPECT_EQ(model.state("A", 7)->badgeText, "all");
    model.forgetTab(7);
    EXPECT_TRUE(model.state("A", 7)->enabled);
    model.extensionUnloaded("A");
    EXPECT_FALSE(model.state("A", std::nullopt));
    // B's load leaves no entry, and clearing tab 7's text and forgetTab together account for a
    // single "A:7".
    EXPECT_EQ(heard, (std::vector<std::string>{"A", "C", "A:7", "A", "A:7", "A:7", "A"}));
}

TEST(ExtensionActionModel, ColoursAreHexOrFourBytes) {
    // Short hex doubles each digit: #F80 reads as ff, 88, 00, which is 255, 136, 0. Alpha is 255
    // unless eight digits give it, as 44 gives 68. Arrays need exactly four numbers, none above
    // 255.
    const std::vector<std::pair<json, std::optional<std::array<int, 4>>>> cases = {
        {"#ff8000", std::array<int, 4>{255, 128, 0, 255}},
        {"#F80", std::array<int, 4>{255, 136, 0, 255}},
        {"#11223344", std::array<int, 4>{17, 34, 51, 68}},
        {json::array({1, 2, 3, 4}), std::array<int, 4>{1, 2, 3, 4}},
        {json::array({1, 2, 3}), std::nullopt},
        {json::array({1, 2, 3, 256}), std::nullopt},
        {"#12345", std::nullopt},
        {"#gg0000", std::nullopt},
        {"red", std::nullopt},
        {7, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        auto parsed = parseActionColor(value);
        // Stops before a refused value could be dereferenced below.
        ASSERT_EQ(parsed.ok(), expected.has_value()) << value.dump();
        if (expected) {
            EXPECT_EQ(*parsed, *expected) << value.dump();
        }
    }
}

}  // namespace
}  // namespace quenmar
