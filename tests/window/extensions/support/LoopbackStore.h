#pragma once
// The store's sites on loopback over HTTPS: an authority made by openssl for this run (no key lives in
// the repository), trusted by this process's TLS while the store exists, and one server with a
// certificate it issued for 127.0.0.1.
#include <string>

#include "support/Command.h"
#include "support/CrxFixture.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestCertificateAuthority.h"

namespace quenmar::test {

// The update service of a store redirects to the package, as the real one does.
inline void serveStorePackage(LoopbackServer& store, const CrxFixture& crx) {
    store.route("/service/update2/crx", [&store, id = crx.identifier](const HttpRequest&) {
        HttpResponse response;
        response.status = 302;
        response.headers.push_back({"Location", store.url("/crx/" + id + ".crx")});
        return response;
    });
    store.route("/crx/" + crx.identifier + ".crx", HttpResponse{200, "application/x-chrome-extension", crx.package});
}

class LoopbackStore {
public:
    explicit LoopbackStore(const std::string& folder)
        : authority_(madeFolder(folder), "Quenmar Store Test Authority"),
          trust_(authority_.certificate()),
          certificate_(authority_.issueForLoopback("store")),
          server_(certificate_.certificate, certificate_.key) {}

    LoopbackServer& server() { return server_; }
    // For the setting browser.extensionStore.updateURL.
    std::string updateURL() const { return server_.url("/service/update2/crx"); }
    void servePackage(const CrxFixture& crx) { serveStorePackage(server_, crx); }
    // The files of the server's certificate, for a web view's network session to accept.
    const ServerCertificate& certificate() const { return certificate_; }

private:
    static std::string madeFolder(const std::string& path) {
        runCommand("mkdir -p " + shellQuote(path));
        return path;
    }

    TestCertificateAuthority authority_;
    TrustedAuthority trust_;
    ServerCertificate certificate_;
    LoopbackServer server_;
};

}  // namespace quenmar::test
