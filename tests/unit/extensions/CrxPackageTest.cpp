/*
 * Checks how a Chrome extension package is unpacked, both with full verification against a
 * requested identifier and as a plain local read. The CrxPackages tests share one package, built
 * once for the suite, and reassemble its header from small protobuf helpers to reach each refusal.
 * The CrxReader tests need no keys and feed hand-written bytes to the container, field and integer
 * readers. In the package tables, results pass through messageOf, so a row states the exact
 * message a bad package must produce, which also pins the order of the checks.
 */
#include "extensions/CrxPackage.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <memory>

#include "extensions/ExtensionFailure.h"
#include "support/Command.h"
#include "support/CrxFixture.h"
#include "support/TempDir.h"

namespace quenmar {
namespace {

using test::crxFile;
using test::protoField;
using test::protoVarint;

// The four bytes that open a ZIP local file header. The reader looks for them at the start of the
// payload, so any text after them is enough for a container test.
const std::string kZipStart("PK\x03\x04", 4);

// Turns a result into one comparable string: "(accepted)" for success, the error message
// otherwise. A failure must also carry the invalidPackage code, so a test that compares only
// messages still notices a wrong code.
std::string messageOf(const Result<std::string>& result) {
    if (result) return "(accepted)";
    EXPECT_TRUE(isExtensionFailure(result.error(), ExtensionFailureCode::invalidPackage)) << result.error().message;
    return result.error().message;
}

// Emits the lowest byte first at shifts 0, 8, 16 and 24, so 3 becomes 03 00 00 00. The string
// keeps the zero bytes because they are pushed one at a time, not read from a C string.
std::string littleEndian(std::uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// The fixture is static and handed out as const, so the tests can share it in any order. A test
// that wants damaged bytes has to copy the package first.
class CrxPackages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder has to exist first, since both the sample archive and the fixture are made
        // inside it.
        folder_ = new test::TempDir();
        fixture_ = new test::CrxFixture(test::makeCrxFixture(folder_->path(), test::makeSmallExtensionZip(folder_->path())));
    }
    static void TearDownTestSuite() {
        // The fixture goes before the folder its files live in, the reverse of the setup order.
        delete fixture_;
        delete folder_;
    }
    static const test::CrxFixture& fixture() { return *fixture_; }

    // Builds the inner message of a proof, with the key as field 1 and the signature as field 2.
    // The caller wraps it in the outer field that states the kind: 2 for RSA, 3 for ECDSA.
    static std::string proof(const std::string& key, const std::string& signature) { return protoField(1, key) + protoField(2, signature); }
    static std::string publisherProof() { return protoField(2, proof(fixture().publisherKey, fixture().publisherSignature)); }
    static std::string otherProof() { return protoField(2, proof(fixture().otherKey, fixture().otherSignature)); }
    static std::string signedData() { return protoField(10000, fixture().signedHeader); }
    // Asks for the publisher's identifier whatever the package says, so a package with another
    // identity fails on the identifier and not on its signature.
    static std::string verify(const std::string& package) { return messageOf(verifiedChromeWebStoreArchive(package, fixture().identifier)); }

    static test::TempDir* folder_;
    static test::CrxFixture* fixture_;
};

test::TempDir* CrxPackages::folder_ = nullptr;
test::CrxFixture* CrxPackages::fixture_ = nullptr;

TEST_F(CrxPackages, IndependentlyPackedPackageVerifies) {
    // Sixteen identifier bytes at two letters each give 32 letters.
    ASSERT_EQ(fixture().identifier.size(), 32u);
    EXPECT_EQ(crxIdentifierOfKey(fixture().publisherKey), fixture().identifier);
    auto archive = verifiedChromeWebStoreArchive(fixture().package, fixture().identifier);
    ASSERT_TRUE(archive) << archive.error().message;
    // What comes back is the payload alone, byte for byte, with the container header cut off.
    EXPECT_EQ(*archive, fixture().archive);
    auto local = crxArchive(fixture().package);
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, fixture().archive);
}

