/*
 * Lets a test install a packed copy of browserpass through the browser's own update address.
 * Constructing the class redirects the shared settings and HOME for the whole process, and
 * destroying it puts HOME back and drops those settings. In between, publish() packs the
 * extension, registers the two download routes and writes the native host's manifest. Its result
 * feeds detailURL(), so it has to run before any install is tried.
 */
#pragma once
// Debian's browserpass extension served by a loopback HTTPS store as a CRX signed by a key of this run,
// and Debian's browserpass host allowed for its identifier in a home of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/BrowserSettings.h"
#include "extensions/BrowserExtensions.h"
#include "extensions/ChromeWebStore.h"
#include "foundation/gtk/SoupHttpClient.h"
#include "support/Command.h"
#include "support/CrxFixture.h"
#include "support/LoopbackServer.h"
#include "support/MemorySettingsStorage.h"
#include "support/TempDir.h"
#include "support/TestCertificateAuthority.h"
#include "support/Wait.h"

namespace quenmar::test {

class BrowserpassStore {
public:
    static constexpr const char* kFolder = "/usr/share/chromium/extensions/browserpass";
    static constexpr const char* kHostName = "com.github.browserpass.native";
    static constexpr const char* kHostBinary = "/usr/lib/browserpass/browserpass-native";

    // Points the settings at the store and HOME at a folder of its own (restored when it goes).
    BrowserpassStore() {
        // The members are built before this body runs, so the server can already give its address.
        settingsStorage_->set(settings_key::extensionStoreUpdateURL, store_.url("/service/update2/crx"));
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(settingsStorage_));
        if (!HttpClient::shared()) HttpClient::setShared(std::make_shared<SoupHttpClient>());
        // The value is copied before g_setenv, which may invalidate the pointer g_getenv returned.
        // An unset HOME leaves previousHome_ empty, and the destructor then unsets the variable
        // again.
        if (const char* home = g_getenv("HOME")) previousHome_ = home;
        g_setenv("HOME", folder("home").c_str(), TRUE);
    }
    ~BrowserpassStore() {
        if (previousHome_) g_setenv("HOME", previousHome_->c_str(), TRUE);
        else g_unsetenv("HOME");
        BrowserSettings::setShared(nullptr);
    }
    // A copy would restore HOME a second time, and the route handler holds this object's address.
    BrowserpassStore(const BrowserpassStore&) = delete;
    BrowserpassStore& operator=(const BrowserpassStore&) = delete;

    std::string home() const { return temp_.file("home"); }
    // Creates missing parents too and accepts a folder that already exists, so nested names and
    // repeated calls work.
    std::string folder(const std::string& name) const {
        runCommand("mkdir -p " + shellQuote(temp_.file(name)));
        return temp_.file(name);
    }

    // Packs the installed folder (its links followed), serves it and allows the host for its identifier;
    // gives the store identifier.
    std::string publish() {
        const auto zip = temp_.file("browserpass.zip");
        // Zipping "." from inside the folder keeps the entry paths relative to the extension's
        // root.
        EXPECT_EQ(runCommand("cd " + shellQuote(kFolder) + " && zip -q -X -r " + shellQuote(zip) + " .").exitCode, 0);
        const auto crx = makeCrxFixture(folder("keys"), zip);
        // The identifier is captured by value because the handler runs after crx is gone. For an
        // identifier "abc" it redirects to /crx/abc.crx, the path routed below.
        store_.route("/service/update2/crx", [this, id = crx.identifier](const HttpRequest&) {
            HttpResponse response;
            response.status = 302;
            response.headers.push_back({"Location", store_.url("/crx/" + id + ".crx")});
            return response;
        });
        store_.route("/crx/" + crx.identifier + ".crx", HttpResponse{200, "application/x-chrome-extension", crx.package});
        const auto hosts = folder("home/.config/quenmar/NativeMessagingHosts");
        writeText(hosts + "/" + kHostName + ".json", nlohmann::json{{"name", kHostName},
                                                                   {"description", "browserpass host"},
                                                                   {"path", kHostBinary},
                                                                   {"type", "stdio"},
                                                                   {"allowed_origins", {"chrome-extension://" + crx.identifier + "/"}}}
                                                        .dump());
        return crx.identifier;
    }

    static std::string detailURL(const std::string& identifier) { return "https://chromewebstore.google.com/detail/browserpass/" + identifier; }

private:
    // Declaration order matters: the authority's initializer calls folder(), which needs temp_,
    // and each later member draws on earlier ones. Destruction runs in reverse, so the server goes
    // before its certificate and the folder.
    TempDir temp_;
    std::optional<std::string> previousHome_;
    TestCertificateAuthority authority_{folder("authority"), "Quenmar Store Test Authority"};
    TrustedAuthority trust_{authority_.certificate()};
    ServerCertificate certificate_ = authority_.issueForLoopback("store");
    LoopbackServer store_{certificate_.certificate, certificate_.key};
    std::shared_ptr<MemorySettingsStorage> settingsStorage_ = std::make_shared<MemorySettingsStorage>();
};

}  // namespace quenmar::test
