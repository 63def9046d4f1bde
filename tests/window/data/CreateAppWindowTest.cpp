#include "data/gtk/CreateAppWindowController.h"

#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "data/SettingsAddressResolver.h"
#include "data/GeneratedAppBundle.h"
#include "foundation/FileOperations.h"
#include "support/ProgramHarness.h"
#include "foundation/Dialogs.h"
#include "support/TempDir.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

TEST(CreateAppWindow, ValidatesThenInstallsACopyOfTheBundleWithTheIcon) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    test::TempDir dir;
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
    installItemAddressResolver();
    ScriptedDialogs dialogs;
    Dialogs::setShared(&dialogs);

    ASSERT_TRUE(FileOperations::system().createDirectories(dir.file("Apps")));
    auto controller = CreateAppWindowController::create();
    controller->sourceBundle = test::ProgramHarness::builtBundle();
    std::optional<std::string> proposed;
    controller->chooseDestination = [&](const std::string& name, std::function<void(std::optional<std::string>)> done) {
        proposed = name;
        done(dir.file("Apps/" + name));
    };
    controller->loadWindow();
    controller->registerAsOpen();
    controller->setItem(std::make_shared<QMItem>("AAAAAAAA-0000-4000-8000-000000000000", "url", "https://mail.example.com/"));
    controller->showWindow();
    ASSERT_TRUE(test::waitForPaint(*controller->window()));
    test::screenshotDisplay("create-app-window");

    controller->nameField().set_text("  QUENMAR ");
    controller->createApp();
    EXPECT_TRUE(controller->errorLabel().get_visible());
    EXPECT_EQ(controller->errorLabel().get_text(), "Quenmar is the browser's own name. Choose another name.");
    EXPECT_FALSE(proposed);

    controller->nameField().set_text("Mail");
    EXPECT_FALSE(controller->errorLabel().get_visible()) << "an edit hides the error";
    controller->urlEntry().setText("not an address");
    controller->createApp();
    EXPECT_EQ(controller->errorLabel().get_text(), "Enter a full website address, such as https://www.example.com.");

    controller->urlEntry().setText("https://mail.example.com/");
    controller->isolateCookiesOption().set_active(true);
    controller->createApp();
    const auto app = dir.file("Apps/Mail.app");
    EXPECT_TRUE(test::waitUntil([&] { return FileOperations::system().isRegularFile(app + "/Contents/MacOS/quenmar"); }));
    EXPECT_EQ(proposed, "Mail.app");
    EXPECT_TRUE(FileOperations::system().isRegularFile(app + "/Contents/MacOS/quenmar"));
    EXPECT_TRUE(GeneratedAppBundle::hasCustomIcon(app));
    EXPECT_FALSE(controller->window()->get_visible()) << "the window closes after creating";
    for (const auto& alert : dialogs.alerts()) ADD_FAILURE() << "alert: " << alert.title << " / " << alert.detail;
    Dialogs::setShared(nullptr);
    BrowserSettings::setShared(nullptr);
}

}  // namespace
}  // namespace quenmar
