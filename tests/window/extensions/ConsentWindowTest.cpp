#include "extensions/runtime/gtk/ConsentWindow.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "extensions/runtime/BrowserExtensionNativeMessaging.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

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

    for (const auto& [label, expected] : std::vector<std::pair<std::string, bool>>{{"Allow Connection", true},
                                                                                   {"Cancel", false}}) {
        SCOPED_TRACE(label);
        std::optional<bool> answer;
        approve({"Allow <b>Helper</b> to connect to an app?", "App: com.example.host", nullptr},
                [&](bool value) { answer = value; });
        Gtk::Button* button = nullptr;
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

}  // namespace
}  // namespace quenmar
