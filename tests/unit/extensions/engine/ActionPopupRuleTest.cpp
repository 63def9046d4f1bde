/*
 * Holds closesPopupAndPerformsAction to one set of facts that it must answer with true, and to
 * changes of that set. Each case alters its own copy through a small function, so no case sees the
 * changes of another.
 */
#include "extensions/engine/ActionPopupRule.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quenmar {
namespace {

TEST(ActionPopupRule, OnlyThatExtensionsVisiblePopupOnTheTabInFrontGivesWayToTheClick) {
    ActionPopupFacts open;
    open.uniqueIdentifier = kPopupToClickStoreIdentifier;
    open.popupVisible = true;
    open.popupTab = 7;
    open.currentTab = 7;
    struct Case {
        const char* name;
        std::function<void(ActionPopupFacts&)> change;
        bool closes;
    };
    // Clearing both tabs makes them equal, yet the answer must be false, so comparing the two tabs
    // is not enough. The last case sets both private flags because tabIsPrivate alone turns the
    // answer to false.
    const std::vector<Case> cases = {
        {"popup turned into a click", [](ActionPopupFacts&) {}, true},
        {"another extension", [](ActionPopupFacts& facts) { facts.uniqueIdentifier = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"; }, false},
        {"still presents a popup", [](ActionPopupFacts& facts) { facts.presentsPopup = true; }, false},
        {"popup not shown", [](ActionPopupFacts& facts) { facts.popupVisible = false; }, false},
        {"popup of another tab", [](ActionPopupFacts& facts) { facts.currentTab = 8; }, false},
        {"no tab in front", [](ActionPopupFacts& facts) { facts.currentTab.reset(); }, false},
        {"popup opened without a tab", [](ActionPopupFacts& facts) { facts.popupTab.reset(), facts.currentTab.reset(); }, false},
        {"private tab without private access", [](ActionPopupFacts& facts) { facts.tabIsPrivate = true; }, false},
        {"private tab with private access", [](ActionPopupFacts& facts) { facts.tabIsPrivate = facts.hasPrivateAccess = true; }, true},
    };
    for (const auto& c : cases) {
        // Puts the case name into a failure message, as the cases share one EXPECT line.
        SCOPED_TRACE(c.name);
        auto facts = open;
        c.change(facts);
        EXPECT_EQ(closesPopupAndPerformsAction(facts), c.closes);
    }
}

}  // namespace
}  // namespace quenmar