TEST_F(CrxPackages, ProofOrderAndKindsDecide) {
    const auto& f = fixture();
    // The store's proof first and the publisher's second: verified through the second.
    EXPECT_EQ(verify(crxFile(otherProof() + publisherProof() + signedData(), f.archive)), "(accepted)");
    // The signed data may stand before the proofs, so the verifier can't depend on the order of
    // the header's fields.
    EXPECT_EQ(verify(crxFile(signedData() + publisherProof(), f.archive)), "(accepted)");
    // ECDSA proofs are never read: a package signed only with an EC key does not verify.
    const std::string ecOnly = protoField(3, proof(f.ecKey, f.ecSignature));
    EXPECT_EQ(verify(crxFile(ecOnly + signedData(), f.archive)), "The downloaded extension's signature could not be verified.");
    // An EC key in an RSA proof slot, even one whose digest named the extension, is not an RSA key.
    const std::string ecId = crxIdentifierOfKey(f.ecKey);
    const std::string ecHeader = protoField(10000, protoField(1, std::string(16, '\0')));
    EXPECT_EQ(messageOf(verifiedChromeWebStoreArchive(crxFile(protoField(2, proof(f.ecKey, f.ecSignature)) + ecHeader, f.archive), ecId)),
              "The downloaded package does not match the requested Chrome extension.");
    // No proof at all, or only another signer's.
    EXPECT_EQ(verify(crxFile(signedData(), f.archive)), "The downloaded extension's signature could not be verified.");
    EXPECT_EQ(verify(crxFile(otherProof() + signedData(), f.archive)), "The downloaded extension's signature could not be verified.");
    // A proof with two key fields is passed over.
    const std::string doubledKey = protoField(2, protoField(1, f.publisherKey) + protoField(1, f.publisherKey) + protoField(2, f.publisherSignature));
    // Only the repeated key sets this proof apart from publisherProof(), which is accepted
    // elsewhere in this test, so the refusal comes from the duplicate and not from the key or
    // signature.
    EXPECT_EQ(verify(crxFile(doubledKey + signedData(), f.archive)), "The downloaded extension's signature could not be verified.");
    // A malformed proof ends the verification even when a later one would verify.
    EXPECT_EQ(verify(crxFile(protoField(2, "\x0A\x7F") + publisherProof() + signedData(), f.archive)), "The CRX header is incomplete.");
}

TEST_F(CrxPackages, PackageKeyedWithEcdsaOnly) {
    const auto& f = fixture();
    ASSERT_FALSE(f.ecKey.empty());
    // The fixture's EC signature is sound: openssl itself accepts it.
    const auto checked = test::runCommand("cd " + test::shellQuote(f.folder) + " && openssl pkey -in ec.pem -pubout -out ec.pub.pem && openssl dgst -sha256 -verify ec.pub.pem -signature ec.sig signed_data.bin");
    // Without this check, a broken EC signature could cause the refusal below and the test would
    // prove nothing about how ECDSA proofs are treated.
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    // A package whose identity is the EC key: its id is that key's digest letters, a local install reads
    // it (no signature check), and the store verifier refuses it because ECDSA proofs are never read.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(f.ecKey.data()), f.ecKey.size(), digest);
    // The identifier uses only the first 16 of the digest's 32 bytes.
    const std::string ecCrxId(reinterpret_cast<const char*>(digest), 16);
    const std::string ecId = crxIdentifierOfKey(f.ecKey);
    EXPECT_EQ(ecId, crxIdentifierString(ecCrxId));
    // The last expectation relies on the two identifiers being different: verify() asks for the
    // publisher's one and must fail on the mismatch.
    ASSERT_NE(ecId, f.identifier);
    const std::string package = crxFile(protoField(3, proof(f.ecKey, f.ecSignature)) + protoField(10000, protoField(1, ecCrxId)), f.archive);
    EXPECT_EQ(messageOf(crxArchive(package)), "(accepted)");
    // Here the requested identifier matches the package, so the identifier check passes and the
    // missing RSA proof is what refuses it.
    EXPECT_EQ(messageOf(verifiedChromeWebStoreArchive(package, ecId)), "The downloaded extension's signature could not be verified.");
    EXPECT_EQ(verify(package), "The downloaded package does not match the requested Chrome extension.");
}

