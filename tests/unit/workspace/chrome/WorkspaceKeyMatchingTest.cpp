#include <gtest/gtest.h>

#include <map>

#include "workspace/chrome/WorkspaceKeyMatching.h"

namespace quenmar {
namespace {

constexpr auto cmd = modifier::command;
constexpr auto shift = modifier::shift;
const std::string kLeft = utf8FromScalar(special_key::leftArrow);
const std::string kRight = utf8FromScalar(special_key::rightArrow);

struct Table {
    bool recording = false;
    std::map<std::string, std::optional<BrowserShortcut>> overrides;
    WorkspaceKeyBindings bindings() {
        return {[this] { return recording; },
                [this](const std::string& id) -> std::optional<BrowserShortcut> {
                    if (auto found = overrides.find(id); found != overrides.end()) return found->second;
                    if (id.rfind("selectTab", 0) == 0) return BrowserShortcut(id.substr(9), cmd);
                    if (id == "goBackAlternate") return BrowserShortcut(kLeft, cmd);
                    if (id == "goForwardAlternate") return BrowserShortcut(kRight, cmd);
                    return std::nullopt;
                }};
    }
};

// What the matcher did: "tab 3", "back", "forward", or "" when it declined.
TEST(WorkspaceKeyMatching, Cases) {
    struct Case {
        const char* name;
        std::optional<BrowserShortcut> pressed;
        std::function<void(Table&)> setUp;
        bool tabClosure = true, backClosure = true, forwardClosure = true;
        bool textField = false;
        std::string did;
    };
    const std::vector<Case> cases = {
        {"Cmd-3 selects tab 3", BrowserShortcut("3", cmd), {}, true, true, true, false, "tab 3"},
        {"Cmd-9 selects tab 9", BrowserShortcut("9", cmd), {}, true, true, true, false, "tab 9"},
        {"without a tab closure digits are not tabs", BrowserShortcut("3", cmd), {}, false, true, true, false, ""},
        {"rebound: Shift-Cmd-2", BrowserShortcut("2", cmd | shift),
         [](Table& t) { t.overrides["selectTab2"] = BrowserShortcut("@", cmd); }, true, true, true, false, "tab 2"},
        {"rebound: plain Cmd-2 no longer matches", BrowserShortcut("2", cmd),
         [](Table& t) { t.overrides["selectTab2"] = BrowserShortcut("2", cmd | shift); }, true, true, true, false, ""},
        {"unbound tab is skipped", BrowserShortcut("4", cmd), [](Table& t) { t.overrides["selectTab4"] = std::nullopt; }, true, true, true,
         false, ""},
        {"the first matching number wins", BrowserShortcut("1", cmd), [](Table& t) { t.overrides["selectTab5"] = BrowserShortcut("1", cmd); },
         true, true, true, false, "tab 1"},
        {"recording matches nothing", BrowserShortcut("3", cmd), [](Table& t) { t.recording = true; }, true, true, true, false, ""},
        {"recording: not even back", BrowserShortcut(kLeft, cmd), [](Table& t) { t.recording = true; }, true, true, true, false, ""},
        {"no event", std::nullopt, {}, true, true, true, false, ""},
        {"extra modifier", BrowserShortcut("3", cmd | modifier::option), {}, true, true, true, false, ""},
        {"Cmd-Left goes back", BrowserShortcut(kLeft, cmd), {}, true, true, true, false, "back"},
        {"Cmd-Right goes forward", BrowserShortcut(kRight, cmd), {}, true, true, true, false, "forward"},
        {"back without a closure declines", BrowserShortcut(kLeft, cmd), {}, true, false, true, false, ""},
        {"a text field keeps Cmd-Left", BrowserShortcut(kLeft, cmd), {}, true, true, true, true, ""},
        {"a text field keeps Cmd-Right", BrowserShortcut(kRight, cmd), {}, true, true, true, true, ""},
        {"rebound back is not an arrow: a text field does not keep it", BrowserShortcut("[", cmd),
         [](Table& t) { t.overrides["goBackAlternate"] = BrowserShortcut("[", cmd); }, true, true, true, true, "back"},
        {"back unbound", BrowserShortcut(kLeft, cmd), [](Table& t) { t.overrides["goBackAlternate"] = std::nullopt; }, true, true, true, false,
         ""},
        {"other keys", BrowserShortcut("k", cmd), {}, true, true, true, false, ""},
    };
    for (const auto& c : cases) {
        Table table;
        if (c.setUp) c.setUp(table);
        std::string did;
        WorkspaceKeyActions actions;
        if (c.tabClosure) actions.selectTab = [&](int n) { did = "tab " + std::to_string(n); };
        if (c.backClosure) actions.back = [&] { did = "back"; };
        if (c.forwardClosure) actions.forward = [&] { did = "forward"; };
        const bool handled = performWorkspaceKeyEquivalent(c.pressed, c.textField, table.bindings(), actions);
        EXPECT_EQ(did, c.did) << c.name;
        EXPECT_EQ(handled, !c.did.empty()) << c.name;
    }
}

// The order in which the window content asks: who was asked, in order, and the answer.
TEST(HostKeyRouting, OrderOfAsking) {
    struct Case {
        const char* name;
        BrowserShortcut pressed;
        std::function<void(Table&)> setUp;
        bool handlerAnswers;
        bool pageAnswers;
        bool pageAlive;
        std::vector<std::string> asked;
        bool handled;
    };
    const std::vector<Case> cases = {
        {"a tab chord goes to the handler first; the page is never asked", BrowserShortcut("2", cmd), {}, true, true, true, {"handler"}, true},
        {"a rebound tab chord is a plain key: page first", BrowserShortcut("2", cmd),
         [](Table& t) { t.overrides["selectTab2"] = BrowserShortcut("2", cmd | shift); }, true, false, true, {"page", "handler"}, true},
        {"the page takes the key", BrowserShortcut("k", cmd), {}, true, true, true, {"page"}, true},
        {"recording: the page first", BrowserShortcut("2", cmd), [](Table& t) { t.recording = true; }, false, false, true, {"page", "handler"},
         false},
        // Declined once, the handler is not asked again for the same key press.
        {"a declined tab chord reaches the page, not the handler again", BrowserShortcut("2", cmd), {}, false, false, true,
         {"handler", "page"}, false},
        {"no page: the handler alone", BrowserShortcut("k", cmd), {}, true, true, false, {"handler"}, true},
        {"no page and nobody handles", BrowserShortcut("k", cmd), {}, false, true, false, {"handler"}, false},
    };
    for (const auto& c : cases) {
        Table table;
        if (c.setUp) c.setUp(table);
        std::vector<std::string> asked;
        HostKeyRouting routing;
        routing.bindings = table.bindings();
        routing.onKeyEquivalent = [&](const HostKeyEvent&) {
            asked.push_back("handler");
            return c.handlerAnswers;
        };
        std::function<bool(const HostKeyEvent&)> page;
        if (c.pageAlive)
            page = [&](const HostKeyEvent&) {
                asked.push_back("page");
                return c.pageAnswers;
            };
        EXPECT_EQ(routing.route(HostKeyEvent{c.pressed, 7}, page), c.handled) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(HostKeyRouting, TheAlternateHistoryKeysGoFirstOnlyWhenThePageHasFocusOutsideText) {
    struct Case {
        const char* name;
        BrowserShortcut pressed;
        bool pageHasFocusOutsideText;
        bool recording;
        bool askedBeforePage;
    };
    const std::vector<Case> cases = {
        {"back outside text", BrowserShortcut(kLeft, cmd), true, false, true},
        {"forward outside text", BrowserShortcut(kRight, cmd), true, false, true},
        {"back in a text field: the field moves by word", BrowserShortcut(kLeft, cmd), false, false, false},
        {"a plain arrow stays with the page", BrowserShortcut(kLeft, 0), true, false, false},
        {"recording a shortcut", BrowserShortcut(kLeft, cmd), true, true, false},
    };
    for (const auto& c : cases) {
        Table table;
        table.recording = c.recording;
        HostKeyRouting routing;
        routing.bindings = table.bindings();
        bool asked = false;
        routing.onKeyEquivalent = [&](const HostKeyEvent&) { return asked = true; };
        EXPECT_EQ(routing.beforePage(HostKeyEvent{c.pressed, 1}, c.pageHasFocusOutsideText), c.askedBeforePage) << c.name;
        EXPECT_EQ(asked, c.askedBeforePage) << c.name;
    }
}

TEST(HostKeyRouting, ADeclineIsForgottenForTheNextKeyPress) {
    Table table;
    HostKeyRouting routing;
    routing.bindings = table.bindings();
    int asked = 0;
    routing.onKeyEquivalent = [&](const HostKeyEvent&) { return ++asked, false; };
    EXPECT_FALSE(routing.beforePage(HostKeyEvent{BrowserShortcut("2", cmd), 1}));
    EXPECT_FALSE(routing.afterPage(HostKeyEvent{BrowserShortcut("2", cmd), 1}));
    EXPECT_EQ(asked, 1);
    // A different press, seen only after the page (it came from outside the content's capture).
    EXPECT_FALSE(routing.afterPage(HostKeyEvent{BrowserShortcut("2", cmd), 2}));
    EXPECT_EQ(asked, 2);
    // The page hands a declined press back for a second pass through the content: not asked again.
    EXPECT_FALSE(routing.beforePage(HostKeyEvent{BrowserShortcut("2", cmd), 3}));
    EXPECT_FALSE(routing.beforePage(HostKeyEvent{BrowserShortcut("2", cmd), 3}));
    EXPECT_FALSE(routing.afterPage(HostKeyEvent{BrowserShortcut("2", cmd), 3}));
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(routing.afterPage(HostKeyEvent{BrowserShortcut("k", cmd), 4}));
    EXPECT_FALSE(routing.afterPage(HostKeyEvent{BrowserShortcut("k", cmd), 4}));
    EXPECT_EQ(asked, 4);
}

}  // namespace
}  // namespace quenmar
