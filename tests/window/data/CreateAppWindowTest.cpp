/*
 * Runs the window that creates or edits an app bundle inside the test process, with scripted
 * dialogs and the destination and app data in a temporary folder. Each test first installs shared
 * settings and dialogs, then gives the controller its source bundle, data directory and
 * destination callback, and only then loads and shows the window. From there it types into the
 * fields, calls createApp() and judges the outcome by the fields, the alerts and the disk. The
 * settings and dialogs are process-wide, so both tests end by putting nullptr back.
 */
#include "data/gtk/CreateAppWindowController.h"

#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "base/JSONSettingsStorage.h"
#include "data/SettingsAddressResolver.h"
#include "data/GeneratedAppBundle.h"
#include "data/SystemService.h"
#include "foundation/FileOperations.h"
#include "support/FaultyFileOperations.h"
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
    const DataDirectory data(dir.file("data"), std::string("org.quenmar.Quenmar"));
    auto controller = CreateAppWindowController::create();
    controller->sourceBundle = test::ProgramHarness::builtBundle();
    controller->appData = &data;
    // Stays empty until the controller asks for a destination, which is how the test tells a
    // refused name from an accepted one.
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

    // The reserved name is typed with outer spaces and in capitals, so the refusal has to ignore
    // both.
    controller->nameField().set_text("  QUENMAR ");
    controller->createApp();
    EXPECT_TRUE(controller->errorLabel().get_visible());
    EXPECT_EQ(controller->errorLabel().get_text(), "Quenmar is the browser's own name. Choose another name.");
    EXPECT_FALSE(proposed);

    controller->nameField().set_text("Mail");
    // No createApp() runs between the edit and this check: changing the text alone has to clear
    // the message.
    EXPECT_FALSE(controller->errorLabel().get_visible()) << "an edit hides the error";
    controller->urlEntry().setText("not an address");
    controller->createApp();
    EXPECT_EQ(controller->errorLabel().get_text(), "Enter a full website address, such as https://www.example.com.");

    controller->urlEntry().setText("https://mail.example.com/");
    controller->isolateCookiesOption().set_active(true);
    controller->createApp();
    const auto app = dir.file("Apps/Mail.app");
    // The copy need not be finished when createApp() returns, so the test polls for the executable
    // before checking the rest.
    EXPECT_TRUE(test::waitUntil([&] { return FileOperations::system().isRegularFile(app + "/Contents/MacOS/quenmar"); }));
    // The name "Mail" is proposed as "Mail.app", which the callback turns into Apps/Mail.app under
    // the temporary folder.
    EXPECT_EQ(proposed, "Mail.app");
    EXPECT_TRUE(FileOperations::system().isRegularFile(app + "/Contents/MacOS/quenmar"));
    EXPECT_TRUE(GeneratedAppBundle::hasCustomIcon(app));
    // The app's record is kept in the data directory, apart from the bundle, in a folder named
    // after the bundle.
    EXPECT_TRUE(FileOperations::system().isRegularFile(dir.file("data/org.quenmar.Quenmar/Data/Apps/Mail.app/manifest.json")));
    EXPECT_FALSE(controller->window()->get_visible()) << "the window closes after creating";
    // No alert is expected; printing each one gives the reason when a check above has failed.
    for (const auto& alert : dialogs.alerts()) ADD_FAILURE() << "alert: " << alert.title << " / " << alert.detail;
    // The shared pointer refers to a local object, so it is cleared before that object goes out of
    // scope.
    Dialogs::setShared(nullptr);
    BrowserSettings::setShared(nullptr);
}

// The app's record cannot be written: creating and editing both say so over the window, which stays open
// with what was typed, and an edit is not announced as saved.
TEST(CreateAppWindow, ARecordThatCannotBeSavedIsReportedAndTheWindowKeepsItsFields) {
    ASSERT_TRUE(test::ensureGtk()) << "no display";
    test::TempDir dir;
    BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<JSONSettingsStorage>(dir.file("settings.json"))));
    installItemAddressResolver();
    ASSERT_TRUE(FileOperations::system().createDirectories(dir.file("Apps")));
    test::FaultyFileOperations files;
    const DataDirectory data(dir.file("data"), std::string("org.quenmar.Quenmar"), files);
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edit" : "create");
        // Made anew for each pass, so that alerts().front() is the alert of this pass and not the
        // one left from creating.
        ScriptedDialogs dialogs;
        Dialogs::setShared(&dialogs);
        auto controller = CreateAppWindowController::create();
        controller->sourceBundle = test::ProgramHarness::builtBundle();
        controller->appData = &data;
        controller->chooseDestination = [&](const std::string& name, std::function<void(std::optional<std::string>)> done) {
            done(dir.file("Apps/" + name));
        };
        bool announced = false;
        controller->onSave = [&](const QMItemRef&) { announced = true; };
        controller->loadWindow();
        controller->registerAsOpen();
        controller->setItem(std::make_shared<QMItem>("AAAAAAAA-0000-4000-8000-000000000000", "url", "https://mail.example.com/"));
        if (editing) controller->configureForEditing("Mail.app");
        controller->showWindow();
        ASSERT_TRUE(test::waitForPaint(*controller->window()));
        controller->nameField().set_text("Mail");
        controller->urlEntry().setText("https://mail.example.com/inbox");

        // Armed only once the window is up and filled in, so the failure falls on the save that
        // createApp() starts.
        files.failNext(test::FaultyFileOperations::Operation::write, "manifest.json");
        controller->createApp();
        ASSERT_TRUE(test::waitUntil([&] { return !dialogs.alerts().empty(); }));
        EXPECT_EQ(dialogs.alerts().front().title, "Error");
        EXPECT_NE(dialogs.alerts().front().detail.find(editing ? "Could not save app" : "Could not create app"), std::string::npos)
            << dialogs.alerts().front().detail;
        // The cause has to reach the person too, and it shows that the alert comes from the
        // injected failure and no other.
        EXPECT_NE(dialogs.alerts().front().detail.find("Injected failure"), std::string::npos) << dialogs.alerts().front().detail;
        EXPECT_TRUE(controller->window()->get_visible());
        EXPECT_EQ(controller->nameField().get_text(), "Mail");
        EXPECT_EQ(controller->urlEntry().text(), "https://mail.example.com/inbox");
        EXPECT_FALSE(announced);
        // The failed save leaves the window open, so the test closes it while the controller and
        // its dialogs still exist.
        controller->window()->close();
        Dialogs::setShared(nullptr);
    }
    BrowserSettings::setShared(nullptr);
}

}  // namespace
}  // namespace quenmar