TEST_F(CrxPackages, EveryTamperedByteClassIsRejected) {
    const auto& f = fixture();
    const std::string& package = f.package;
    // Changes only the lowest bit of one byte, and does so on a copy, because the package is
    // shared by the whole suite.
    const auto flipAt = [&](std::size_t offset) {
        std::string copy = package;
        copy[offset] = static_cast<char>(copy[offset] ^ 0x01);
        return copy;
    };
    // The 12 bytes before the header are the magic, the version and the header length, four bytes
    // each. What remains after taking off the archive is the header.
    const std::size_t headerLength = package.size() - 12 - f.archive.size();
    // Replaces bytes 8 to 11 only. The header and archive stay where they are, so a wrong length
    // moves the border between them.
    const auto withHeaderLength = [&](std::size_t length) { return package.substr(0, 8) + littleEndian(static_cast<std::uint32_t>(length)) + package.substr(12); };
    const std::size_t payload = 12 + headerLength;
    const std::size_t signedHeader = package.find(f.signedHeader, 12);
    const std::size_t signature = package.find(f.publisherSignature);
    const std::size_t key = package.find(f.publisherKey);
    // A search that found nothing would give npos, and flipAt would then index far outside the
    // string.
    ASSERT_NE(signedHeader, std::string::npos);
    ASSERT_NE(signature, std::string::npos);
    ASSERT_NE(key, std::string::npos);

    // The rows also fix the order of the checks. Flipping the payload's first byte spoils the
    // signature too, yet the ZIP message is expected, so that test comes first. At offset 12 the
    // low three bits are the wire type, and 2 becomes 3, a group start. With the length one too
    // long, the archive's "P" (0x50) reads as the key of field 10 with a varint value that is not
    // there. At offset 4, version 3 becomes 2.
    const std::pair<std::string, const char*> cases[] = {
        {flipAt(signedHeader + 4), "The downloaded package does not match the requested Chrome extension."},  // the id inside the signed header
        {flipAt(12), "The CRX header is invalid."},                                                            // a field key becomes a group
        {withHeaderLength(headerLength - 1), "The CRX header is incomplete."},  // the last field runs past the header
        {withHeaderLength(headerLength + 1), "The CRX header is incomplete."},  // the archive's first byte starts a field
        {flipAt(signature + 40), "The downloaded extension's signature could not be verified."},
        {flipAt(key + 60), "The downloaded extension's signature could not be verified."},
        {flipAt(payload + 30), "The downloaded extension's signature could not be verified."},
        {flipAt(package.size() - 1), "The downloaded extension's signature could not be verified."},
        {flipAt(payload), "The CRX package does not contain a ZIP archive."},
        {flipAt(0), "Google returned an unsupported extension package."},
        {flipAt(4), "Google returned an unsupported extension package."},
    };
    for (const auto& [tampered, message] : cases) EXPECT_EQ(verify(tampered), message);
    // A missing last byte leaves the container readable, so only the signature over the archive
    // can reveal it.
    EXPECT_EQ(verify(package.substr(0, package.size() - 1)), "The downloaded extension's signature could not be verified.");
}

