/*
 * Asks for native messaging approval through real consent windows and checks what reaches the
 * answer callback. The windows are found among GTK's toplevels by a button's label, then either
 * answered by activating that button or withdrawn through the function that the request returned.
 * Windows and answers may arrive later through the main loop, so the tests wait for each before
 * judging it.
 */
#include "extensions/runtime/gtk/ConsentWindow.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "extensions/runtime/BrowserExtensionNativeMessaging.h"
#include "support/Wait.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

// Searches depth first, the widget itself before its children, and returns the first button whose
// label matches exactly, or null if there is none.
Gtk::Button* findButton(Gtk::Widget& widget, const std::string& label) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && button->get_label().raw() == label) return button;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = findButton(*child, label)) return found;
    }
    return nullptr;
}

TEST(ConsentWindow, OnlyTheConfirmButtonApproves) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    ScriptedDialogs prompts;
    ConsentDialogs dialogs(prompts);
    auto approve = dialogsNativeMessagingApproval(dialogs);

    // Each round asks anew, since one answer settles a question.
    for (const auto& [label, expected] : std::vector<std::pair<std::string, bool>>{{"Allow Connection", true},
                                                                                   {"Cancel", false}}) {
        SCOPED_TRACE(label);
        std::optional<bool> answer;
        // The tags in the title are plain text that Pango would read as markup if it were passed
        // on as such; the window has to open and work with them.
        approve({"Allow <b>Helper</b> to connect to an app?", "App: com.example.host", nullptr},
                [&](bool value) { answer = value; });
        Gtk::Button* button = nullptr;
        // The result of the wait is not used, because a timeout leaves button null and the
        // assertion below catches that. Hidden windows are skipped, as GTK lists them too.
        test::waitUntil([&] {
            for (auto* window : Gtk::Window::list_toplevels()) {
                if (window->get_visible()) button = findButton(*window, label);
                if (button) return true;
            }
            return false;
        });
        ASSERT_NE(button, nullptr);
        button->activate();
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, expected);
    }
}

// Gives null when no visible window has the button, so the same lookup serves to wait for a window
// to appear and to be gone.
Gtk::Window* visibleWindowWith(const std::string& buttonLabel) {
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (window->get_visible() && findButton(*window, buttonLabel)) return window;
    }
    return nullptr;
}

// Visits the widget and everything below it, so labels nested at any depth are reached.
template <typename Check>
void forEachLabel(Gtk::Widget& widget, const Check& check) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) check(*label);
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) forEachLabel(*child, check);
}

TEST(ConsentWindow, OpensWithNothingSelectedAndGoesWhenTheQuestionIsWithdrawn) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    ScriptedDialogs prompts;
    ConsentDialogs dialogs(prompts);
    auto approve = dialogsNativeMessagingApproval(dialogs);

    std::optional<bool> answer;
    auto withdraw = approve({"Allow Helper to connect to an app?", "App: com.example.host\nExecutable: /opt/host/run", nullptr},
                            [&](bool value) { answer = value; });
    ASSERT_TRUE(withdraw);
    Gtk::Window* window = nullptr;
    // The assignment inside the condition keeps the window that ended the wait for the checks
    // below.
    ASSERT_TRUE(test::waitUntil([&] { return (window = visibleWindowWith("Allow Connection")) != nullptr; }, 5));
    ASSERT_TRUE(test::waitForPaint(*window));
    // A selectable GTK label can select its whole text on taking focus, so the selection is
    // examined only once focus has been placed.
    ASSERT_TRUE(test::waitUntil([&] { return window->get_focus() != nullptr; }, 5));
    // Counted so that the check cannot pass merely because no selectable label was met.
    int selectable = 0;
    forEachLabel(*window, [&](Gtk::Label& label) {
        if (!label.get_selectable()) return;
        ++selectable;
        int start = 0, end = 0;
        EXPECT_FALSE(label.get_selection_bounds(start, end)) << label.get_text().raw() << ": " << start << "-" << end;
    });
    EXPECT_GT(selectable, 0);  // the text can still be selected and copied
    ASSERT_NE(window->get_focus(), nullptr);
    EXPECT_EQ(window->get_focus(), findButton(*window, "Allow Connection"));

    withdraw();
    // Looks the window up afresh by its label, since the old pointer may no longer be valid after
    // the withdrawal.
    EXPECT_TRUE(test::waitUntil([&] { return visibleWindowWith("Allow Connection") == nullptr; }, 5));
    test::letTimePass(0.2);  // an answer the closing might wrongly send has had time to come
    EXPECT_FALSE(answer.has_value());  // withdrawn, not answered
}

}  // namespace
}  // namespace quenmar
