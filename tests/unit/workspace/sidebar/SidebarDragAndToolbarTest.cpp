// Reordering by drag (payloads, when a drag starts, where a row lands) and the toolbar's states
// (tooltips, Ctrl+digits, downloads and update buttons).
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "workspace/sidebar/SidebarDragRules.h"
#include "workspace/sidebar/SidebarToolbarState.h"

namespace quenmar::sidebar {
namespace {

TEST(SidebarDragRules, DropArithmetic) {
    const std::vector<std::string> ids{"A", "B", "C"};
    struct Case {
        const char* dragged;
        int gap;
        std::optional<int> target;
    };
    for (const auto& c : std::vector<Case>{{"A", 2, 1},
                                           {"A", 3, 2},
                                           {"C", 0, 0},
                                           {"B", 0, 0},
                                           {"B", 3, 2},
                                           {"A", 0, std::nullopt},  // the gaps either side of a row do not move it
                                           {"A", 1, std::nullopt},
                                           {"C", 2, std::nullopt},
                                           {"C", 3, std::nullopt},
                                           {"X", 1, std::nullopt}}) {
        EXPECT_EQ(dropTargetIndex(ids, c.dragged, c.gap), c.target) << c.dragged << " at " << c.gap;
    }
}

TEST(SidebarDragRules, PayloadAndSearchText) {
    EXPECT_EQ(dragPayloadType(DragKind::tab), "org.quenmar.Quenmar.sidebar-tab");
    EXPECT_EQ(dragPayloadType(DragKind::pin), "org.quenmar.Quenmar.sidebar-pin");
    EXPECT_EQ(draggedID("0f3a6b2e-1c4d-4e5f-8a9b-0c1d2e3f4a5b"), "0F3A6B2E-1C4D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_FALSE(draggedID(""));
    EXPECT_FALSE(draggedID("https://example.com/"));
    EXPECT_FALSE(draggedID("0F3A6B2E-1C4D-4E5F-8A9B-0C1D2E3F4A5"));
    EXPECT_TRUE(canStartDrag(""));
    EXPECT_TRUE(canStartDrag(" \n\t\u00A0"));
    EXPECT_FALSE(canStartDrag(" a "));
}

// A shortcut table with the defaults of the Ctrl+digit commands, changed per case.
struct Bindings {
    std::map<std::string, std::optional<BrowserShortcut>> table;
    Bindings() {
        for (int i = 1; i <= 9; ++i) table["selectTab" + std::to_string(i)] = BrowserShortcut(std::to_string(i), modifier::command);
    }
    ShortcutLookup lookup() const {
        return [this](const std::string& id) -> std::optional<BrowserShortcut> {
            auto it = table.find(id);
            return it == table.end() ? std::nullopt : it->second;
        };
    }
};

TEST(SidebarToolbarState, ShortcutNumbers) {
    std::vector<WorkspaceTabSummary> ordered(10);
    for (int i = 0; i < 10; ++i) ordered[std::size_t(i)].id = "T" + std::to_string(i + 1);
    struct Case {
        const char* name;
        const char* tab;
        bool shows, recording;
        const char* command;  // rebinds this command
        std::optional<BrowserShortcut> binding;
        std::optional<int> number;
    };
    const BrowserShortcut unchanged("2", modifier::command);
    for (const auto& c : std::vector<Case>{
             {"default", "T2", true, false, "selectTab2", unchanged, 2},
             {"ninth", "T9", true, false, "selectTab9", BrowserShortcut("9", modifier::command), 9},
             {"tenth tab has no digit", "T10", true, false, "selectTab2", unchanged, std::nullopt},
             {"hints off", "T2", false, false, "selectTab2", unchanged, std::nullopt},
             {"while recording", "T2", true, true, "selectTab2", unchanged, std::nullopt},
             {"rebound to Ctrl+0", "T3", true, false, "selectTab3", BrowserShortcut("0", modifier::command), 0},
             {"with Shift", "T2", true, false, "selectTab2", BrowserShortcut("2", modifier::command | modifier::shift), std::nullopt},
             {"a letter", "T2", true, false, "selectTab2", BrowserShortcut("x", modifier::command), std::nullopt},
             {"unbound", "T2", true, false, "selectTab2", std::nullopt, std::nullopt},
             {"unknown tab", "T99", true, false, "selectTab2", unchanged, std::nullopt}}) {
        Bindings bindings;
        bindings.table[c.command] = c.binding;
        EXPECT_EQ(shortcutNumber(c.tab, ordered, c.shows, c.recording, bindings.lookup()), c.number) << c.name;
    }
}

TEST(SidebarToolbarState, TooltipsTakeTheFirstBoundCommand) {
    Bindings bindings;
    bindings.table["goBack"] = BrowserShortcut("[", modifier::command);
    const std::string backAlone = toolbarTooltip(ToolbarButton::back, bindings.lookup());
    EXPECT_EQ(backAlone, "Back (" + BrowserShortcut("[", modifier::command).displayString() + ")");
    bindings.table["goBackAlternate"] = BrowserShortcut(std::string(utf8FromScalar(special_key::leftArrow)), modifier::option);
    EXPECT_EQ(toolbarTooltip(ToolbarButton::back, bindings.lookup()),
              "Back (" + bindings.table["goBackAlternate"]->displayString() + ")");
    EXPECT_EQ(toolbarTooltip(ToolbarButton::forward, bindings.lookup()), "Forward");
    bindings.table["toggleSidebarAlternate"] = BrowserShortcut("s", modifier::command | modifier::control);
    EXPECT_EQ(toolbarTooltip(ToolbarButton::sidebarToggle, bindings.lookup()),
              "Hide Sidebar (" + bindings.table["toggleSidebarAlternate"]->displayString() + ")");
    EXPECT_EQ(toolbarTooltip(ToolbarButton::newTab, nullptr), "New Tab");
}

TEST(SidebarToolbarState, DownloadsButtonAndProgressSuffix) {
    struct Case {
        const char* name;
        bool visible;
        int active;
        std::optional<double> progress;
        bool highlighted;
        std::optional<double> ring;
        bool success;
        std::string tooltip;
    };
    for (const auto& c : std::vector<Case>{
             {"idle highlighted", true, 0, std::nullopt, true, std::nullopt, true, "Downloads"},
             {"two running", true, 2, 0.456, false, 0.456, true, "Active downloads: 2 \u00B7 46%"},
             {"three without progress", true, 3, std::nullopt, false, std::nullopt, true, "Active downloads: 3"},
             {"finished keeps no ring", true, 0, 0.8, false, std::nullopt, false, "Downloads"},
             {"hidden", false, 0, std::nullopt, false, std::nullopt, false, "Downloads"}}) {
        const auto s = downloadsButtonState(c.visible, c.active, c.progress, c.highlighted);
        EXPECT_EQ(s.hidden, !c.visible) << c.name;
        EXPECT_EQ(s.progress, c.ring) << c.name;
        EXPECT_EQ(s.successTint, c.success) << c.name;
        EXPECT_EQ(s.tooltip, c.tooltip) << c.name;
    }
    struct Suffix {
        double fraction;
        const char* text;
    };
    for (const auto& c : std::vector<Suffix>{{0.456, " \u00B7 46%"}, {0.005, " \u00B7 1%"}, {0.004, " \u00B7 0%"}, {1.7, " \u00B7 100%"},
                                             {-0.3, " \u00B7 0%"}, {std::nan(""), " \u00B7 0%"}, {1.0, " \u00B7 100%"}}) {
        EXPECT_EQ(downloadProgressSuffix(c.fraction), c.text) << c.fraction;
    }
}

TEST(SidebarToolbarState, UpdateButtonText) {
    EXPECT_EQ(updateButtonText(std::string("2.1")), "Install Quenmar 2.1 and relaunch");
    EXPECT_FALSE(updateButtonText(std::nullopt));
}

}  // namespace
}  // namespace quenmar::sidebar
