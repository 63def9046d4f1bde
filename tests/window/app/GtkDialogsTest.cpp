/*
 * Opens the alert and the text prompt as real GTK dialogs and answers them from code. A test shows
 * a dialog, runs the main loop, finds the dialog among the toplevel windows and then sends a
 * response or a key's signal. The answer comes back through the callback given when the dialog was
 * shown.
 */
#include "app/gtk/GtkDialogs.h"

#include <gtest/gtest.h>
#include <gtkmm/init.h>

#include "base/Alerts.h"

namespace quenmar {
namespace {

// Handles what is ready without blocking. The inner loop stops as soon as nothing is pending; the
// further rounds pick up work that becomes ready a moment later.
void iterate() {
    for (int i = 0; i < 50; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {}
    }
}

// Lets pending work finish first, then returns a visible message dialog or null. Hidden ones are
// skipped, so an answered dialog that still exists does not count as open.
Gtk::MessageDialog* openDialog() {
    iterate();
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_visible()) return dialog;
    }
    return nullptr;
}

// Searches depth first below the root, which is not tested itself. Returns null if no descendant
// has the type.
template <typename T>
T* findChild(Gtk::Widget& root) {
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* match = dynamic_cast<T*>(child)) return match;
        if (auto* nested = findChild<T>(*child)) return nested;
    }
    return nullptr;
}

class GtkDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        // Registers the gtkmm wrapper types. The dynamic casts in the helpers rely on widgets
        // being wrapped in their real C++ class.
        Gtk::init_gtkmm_internals();
    }
    GtkDialogs dialogs;
};

TEST_F(GtkDialogsTest, AlertAnswersTheChosenButtonAsynchronously) {
    std::optional<int> answer;
    AlertRequest request{.title = "<b>Title</b>", .detail = "Detail & more", .buttons = {"Replace", "Cancel"},
                         .style = AlertStyle::critical, .accessoryText = "Long text"};
    dialogs.showAlert(request, [&](int button) { answer = button; });
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property_text().get_value(), "<b>Title</b>");
    EXPECT_FALSE(dialog->property_use_markup().get_value());
    EXPECT_EQ(dialog->property_secondary_text().get_value(), "Detail & more");
    auto* accessory = findChild<Gtk::TextView>(*dialog);
    ASSERT_NE(accessory, nullptr);
    EXPECT_EQ(accessory->get_buffer()->get_text(), "Long text");
    EXPECT_FALSE(accessory->get_editable());
    // Showing the alert returned without waiting for a choice.
    EXPECT_FALSE(answer);
    // Responses are button indexes, so 1 is "Cancel".
    dialog->response(1);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(openDialog(), nullptr);

    AlertRequest closed;
    closed.title = "Closed";
    dialogs.showAlert(closed, [&](int button) { answer = button; });
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // This is the response GTK sends when a dialog's window is closed. It is answered with -1,
    // which cannot be a button index.
    dialog->response(Gtk::ResponseType::DELETE_EVENT);
    EXPECT_EQ(answer, -1);
}

TEST_F(GtkDialogsTest, PromptConfirmsWithReturnAndCancelsWithoutText) {
    std::vector<PromptAnswer> answers;
    promptText("Window width", "Enter a width in points", [&](PromptAnswer answer) { answers.push_back(answer); }, dialogs);
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto* entry = findChild<Gtk::Entry>(*dialog);
    ASSERT_NE(entry, nullptr);
    entry->set_text("1024");
    // The entry wraps an inner text widget that handles the keys, so Return has to be simulated
    // there.
    auto* text = findChild<Gtk::Text>(*entry);
    ASSERT_NE(text, nullptr);
    g_signal_emit_by_name(text->gobj(), "activate");  // Return's key binding in the field
    // The default button shows its press briefly before it answers.
    const auto end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (answers.empty() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text, "1024");
    EXPECT_TRUE(answers[0].confirmed);

    promptText("Window width", "", [&](PromptAnswer answer) { answers.push_back(answer); }, dialogs);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    findChild<Gtk::Entry>(*dialog)->set_text("typed");
    // The cancelling response leaves the answer unconfirmed even though text was typed.
    dialog->response(1);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1].confirmed);
}

}  // namespace
}  // namespace quenmar
