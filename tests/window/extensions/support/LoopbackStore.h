#pragma once
// The store's sites on loopback over HTTPS: an authority made by openssl for this run (no key lives in
// the repository), trusted by this process's TLS while the store exists, and one server with a
// certificate it issued for 127.0.0.1.
#include <string>

#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestCertificateAuthority.h"

namespace quenmar::test {

class LoopbackStore {
public:
    explicit LoopbackStore(const std::string& folder)
        : authority_(madeFolder(folder), "Quenmar Store Test Authority"),
          trust_(authority_.certificate()),
          certificate_(authority_.issueForLoopback("store")),
          server_(certificate_.certificate, certificate_.key) {}

    LoopbackServer& server() { return server_; }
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
