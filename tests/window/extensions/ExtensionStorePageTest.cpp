// The browser's own install button on a store detail page served over HTTPS on loopback: it replaces the
// store's disabled button, installs on a real pointer click and follows the installation; clicks and posts
// made by the page's own scripts never install; leaving restores the store's button.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "extensions/BrowserExtensions.h"
#include "extensions/ChromeWebStore.h"
#include "extensions/store/gtk/BrowserExtensionStore.h"
#include "foundation/Dialogs.h"
#include "foundation/GObjectPtr.h"
#include "foundation/HttpClient.h"
#include "foundation/gtk/SoupHttpClient.h"
#include "support/CrxFixture.h"
#include "support/FakeExtensionEngine.h"
#include "support/MemorySettingsStorage.h"
#include "window/extensions/support/LoopbackStore.h"
#include "window/support/GtkTestSupport.h"
#include "window/support/WebViewTestSupport.h"
#include "window/web/WebTestSupport.h"

namespace quenmar {
namespace {

// The store button starts disabled and carries an id and a class that the tests read back. SetUp
// serves this same markup at the detail address and at the category address, so a difference in
// what the tests see there comes from the address and not from the content.
const char* kDetailPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Store</title>
<style>button { padding: 10px 24px; border-radius: 20px; background: #1a73e8; color: white; border: none; }</style></head>
<body><h1>Fixture Extension</h1><div id="actions"><button id="store-button" class="store-button" disabled>Available on Chrome</button></div>
<script>window.pageClicks = 0; document.addEventListener('click', () => window.pageClicks++);</script></body></html>)";

// SetUp prepares the store, the settings, the manager and the held download, but leaves
// `integration` empty. Each test creates it before its first load, so that it is attached to the
// view when the page arrives. Members are built in declaration order, and several depend on
// earlier ones.
class ExtensionStorePage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtkReady) << "no display";
        auto storage = std::make_shared<test::MemorySettingsStorage>();
        storage->set(settings_key::extensionStoreUpdateURL, store.updateURL());
        // The page origin must name the loopback server, because `origin` is read from these
        // settings at the end of SetUp and decides which pages count as the store's.
        storage->set(settings_key::extensionStorePageOrigin, store.server().url(""));
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(storage));
        // Set just once per process: TearDown clears the dialogs and settings but leaves this
        // client for the next test.
        if (!HttpClient::shared()) HttpClient::setShared(std::make_shared<SoupHttpClient>());
        Dialogs::setShared(&dialogs);

        // The package comes before the routes because the detail path contains its identifier.
        crx = makePackage();
        auto& server = store.server();
        server.route("/detail/fixture-extension/" + crx.identifier, test::HttpResponse{200, "text/html", kDetailPage});
        server.route("/category/extensions", test::HttpResponse{200, "text/html", kDetailPage});
        store.servePackage(crx);

        // Only the test's own network session accepts the store's certificate.
        GError* error = nullptr;
        auto certificate = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(store.certificate().certificate.c_str(), &error));
        ASSERT_TRUE(certificate) << (error ? error->message : "");
        webkit_network_session_allow_tls_certificate_for_host(session.get(), certificate.get(), "127.0.0.1");

        BrowserExtensions::Options options;
        options.directory = temp.file("WebExtensions");
        options.engine = &engine;
        manager = std::make_unique<BrowserExtensions>(options);
        // The download waits until the test lets it go, so that the page can be seen installing.
        auto download = manager->downloadChromeExtension;
        // Counts the request and stores the real download in `release` instead of starting it. The
        // original function was copied beforehand, so the wrapper does not call itself. The caller
        // gets a function that does nothing, and what the real download returns is dropped.
        manager->downloadChromeExtension = [this, download](const std::string& url, std::function<void(Result<std::string>)> done) {
            ++downloads;
            release = [download, url, done] { (void)download(url, done); };
            return std::function<void()>([] {});
        };
        origin = ChromeWebStorePageOrigin::fromSettings(BrowserSettings::shared());
    }
    // Runs even when an assertion stopped SetUp early, hence the check on `manager`. The
    // integration goes first because it was given the manager and the view. Queued file work is
    // then finished while the temporary folder still exists, and the shared pointer to `dialogs`
    // is cleared before that member dies.
    void TearDown() override {
        integration.reset();
        if (manager) manager->waitForFileWork();
        Dialogs::setShared(nullptr);
        BrowserSettings::setShared(nullptr);
    }

    test::CrxFixture makePackage() {
        const auto source = temp.file("source");
        test::runCommand("mkdir -p " + test::shellQuote(source) + " " + test::shellQuote(temp.file("keys")));
        test::writeText(source + "/manifest.json", R"({"manifest_version": 3, "name": "Store Fixture", "version": "1.2"})");
        const auto zip = temp.file("store.zip");
        // Zipping from inside the folder puts manifest.json at the root of the archive rather than
        // under a directory.
        EXPECT_EQ(test::runCommand("cd " + test::shellQuote(source) + " && zip -q -X -r " + test::shellQuote(zip) + " .").exitCode, 0);
        return test::makeCrxFixture(temp.file("keys"), zip);
    }

    std::string detailURL() { return store.server().url("/detail/fixture-extension/" + crx.identifier); }
    // Page-world script, answered as text.
    std::string inPage(const std::string& script) { return test::evaluate(page.view(), script).value_or("<exception>"); }
    // `property` is a JavaScript expression over `b`, the button found by its data attribute. The
    // result is turned into text, so a boolean reads "true" or "false". A missing button gives
    // "none", which makes ourButton("b") a test for presence.
    std::string ourButton(const std::string& property) {
        return inPage("(() => { const b = document.querySelector('[data-quenmar-store-install]'); return b ? String(" + property + ") : 'none'; })()");
    }
    // A round trip through the store's own world: what our script posted before it has arrived.
    void roundTripThroughStoreWorld() {
        bool done = false;
        webkit_web_view_evaluate_javascript(page.view(), "1", -1, integration->contentWorld().c_str(), nullptr, nullptr,
                                            +[](GObject* source, GAsyncResult* result, gpointer flag) {
                                                // The finish call hands over a reference, or null on
                                                // failure. The flag is set in both cases, so the
                                                // wait ends when the evaluation completes, whether
                                                // or not it succeeded.
                                                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                                                    g_object_unref(value);
                                                *static_cast<bool*>(flag) = true;
                                            },
                                            &done);
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }

    const bool gtkReady = test::ensureGtk();  // before the window below
    test::TempDir temp;
    test::LoopbackStore store{temp.file("authority")};
    ScriptedDialogs dialogs;
    test::FakeExtensionEngine engine;
    test::CrxFixture crx;
    std::unique_ptr<BrowserExtensions> manager;
    // Empty until the manager asks for a download. Calling it earlier would throw, so the test
    // first waits for `downloads` to reach 1.
    std::function<void()> release;
    int downloads = 0;
    ChromeWebStorePageOrigin origin;
    // Declared before `page`, whose initializer uses it.
    GObjectPtr<WebKitNetworkSession> session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    test::WebViewWindow page{session.get()};
    std::unique_ptr<BrowserExtensionStore> integration;
};

