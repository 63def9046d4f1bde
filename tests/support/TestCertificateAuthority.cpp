/*
 * Makes certificates by running openssl in the test's folder, and swaps GIO's default TLS database
 * for one that holds a given authority. The authority's constructor writes the key and certificate
 * that issueForLoopback() later signs with, so the folder must last as long as certificates are
 * issued.
 */
#include "support/TestCertificateAuthority.h"

#include <stdexcept>

#include "support/Command.h"
#include "support/TempDir.h"

namespace quenmar::test {
namespace {

void run(const std::string& command) {
    const auto result = runCommand(command);
    if (result.exitCode != 0) throw std::runtime_error("openssl failed: " + command + "\n" + result.output);
}

}  // namespace

// The paths are built from folder_, not from the parameter, which has been moved from; folder_
// must stay declared first.
TestCertificateAuthority::TestCertificateAuthority(std::string folder, const std::string& commonName)
    : folder_(std::move(folder)), certificate_(folder_ + "/authority.pem"), key_(folder_ + "/authority.key") {
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + shellQuote(key_) + " -out " + shellQuote(certificate_) + " -subj " +
        shellQuote("/CN=" + commonName) + " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>&1");
}

ServerCertificate TestCertificateAuthority::issueForLoopback(const std::string& name) const {
    const std::string base = folder_ + "/" + name;
    ServerCertificate issued{base + ".pem", base + ".key"};
    // openssl x509 takes the extensions from this file. The address stands as an IP entry because
    // clients match an IP address against that, not against a DNS name.
    writeText(base + ".ext", "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n"
                             "subjectAltName=IP:127.0.0.1\n");
    run("openssl req -newkey rsa:2048 -nodes -keyout " + shellQuote(issued.key) + " -out " + shellQuote(base + ".csr") + " -subj /CN=127.0.0.1 2>&1");
    run("openssl x509 -req -days 2 -in " + shellQuote(base + ".csr") + " -CA " + shellQuote(certificate_) + " -CAkey " + shellQuote(key_) +
        " -CAcreateserial -extfile " + shellQuote(base + ".ext") + " -out " + shellQuote(issued.certificate) + " 2>&1");
    return issued;
}

TrustedAuthority::TrustedAuthority(const std::string& certificateFile) {
    GError* error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(certificateFile.c_str(), &error);
    if (!database) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot read the test authority: " + message);
    }
    GTlsBackend* backend = g_tls_backend_get_default();
    previous_ = g_tls_backend_get_default_database(backend);  // a new reference
    g_tls_backend_set_default_database(backend, database);
    // The backend holds its own reference by now, so this one is given up.
    g_object_unref(database);
}

// Puts back the database found at construction, so nested objects must end in reverse order.
TrustedAuthority::~TrustedAuthority() {
    g_tls_backend_set_default_database(g_tls_backend_get_default(), previous_);
    if (previous_) g_object_unref(previous_);
}

}  // namespace quenmar::test
