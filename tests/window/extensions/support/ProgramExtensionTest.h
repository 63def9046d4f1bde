#pragma once
// A test of the real program with a small extension written for it: the extension is installed into the
// program's store before launch, and reports what it saw to the loopback server as JSON.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/LoopbackServer.h"
#include "support/ProgramHarness.h"
#include "support/TempDir.h"

namespace quenmar::test {

class ProgramExtensionTest : public ::testing::Test {
protected:
    // Writes the extension's files (the manifest among them) and installs it into the program's store.
    void install(const std::map<std::string, std::string>& files) {
        const auto source = temp.file("extension");
        runCommand("mkdir -p " + shellQuote(source));
        for (const auto& [name, text] : files) writeText(source + "/" + name, text);
        const auto store = harness.dataDirectory() + "/WebExtensions";
        runCommand("mkdir -p " + shellQuote(store));
        const auto result = runCommand(std::string(QUENMAR_EXTENSION_INSTALL_HELPER) + " " + shellQuote(store) + " " + shellQuote(source) + " 1");
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    // A script expression that posts `value` as JSON to `path` of the loopback server.
    std::string reportTo(const std::string& path, const std::string& value) const {
        return reportToComputed("\"" + path + "\"", value);
    }
    // The same with a path the script computes.
    std::string reportToComputed(const std::string& pathExpression, const std::string& value) const {
        return "fetch(\"" + server.origin() + "\" + " + pathExpression + ", { method: \"POST\", body: JSON.stringify(" + value + ") })";
    }
    static nlohmann::json body(const std::optional<HttpRequest>& request) {
        return request ? nlohmann::json::parse(request->body, nullptr, false) : nlohmann::json();
    }

    TempDir temp;
    ProgramHarness harness;
    LoopbackServer server;
};

}  // namespace quenmar::test