TEST_F(ExtensionStorePage, ReplacesTheStoreButtonAndInstallsOnlyOnARealClick) {
    integration = std::make_unique<BrowserExtensionStore>(page.view(), *manager, origin);
    int changes = 0;
    integration->onChange = [&] { ++changes; };
    ASSERT_TRUE(page.loadAndWait(detailURL()));

    // Polled, because the button may appear after the load has finished; until then the helper
    // answers "none".
    ASSERT_TRUE(test::waitUntil([&] { return ourButton("b.textContent") == "Add to Quenmar"; })) << ourButton("b.textContent");
    EXPECT_EQ(inPage("document.getElementById('store-button').style.display"), "none");
    EXPECT_EQ(ourButton("b.disabled"), "false");
    EXPECT_EQ(ourButton("b.className"), "store-button");
    // The page's content and the integration's own state are separate, so the second is waited for
    // as well before it is read.
    ASSERT_TRUE(test::waitUntil([&] { return integration->isButtonPlaced(); }));
    EXPECT_EQ(integration->extensionIdentifier(), crx.identifier);
    EXPECT_TRUE(integration->isButtonEnabled());
    ASSERT_TRUE(test::waitForPaint(page.window()));
    test::screenshotDisplay("extension-store-page-add");

    // The page's own scripts: a synthetic click and a post to the handler go nowhere.
    EXPECT_EQ(inPage("document.querySelector('[data-quenmar-store-install]').click(); 'clicked'"), "clicked");
    // The chain stops at the first missing link, so "undefined" is the answer whichever part the
    // page's world lacks.
    EXPECT_EQ(inPage("typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quenmarExtensionStore)"), "undefined");
    // With the handler absent, reaching for postMessage throws, and the catch turns that into
    // "refused".
    EXPECT_EQ(inPage("(() => { try { window.webkit.messageHandlers.quenmarExtensionStore.postMessage({action: 'install'}); return 'posted'; } "
                     "catch (e) { return 'refused'; } })()"),
              "refused");
    // Without this wait the zero below could pass merely because a posted message had not yet
    // arrived.
    roundTripThroughStoreWorld();
    EXPECT_EQ(downloads, 0);
    EXPECT_FALSE(manager->isInstalling());

    // A real pointer click installs; the button follows the states.
    dialogs.answerAlert(0);  // Install Extension
    ASSERT_TRUE(test::clickElement(page.view(), "[data-quenmar-store-install]", 1, false));
    ASSERT_TRUE(test::waitUntil([&] { return downloads == 1; }, 30));
    ASSERT_TRUE(test::waitUntil([&] { return ourButton("b.textContent") == "Installing…"; }));
    EXPECT_EQ(ourButton("b.disabled"), "true");
    EXPECT_EQ(integration->buttonTitle(), "Installing…");
    test::screenshotDisplay("extension-store-page-installing");
    // Starts the held download, which leads on to the approval alert answered above.
    release();
    ASSERT_TRUE(test::waitUntil([&] { return ourButton("b.textContent") == "Added to Quenmar"; }, 60));
    ASSERT_EQ(dialogs.alerts().size(), 1u) << "the approval, once the package was read";
    EXPECT_EQ(dialogs.alerts()[0].parent, &page.window()) << "asked on the page's window";
    EXPECT_EQ(ourButton("b.disabled"), "true");
    ASSERT_EQ(manager->records().size(), 1u);
    EXPECT_EQ(manager->records()[0].storeIdentifier, crx.identifier);
    EXPECT_FALSE(integration->isButtonEnabled());
    test::screenshotDisplay("extension-store-page-added");

    // Leaving: the store's own button comes back.
    integration->disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return ourButton("b") == "none"; }));
    // An empty inline value shows that the hiding style was removed, not replaced by another one.
    EXPECT_EQ(inPage("document.getElementById('store-button').style.display"), "");
}

