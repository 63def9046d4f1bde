// The installation approval as a real GTK alert: the extension's name and permissions as plain text,
// a long list in the scrolling box, only "Install Extension" installing, and a cancelled installation
// taking its alert away.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "app/gtk/GtkDialogs.h"
#include "web/gtk/MessageDialogs.h"
#include "extensions/BrowserExtensions.h"
#include "support/Command.h"
#include "support/FakeExtensionEngine.h"
#include "support/Wait.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

template <typename T>
T* findWidget(Gtk::Widget& widget, const std::function<bool(T&)>& matches) {
    if (auto* typed = dynamic_cast<T*>(&widget); typed && matches(*typed)) return typed;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = findWidget<T>(*child, matches)) return found;
    }
    return nullptr;
}

Gtk::MessageDialog* visibleAlert() {
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_visible()) return dialog;
    }
    return nullptr;
}

TEST(ExtensionApprovalDialog, ShowsNameAndPermissionsAndOnlyTheInstallButtonInstalls) {
    ASSERT_TRUE(test::ensureGtk());
    GtkDialogs::install();
    test::TempDir temp;
    const auto source = temp.file("source");
    test::runCommand("mkdir -p " + test::shellQuote(source));
    // Markup in the name stays text; the long permission list moves into the scrolling box.
    std::string hosts;
    for (int i = 0; i < 16; ++i) hosts += std::string(i ? "," : "") + "\"https://site" + std::to_string(i) + ".example/*\"";
    test::writeText(source + "/manifest.json", R"({"manifest_version": 3, "name": "<b>Bold</b> Helper", "version": "1",
        "permissions": ["storage", "nativeMessaging"], "host_permissions": [)" + hosts + "]}");

    test::FakeExtensionEngine engine;
    BrowserExtensions::Options options;
    options.directory = temp.file("WebExtensions");
    options.engine = &engine;
    BrowserExtensions manager(options);

    for (const auto& [button, installs] : std::vector<std::pair<std::string, bool>>{{"Cancel", false}, {"Install Extension", true}}) {
        SCOPED_TRACE(button);
        std::optional<Status> result;
        manager.installPackage(source, nullptr, [&](Status s) { result.emplace(std::move(s)); });
        Gtk::MessageDialog* alert = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (alert = visibleAlert()) != nullptr; }, 20));
        EXPECT_EQ(alert->property_text().get_value(), "Install <b>Bold</b> Helper?");
        EXPECT_FALSE(alert->property_use_markup().get_value());
        EXPECT_EQ(alert->property_secondary_text().get_value(), "Review the permissions and website access requested below.");
        auto* box = findWidget<Gtk::TextView>(*alert, [](Gtk::TextView&) { return true; });
        ASSERT_NE(box, nullptr);
        const auto detail = box->get_buffer()->get_text().raw();
        // A folder never gets native messaging: the dialog does not promise it.
        EXPECT_EQ(detail.rfind("This extension will be able to:\n\n\u2022 storage\n", 0), 0u) << detail;
        EXPECT_NE(detail.find("\u2022 Read and change data on https://site15.example/*"), std::string::npos);
        test::letTimePass(0.3);  // the alert's text has laid out for the screenshot
        if (installs) test::screenshotDisplay("extension-approval");
        auto* chosen = findWidget<Gtk::Button>(*alert, [&](Gtk::Button& b) { return b.get_label().raw() == button; });
        ASSERT_NE(chosen, nullptr);
        chosen->activate();
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20));
        EXPECT_EQ(result->ok(), installs);
        EXPECT_EQ(manager.records().size(), installs ? 1u : 0u);
    }
    EXPECT_EQ(manager.records()[0].name, "<b>Bold</b> Helper");
}

TEST(ExtensionApprovalDialog, CancellingTheInstallationClosesItsAlert) {
    ASSERT_TRUE(test::ensureGtk());
    // The dialogs as the program installs them.
    GtkDialogs::install();
    MessageDialogs::install();
    test::TempDir temp;
    const auto source = temp.file("source");
    test::runCommand("mkdir -p " + test::shellQuote(source));
    test::writeText(source + "/manifest.json", R"({"manifest_version": 3, "name": "Plain Helper", "version": "1", "permissions": ["storage"]})");
    test::FakeExtensionEngine engine;
    BrowserExtensions::Options options;
    options.directory = temp.file("WebExtensions");
    options.engine = &engine;
    BrowserExtensions manager(options);
    const auto alertOnScreen = [] {
        return !test::runCommand("xdotool search --onlyvisible --name '^Install Plain Helper\\?$'").output.empty();
    };

    std::optional<Status> result;
    auto operation = manager.installPackage(source, nullptr, [&](Status s) { result.emplace(std::move(s)); });
    ASSERT_TRUE(test::waitUntil([&] { return visibleAlert() != nullptr && alertOnScreen(); }, 20));
    operation->cancel();
    EXPECT_TRUE(test::waitUntil([&] { return visibleAlert() == nullptr && !alertOnScreen(); }, 20));
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().message, "Extension installation was cancelled.");
    EXPECT_TRUE(manager.records().empty());
    EXPECT_FALSE(manager.isInstalling());
    manager.waitForFileWork();
    test::letTimePass(0.1);  // the cancelled job's answer has run: anything left behind would be left for good
    const auto left = test::runCommand("ls -A " + test::shellQuote(options.directory) + " 2>/dev/null").output;
    EXPECT_TRUE(left.empty()) << left;

    // The next installation's alert answers a real Return with its default button, "Install Extension".
    result.reset();
    manager.installPackage(source, nullptr, [&](Status s) { result.emplace(std::move(s)); });
    ASSERT_TRUE(test::waitUntil([&] { return visibleAlert() != nullptr && alertOnScreen(); }, 20));
    test::letTimePass(0.3);  // the alert takes keys once mapped; nothing shows when
    test::runCommand("xdotool search --onlyvisible --name '^Install Plain Helper\\?$' windowfocus --sync key Return");
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20));
    EXPECT_TRUE(result->ok()) << result->error().message;
    ASSERT_EQ(manager.records().size(), 1u);
    EXPECT_EQ(manager.records()[0].name, "Plain Helper");
    EXPECT_TRUE(test::waitUntil([&] { return visibleAlert() == nullptr; }, 20));
}

}  // namespace
}  // namespace quenmar
