#pragma once
// A throwaway certificate authority for a test: its key and certificate are made by openssl in a
// folder of the test when the test runs (no key lives in the repository), and it issues server
// certificates for 127.0.0.1. `TrustedAuthority` makes the process's TLS (GIO's default database, which
// every libsoup session uses) trust that authority alone while it exists.
#include <gio/gio.h>

#include <string>

namespace quenmar::test {

struct ServerCertificate {
    std::string certificate;  // PEM
    std::string key;          // PEM
};

class TestCertificateAuthority {
public:
    // Makes the authority in the folder (which must exist) under the given common name.
    TestCertificateAuthority(std::string folder, const std::string& commonName);
    const std::string& certificate() const { return certificate_; }
    // A certificate for the address 127.0.0.1 signed by this authority, valid now.
    ServerCertificate issueForLoopback(const std::string& name) const;

private:
    std::string folder_;
    std::string certificate_;
    std::string key_;
};

class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::string& certificateFile);
    ~TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    GTlsDatabase* previous_ = nullptr;
};

}  // namespace quenmar::test