TEST_F(CrxPackages, SignedHeaderRules) {
    const auto& f = fixture();
    const std::string id = f.signedHeader.substr(2);  // field 1, length 16
    ASSERT_EQ(id.size(), 16u);
    // The first five headers fail to give exactly one 16-byte identifier: it is absent, its outer
    // field is doubled, it has 15 or 17 bytes, or its inner field is doubled. The last is well
    // formed but names another extension, which gives a different message.
    const std::pair<std::string, const char*> cases[] = {
        {publisherProof(), "The CRX package has no valid extension identifier."},
        {publisherProof() + signedData() + signedData(), "The CRX package has no valid extension identifier."},
        {publisherProof() + protoField(10000, protoField(1, id.substr(0, 15))), "The CRX package has no valid extension identifier."},
        {publisherProof() + protoField(10000, protoField(1, id + "x")), "The CRX package has no valid extension identifier."},
        {publisherProof() + protoField(10000, protoField(1, id) + protoField(1, id)), "The CRX package has no valid extension identifier."},
        {publisherProof() + protoField(10000, protoField(1, std::string(16, '\x11'))), "The downloaded package does not match the requested Chrome extension."},
    };
    for (const auto& [header, message] : cases) EXPECT_EQ(verify(crxFile(header, f.archive)), message);
    // Version 2 is a local format only.
    const std::string version2 = "Cr24" + littleEndian(2) + littleEndian(3) + littleEndian(2) + "keysg" + f.archive;
    EXPECT_EQ(verify(version2), "Google returned an unsupported extension package.");
    // The lengths 3 and 2 cover "key" and "sg", which are no real key or signature. A local read
    // only uses the lengths to find the archive.
    EXPECT_EQ(messageOf(crxArchive(version2)), "(accepted)");
    // An oversized length is invalid rather than incomplete, even though only two bytes follow it.
    EXPECT_EQ(verify("Cr24" + littleEndian(3) + littleEndian(1u << 30) + "xx"), "The CRX header is invalid.");
    EXPECT_EQ(verify("Cr24" + littleEndian(3)), "Google returned an unsupported extension package.");
}

TEST(CrxReader, ContainerRules) {
    const std::string zip = kZipStart + "rest";
    // Magic, version, lengths and ZIP signature each have a row that fails on them. In the version
    // 2 row with two 0xFFFFFFFF lengths, a 32-bit sum with the 16 fixed bytes would wrap to 14 and
    // seem to fit the 24-byte package, so the lengths must be added in a wider type. The PK 05 06
    // row is an empty ZIP archive, refused because the payload has to begin with a local file
    // header.
    const std::pair<std::string, const char*> cases[] = {
        {"Cr2", "This file is not a Chrome extension package."},
        {kZipStart + "whatever", "This file is not a Chrome extension package."},
        {"Cr24" + littleEndian(4) + littleEndian(0) + zip, "This CRX package version is not supported."},
        {"Cr24", "The CRX header is incomplete."},
        {"Cr24" + littleEndian(3) + "ab", "The CRX header is incomplete."},
        {"Cr24" + littleEndian(2) + littleEndian(0), "The CRX header is incomplete."},
        {"Cr24" + littleEndian(3) + littleEndian(2) + "hd" + "PK\x03", "The CRX header is invalid."},
        {"Cr24" + littleEndian(3) + littleEndian(16'777'205) + zip, "The CRX header is invalid."},
        {"Cr24" + littleEndian(2) + littleEndian(0xFFFFFFFF) + littleEndian(0xFFFFFFFF) + zip, "The CRX header is invalid."},
        {"Cr24" + littleEndian(3) + littleEndian(0) + std::string("PK\x05\x06", 4) + std::string(18, '\0'), "The CRX package does not contain a ZIP archive."},
        {"Cr24" + littleEndian(3) + littleEndian(2) + "hd" + zip, "(accepted)"},
        {"Cr24" + littleEndian(2) + littleEndian(1) + littleEndian(1) + "ks" + zip, "(accepted)"},
    };
    for (const auto& [package, message] : cases) EXPECT_EQ(messageOf(crxArchive(package)), message) << package.size();
}