TEST_F(ExtensionStorePage, OtherStorePagesGetNoButtonAndANewPageKeepsOtherScripts) {
    // Another feature's script in the same view survives the store's disconnection.
    WebKitUserScript* other = webkit_user_script_new("document.documentElement.dataset.other = 'yes';", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    // The content manager takes its own reference, so the local one can be dropped right after.
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(page.view()), other);
    webkit_user_script_unref(other);
    integration = std::make_unique<BrowserExtensionStore>(page.view(), *manager, origin);

    ASSERT_TRUE(page.loadAndWait(store.server().url("/category/extensions")));
    // Gives the store's script time to report before the absence of a button is checked.
    roundTripThroughStoreWorld();
    EXPECT_FALSE(integration->extensionIdentifier());
    EXPECT_EQ(ourButton("b"), "none");

    ASSERT_TRUE(page.loadAndWait(detailURL()));
    ASSERT_TRUE(test::waitUntil([&] { return ourButton("b.textContent") == "Add to Quenmar"; }));
    integration->disconnect();
    // User scripts run again on each load, so a fresh load shows which ones are still registered:
    // the other script marks the new document, while no install button appears.
    ASSERT_TRUE(page.loadAndWait(detailURL()));
    EXPECT_EQ(inPage("document.documentElement.dataset.other"), "yes");
    EXPECT_EQ(ourButton("b"), "none") << "the store's script is gone for good";
    EXPECT_EQ(inPage("document.getElementById('store-button').style.display"), "");
}

}  // namespace
}  // namespace quenmar
