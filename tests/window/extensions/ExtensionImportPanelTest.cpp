// The import panel is a real GTK chooser; without a desktop portal GTK shows its own dialog, which the test
// answers like a user would.
#include "extensions/gtk/ExtensionImportPanel.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <chrono>

#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

// Compares local paths as exact strings. Both the GFile and the path string belong to the caller
// here and are released; a chooser with no selection, or a file without a local path, counts as
// not selected.
bool isSelected(GtkWidget* chooser, const std::string& path) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser));
    if (!file) return false;
    char* selected = g_file_get_path(file);
    const bool same = selected && path == selected;
    g_free(selected);
    g_object_unref(file);
    return same;
}

TEST(ExtensionImportPanel, ChoosesAnArchiveOrAFolderOrNothing) {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    // No Gtk::Application is created here to set up gtkmm's wrappers, so this has to come before
    // the first Gtk::Window.
    Gtk::init_gtkmm_internals();
    test::TempDir dir;
    test::writeText(dir.file("ext.CRX"), "Cr24");
    auto* parent = new Gtk::Window();
    parent->present();

    // One answer to the panel: an empty file selects nothing before the response, and an empty
    // expected value means the callback must deliver no path.
    struct Case {
        ExtensionImportPanel::Kind kind;
        std::string file;
        int response;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {ExtensionImportPanel::Kind::archive, dir.file("ext.CRX"), GTK_RESPONSE_ACCEPT, dir.file("ext.CRX")},
        {ExtensionImportPanel::Kind::folder, dir.path(), GTK_RESPONSE_ACCEPT, dir.path()},
        {ExtensionImportPanel::Kind::archive, "", GTK_RESPONSE_CANCEL, std::nullopt},
    };
    for (const auto& item : cases) {
        bool answered = false;
        std::optional<std::string> chosen;
        // The answer comes through the main context, so the callback fills these two locals while
        // the loops below iterate it.
        ExtensionImportPanel::choose(*parent, item.kind, [&](std::optional<std::string> path) {
            answered = true;
            chosen = path;
        });
        GtkWidget* chooser = test::findFileChooser(ExtensionImportPanel::message());
        ASSERT_TRUE(chooser) << "no panel titled with the message";
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
                  item.kind == ExtensionImportPanel::Kind::folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
        if (!item.file.empty()) {
            GFile* file = g_file_new_for_path(item.file.c_str());
            gtk_file_chooser_set_file(GTK_FILE_CHOOSER(chooser), file, nullptr);
            g_object_unref(file);
            // The chooser loads the folder asynchronously and accepts only once the file is selected.
            const auto loaded = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!isSelected(chooser, item.file) && std::chrono::steady_clock::now() < loaded) g_main_context_iteration(nullptr, FALSE);
            // Fifty more non-blocking turns let work still queued after the selection run before
            // the response is sent.
            for (int spin = 0; spin < 50; ++spin) g_main_context_iteration(nullptr, FALSE);
        }
        // GtkDialog is deprecated in newer GTK 4, yet sending its response stands in for clicking
        // the button.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_dialog_response(GTK_DIALOG(chooser), item.response);
        G_GNUC_END_IGNORE_DEPRECATIONS
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answered && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
        // For the cancelled case chosen is already nullopt at the start, so only this flag shows
        // that the callback ran.
        ASSERT_TRUE(answered);
        EXPECT_EQ(chosen, item.expected);
    }
    delete parent;
}

}  // namespace
}  // namespace quenmar
