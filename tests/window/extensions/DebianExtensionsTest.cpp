// Real extensions that Debian packages install from ZIPs of their folders and start their background
// pages in the real engine; what goes wrong in those pages reaches the extension's row.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "foundation/Dialogs.h"
#include "foundation/FileOperations.h"
#include "support/Command.h"
#include "support/MemorySettingsStorage.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/ExtensionRuntime.h"
#include "window/support/GtkTestSupport.h"

namespace quenmar {
namespace {

using test::shellQuote;

struct DebianExtension {
    const char* name;    // as the manifest names it
    const char* folder;  // where the package installs it
};

class DebianExtensions : public ::testing::TestWithParam<DebianExtension> {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::ensureGtk());
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<test::MemorySettingsStorage>()));
        Dialogs::setShared(&dialogs);
    }
    void TearDown() override {
        Dialogs::setShared(nullptr);
        BrowserSettings::setShared(nullptr);
    }

    test::TempDir temp;
    test::TempDir data;
    ScriptedDialogs dialogs;
};

TEST_P(DebianExtensions, InstallFromAZipAndStartTheBackgroundPage) {
    // The packages link some of their files from other folders: the archive holds what the links name.
    const auto zip = temp.file("extension.zip");
    const auto zipped = test::runCommand("cd " + shellQuote(GetParam().folder) + " && zip -q -X -r " + shellQuote(zip) + " .");
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;

    test::ExtensionRuntime runtime(data.path());
    dialogs.answerAlert(0);
    const auto status = runtime.run([&](auto done) { runtime.manager().installPackage(zip, nullptr, std::move(done)); });
    ASSERT_TRUE(status.ok()) << status.error().message;
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_NE(dialogs.alerts()[0].title.find(GetParam().name), std::string::npos) << dialogs.alerts()[0].title;
    ASSERT_EQ(runtime.manager().records().size(), 1u);
    const auto id = runtime.manager().records()[0].id;

    ASSERT_TRUE(test::waitUntil([&] { return runtime.engine().readyBackgroundCount() == 1; }, 60));
    EXPECT_TRUE(runtime.manager().failures().empty());

    // What went wrong in the background page is what the extension's row shows.
    const auto context = runtime.runtime().context(id);
    ASSERT_TRUE(context.has_value());
    std::string errors;
    for (const auto& error : context->errors) errors += (errors.empty() ? "" : "\n") + error;
    RecordProperty("background_errors", errors);
    // Every namespace these packages use at start is there: nothing goes wrong.
    EXPECT_EQ(errors, "");
    const auto snapshots = runtime.manager().snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].errorMessage.value_or(""), errors);
}

INSTANTIATE_TEST_SUITE_P(Packages, DebianExtensions,
                         ::testing::Values(DebianExtension{"uBlock Origin", "/usr/share/chromium/extensions/ublock-origin"},
                                           DebianExtension{"KeePassXC-Browser", "/usr/share/webext/keepassxc-browser"}),
                         [](const ::testing::TestParamInfo<DebianExtension>& info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
}  // namespace quenmar
