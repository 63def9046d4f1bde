#pragma once
// CRX3 packages made at test time by an independent packer (python3 and openssl), with the pieces that
// tests need to assemble their own headers.
#include <cstdint>
#include <string>

namespace quenmar::test {

struct CrxFixture {
    std::string folder;
    std::string identifier;     // of the publisher key
    std::string package;        // proofs: other RSA key, publisher RSA key, EC key (as an ECDSA proof)
    std::string signedHeader;   // the signed header data message
    std::string archive;        // the ZIP payload
    std::string publisherKey, publisherSignature;
    std::string otherKey, otherSignature;
    std::string ecKey, ecSignature;
};

// Makes the keys once per folder and packs `zipPath`; fails the current test on error.
CrxFixture makeCrxFixture(const std::string& folder, const std::string& zipPath);
// A small extension ZIP (manifest.json and a script) made with Info-ZIP in `folder`; returns its path.
std::string makeSmallExtensionZip(const std::string& folder);

// Protocol-buffers writing for hand-made headers.
std::string protoVarint(std::uint64_t value);
std::string protoField(std::uint64_t number, const std::string& payload);
std::string crxFile(const std::string& header, const std::string& archive);

}  // namespace quenmar::test