TEST(CrxReader, HeaderFieldParsing) {
    // Fields 1, 2 and 3 use wire types 0, 1 and 5. Their values are stepped over and only
    // length-delimited fields are returned, so three of the six remain, in their original order.
    auto fields = crxHeaderFields(protoVarint(1 << 3 | 0) + protoVarint(300) + protoVarint(2 << 3 | 1) + std::string(8, 'x') +
                                  protoVarint(3 << 3 | 5) + "abcd" + protoField(4, "four") + protoField(10000, "") + protoField(4, "again"));
    ASSERT_TRUE(fields) << fields.error().message;
    ASSERT_EQ(fields->size(), 3u);
    EXPECT_EQ((*fields)[0], (std::pair<std::uint64_t, std::string>(4, "four")));
    // A field that is present but empty yields an empty string, which differs from the nullopt of
    // an absent or repeated field.
    EXPECT_EQ(crxField(10000, *fields), std::optional<std::string>(""));
    EXPECT_EQ(crxField(4, *fields), std::nullopt);  // twice
    EXPECT_EQ(crxField(5, *fields), std::nullopt);
    EXPECT_TRUE(crxHeaderFields("")->empty());

    // A varint byte carries seven bits, so nine bytes hold 63 and the tenth may add only one: 1 is
    // allowed, 2 overflows. In the last row the length is 2^64 - 1, and adding it to the current
    // position would wrap, so it has to be compared with the bytes that remain.
    const std::pair<std::string, const char*> refused[] = {
        {protoVarint(0 << 3 | 2) + protoVarint(0), "The CRX header is invalid."},  // field number 0
        {protoVarint(1 << 3 | 3), "The CRX header is invalid."},                   // group start
        {protoVarint(1 << 3 | 4), "The CRX header is invalid."},                   // group end
        {protoVarint(1 << 3 | 6), "The CRX header is invalid."},
        {std::string(10, '\xFF') + "\x01", "The CRX header is invalid."},  // eleven bytes
        {std::string(9, '\xFF') + "\x02", "The CRX header is invalid."},   // tenth byte above 1
        {std::string("\x80"), "The CRX header is incomplete."},
        {protoVarint(1 << 3 | 2) + protoVarint(5) + "abc", "The CRX header is incomplete."},
        {protoVarint(1 << 3 | 1) + "1234567", "The CRX header is incomplete."},
        {protoVarint(1 << 3 | 5) + "123", "The CRX header is incomplete."},
        {protoVarint(1 << 3 | 2) + std::string(9, '\xFF') + "\x01", "The CRX header is incomplete."},  // length near 2^64
    };
    for (const auto& [message, expected] : refused) {
        auto parsed = crxHeaderFields(message);
        ASSERT_FALSE(parsed) << expected;
        EXPECT_EQ(parsed.error().message, expected);
    }
    // A ten-byte varint that fits in 64 bits is fine.
    EXPECT_TRUE(crxHeaderFields(protoVarint(1 << 3 | 0) + std::string(9, '\xFF') + "\x01"));
}

TEST(CrxReader, IdentifierLettersAndIntegers) {
    // Each byte gives two letters, high half first, counted from "a": 0x0F becomes "ap" and 0xF0
    // becomes "pa". The explicit length keeps the leading zero byte in the string.
    EXPECT_EQ(crxIdentifierString(std::string("\x00\x0F\xF0\xFF", 4)), "aaappapp");
    EXPECT_EQ(crxUInt32(0, std::string("\x01\x02\x03\x04", 4)).value(), 0x04030201u);
    EXPECT_FALSE(crxUInt32(-1, "abcdef"));
    // Four bytes from offset 3 would end at index 6, but the last index is 5. Offset 2 is the
    // highest that fits.
    EXPECT_FALSE(crxUInt32(3, "abcdef"));
    EXPECT_EQ(crxUInt32(3, "abcdef").error().message, "The CRX header is incomplete.");
}

}  // namespace
}  // namespace quenmar
