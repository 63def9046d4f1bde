// End to end with real programs: Debian's browserpass, installed from the loopback store, shows its
// popup at the extensions button over a loopback page; through Debian's host, gpg and a real pass store
// (a key without passphrase, one entry for 127.0.0.1) the popup lists that entry.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "extensions/engine/gtk/ExtensionPageWindows.h"
#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "window/extensions/support/BrowserpassStore.h"
#include "window/extensions/support/ExtensionPage.h"
#include "window/extensions/support/ExtensionRuntime.h"
#include "window/web/WebTestSupport.h"

namespace quenmar {
namespace {

using test::shellQuote;

// An environment variable for the test's length; the host processes inherit it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = g_getenv(name)) previous_ = old;
        g_setenv(name, value.c_str(), TRUE);
    }
    ~ScopedVariable() {
        if (previous_) g_setenv(name_, previous_->c_str(), TRUE);
        else g_unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(BrowserpassPopup, ListsTheStoreEntryOfTheLoopbackPage) {
    test::ensureWebEnvironment();
    test::BrowserpassStore store;
    const auto gnupg = store.folder("gnupg");
    test::runCommand("chmod 700 " + shellQuote(gnupg));
    const auto passwords = store.home() + "/.password-store";
    ScopedVariable gnupgHome("GNUPGHOME", gnupg);
    ScopedVariable passwordStore("PASSWORD_STORE_DIR", passwords);
    const std::string environment = "GNUPGHOME=" + shellQuote(gnupg) + " PASSWORD_STORE_DIR=" + shellQuote(passwords) + " ";
    auto made = test::runCommand(environment + "gpg --batch --passphrase '' --quick-gen-key 'Quenmar Test <quenmar@example.invalid>' default default never 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    made = test::runCommand(environment + "pass init quenmar@example.invalid 2>&1 && printf 'secret\\n' | " + environment + "pass insert -e 127.0.0.1/alice 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    struct AgentStop {
        std::string environment;
        ~AgentStop() { test::runCommand(environment + "gpgconf --kill gpg-agent"); }
    } agentStop{environment};

    const auto identifier = store.publish();
    test::LoopbackServer site;
    site.route("/login", test::HttpResponse::page("Login"));
    test::TempDir data;
    test::TestWindows windows;
    // The engine comes first, as in the browser: the window's tabs are handed to it as they are made.
    test::ExtensionRuntime runtime(data.path());
    auto& window = windows.make();
    window.registerAsOpen();
    window.open(site.url("/login"));
    ASSERT_TRUE(test::waitUntil([&] { return window.selectedTab() && test::waitForLoad(*window.selectedTab(), site.url("/login")); }, 60));

    test::scriptedDialogs().answerAlert(0);  // Install Extension; the connection to the host is allowed by default
    const auto installed = runtime.run([&](auto done) {
        runtime.manager().installFromChromeWebStore(test::BrowserpassStore::detailURL(identifier), nullptr, nullptr, std::move(done));
    });
    ASSERT_TRUE(installed.ok()) << installed.error().message;
    const auto id = runtime.manager().records().at(0).id;
    ASSERT_TRUE(test::waitUntil([&] { return runtime.engine().readyBackgroundCount() == 1; }, 60));

    ASSERT_TRUE(runtime.manager().performAction(id).ok());
    auto* popover = runtime.engine().pageWindows().popover(id);
    ASSERT_NE(popover, nullptr);
    auto* view = WEBKIT_WEB_VIEW(popover->get_child()->get_first_child()->gobj());
    std::string text;
    const bool listed = test::waitUntil([&] {
        const auto shown = test::runInExtensionPage(view, "return document.body ? document.body.innerText : '';");
        text = shown.is_string() ? shown.get<std::string>() : shown.dump();
        return text.find("alice") != std::string::npos;
    }, 90);
    EXPECT_TRUE(listed) << text;
    RecordProperty("popup_text", text);
    window.removeFromOpenWindowControllers();
}

}  // namespace
}  // namespace quenmar
