/*
 * Makes signed extension packages for tests by running zip, openssl and a Python packing script,
 * then reads the resulting files back into memory. All pieces pass through one working folder,
 * where the keys must exist before the packer runs. A failed command marks the test as failed but
 * does not stop the function. The small encoders at the top need no tools and build headers byte
 * by byte.
 */
#include "support/CrxFixture.h"

#include <gtest/gtest.h>

#include "support/Command.h"
#include "support/TempDir.h"

#ifndef QUENMAR_TEST_SUPPORT_DIR
#error "QUENMAR_TEST_SUPPORT_DIR must name the tests/support folder"
#endif

namespace quenmar::test {

// Writes seven bits at a time, lowest first, with the high bit set on all bytes but the last. 300
// becomes AC 02, and 0 still gives one byte because the test comes after the loop body.
std::string protoVarint(std::uint64_t value) {
    std::string out;
    do {
        char byte = static_cast<char>(value & 0x7F);
        value >>= 7;
        if (value) byte = static_cast<char>(byte | 0x80);
        out.push_back(byte);
    } while (value);
    return out;
}

// The low three bits of the key hold wire type 2, for length-delimited data, so field 2 starts
// with 2 << 3 | 2 = 0x12.
std::string protoField(std::uint64_t number, const std::string& payload) { return protoVarint(number << 3 | 2) + protoVarint(payload.size()) + payload; }

std::string crxFile(const std::string& header, const std::string& archive) {
    std::string out = "Cr24";
    // The format version 3 and the header length follow as little-endian 32-bit numbers, so the
    // version is 03 00 00 00.
    for (const std::uint32_t value : {std::uint32_t{3}, static_cast<std::uint32_t>(header.size())}) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return out + header + archive;
}

std::string makeSmallExtensionZip(const std::string& folder) {
    const std::string source = folder + "/small-extension";
    runCommand("mkdir -p " + shellQuote(source));
    writeText(source + "/manifest.json", R"({"manifest_version": 3, "name": "Fixture", "version": "1.0"})");
    writeText(source + "/background.js", "console.log('fixture');\n");
    const std::string zipPath = folder + "/small-extension.zip";
    // Zipping from inside the source folder puts manifest.json at the root of the archive. As the
    // directory changes first, the folder path must be absolute.
    const auto made = runCommand("cd " + shellQuote(source) + " && zip -q -X -r " + shellQuote(zipPath) + " .");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return zipPath;
}

CrxFixture makeCrxFixture(const std::string& folder, const std::string& zipPath) {
    CrxFixture fixture;
    fixture.folder = folder;
    const std::string q = shellQuote(folder);
    // Each key is made only if its file is absent, so later calls on the same folder keep the same
    // keys.
    const auto keys = runCommand("cd " + q +
                                 " && { [ -f publisher.pem ] || openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out publisher.pem; }"
                                 " && { [ -f other.pem ] || openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.pem; }"
                                 " && { [ -f ec.pem ] || openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem; }");
    EXPECT_EQ(keys.exitCode, 0) << keys.output;
    const auto packed = runCommand(std::string(kPythonCommand) + " " + shellQuote(std::string(QUENMAR_TEST_SUPPORT_DIR) + "/make_crx_fixture.py") + " " + q + " " +
                                   shellQuote(zipPath) + " " + q + "/publisher.pem " + q + "/other.pem " + q + "/ec.pem");
    EXPECT_EQ(packed.exitCode, 0) << packed.output;
    const auto file = [&](const std::string& name) { return readText(folder + "/" + name); };
    fixture.identifier = file("id.txt");
    fixture.package = file("package.crx");
    fixture.signedHeader = file("signed_header.bin");
    fixture.archive = file("archive.zip");
    fixture.publisherKey = file("publisher.der");
    fixture.publisherSignature = file("publisher.sig");
    fixture.otherKey = file("other.der");
    fixture.otherSignature = file("other.sig");
    fixture.ecKey = file("ec.der");
    fixture.ecSignature = file("ec.sig");
    return fixture;
}

}  // namespace quenmar::test
