#pragma once
// A self-signed certificate for 127.0.0.1, made by openssl for a test, in a folder of the test home.
#include <glib.h>

#include <string>

#include "window/web/WebTestSupport.h"

namespace quenmar::test {

struct SelfSignedCertificate {
    SelfSignedCertificate() {
        folder = testHome() + "/certificate-" + std::to_string(g_random_int());
        g_mkdir_with_parents(folder.c_str(), 0700);
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key() + " -out " + certificate() +
            " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null");
        auto line = run("openssl x509 -in " + certificate() + " -outform der | sha256sum");
        digest = line.substr(0, line.find(' '));
    }
    std::string certificate() const { return folder + "/cert.pem"; }
    std::string key() const { return folder + "/key.pem"; }
    std::string folder;
    std::string digest;

private:
    static std::string run(const std::string& command) {
        gchar* output = nullptr;
        gint status = 0;
        std::string line = "sh -c '" + command + "'";
        g_spawn_command_line_sync(line.c_str(), &output, nullptr, &status, nullptr);
        std::string text = output ? output : "";
        g_free(output);
        return text;
    }
};

}  // namespace quenmar::test
