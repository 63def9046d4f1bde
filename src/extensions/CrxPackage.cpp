/*
 * Cuts the ZIP archive out of a CRX package, with or without proof of its origin. crxArchive reads
 * only the fixed fields at the start and skips the header they describe.
 * verifiedChromeWebStoreArchive also parses the header with crxHeaderFields and crxField, compares
 * the signed identifier with the requested one, hashes the signed data, and returns the archive
 * once one RSA proof matches both identifier and digest. Parsing works on borrowed views, so the
 * package bytes must stay alive during a call. Failures are returned as invalidPackage with one of
 * the fixed texts below.
 */
#include "extensions/CrxPackage.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>

#include "extensions/ExtensionFailure.h"

namespace quenmar {
namespace {

// This is 16 MiB. crxArchive applies it to the offset of the archive, so the 12 or 16 fixed bytes
// count towards it there.
constexpr std::size_t kMaximumHeaderLength = 16'777'216;
// Field numbers of the header message. The proof field may repeat, one per RSA proof, while the
// signed data must occur exactly once because crxField refuses duplicates.
constexpr std::uint64_t kRsaProofField = 2;
constexpr std::uint64_t kSignedHeaderDataField = 10000;

const char* const kNotAPackage = "This file is not a Chrome extension package.";
const char* const kUnsupportedVersion = "This CRX package version is not supported.";
const char* const kIncomplete = "The CRX header is incomplete.";
const char* const kInvalid = "The CRX header is invalid.";
const char* const kNoZip = "The CRX package does not contain a ZIP archive.";
const char* const kUnsupportedStorePackage = "Google returned an unsupported extension package.";
const char* const kNoIdentifier = "The CRX package has no valid extension identifier.";
const char* const kWrongExtension = "The downloaded package does not match the requested Chrome extension.";
const char* const kUnverified = "The downloaded extension's signature could not be verified.";

// substr shortens the piece when the data is too short, so short input compares unequal instead of
// throwing.
bool startsWith(std::string_view data, std::string_view prefix) { return data.substr(0, prefix.size()) == prefix; }

// A forward-only cursor over bytes it does not own. Both readers check the bounds before moving,
// so position_ never passes the end and remaining() cannot wrap around.
class VarintReader {
public:
    explicit VarintReader(std::string_view data) : data_(data) {}
    bool atEnd() const { return position_ >= data_.size(); }
    std::size_t remaining() const { return data_.size() - position_; }

    // Reads a base-128 number, lowest seven bits first, with the high bit of a byte meaning that
    // more follow. The bytes 82 F1 04 give 2 + (113 << 7) + (4 << 14) = 80002.
    Result<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int index = 0;; ++index) {
            if (index == 10) return invalidPackage(kInvalid);
            if (atEnd()) return invalidPackage(kIncomplete);
            const auto byte = static_cast<unsigned char>(data_[position_++]);
            // The tenth byte starts at bit 63, so only its lowest bit still fits into 64 bits.
            if (index == 9 && byte > 1) return invalidPackage(kInvalid);
            value |= std::uint64_t{byte & 0x7Fu} << (7 * index);
            if ((byte & 0x80) == 0) return value;
        }
    }

    Result<std::string_view> take(std::uint64_t count) {
        // Comparing the full 64-bit count before the cast and the addition keeps a huge length
        // from being cut down or wrapping.
        if (count > remaining()) return invalidPackage(kIncomplete);
        const auto piece = data_.substr(position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::size_t>(count);
        return piece;
    }

private:
    std::string_view data_;
    std::size_t position_ = 0;
};

// These deleters let unique_ptr release the OpenSSL objects on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// An RSA key in SubjectPublicKeyInfo DER form; nothing for any other key or for trailing bytes.
std::unique_ptr<EVP_PKEY, PkeyFree> importRsaPublicKey(std::string_view der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i_PUBKEY moves the cursor past the bytes it used, so a cursor short of the end reveals
    // leftover data.
    if (!key || cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
    return key;
}

// Expects the finished SHA-256 digest, not the message, because EVP_PKEY_verify does no hashing of
// its own.
bool verifyPkcs1Sha256(EVP_PKEY* key, const unsigned char* digest, std::string_view signature) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context || EVP_PKEY_verify_init(context.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1) {
        return false;
    }
    // The call gives 0 for a mismatch and may give a negative number for an error, so only exactly
    // 1 counts.
    return EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(), digest, SHA256_DIGEST_LENGTH) == 1;
}

}  // namespace

Result<std::uint32_t> crxUInt32(std::int64_t offset, std::string_view data) {
    // The offset is compared with the size first, so the subtraction after it cannot wrap.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > data.size() || data.size() - static_cast<std::size_t>(offset) < 4) {
        return invalidPackage(kIncomplete);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data() + offset);
    // Little-endian. The top byte is widened to unsigned before the shift, since a value of 128 or
    // more would not fit a signed int.
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

Result<CrxFieldList> crxHeaderFields(std::string_view message) {
    CrxFieldList fields;
    VarintReader reader(message);
    while (!reader.atEnd()) {
        QM_TRY(auto key, reader.varint());
        // A key holds the field number above three bits of wire type: 80002 is field 10000 with
        // type 2. A key below 8 would mean field number 0, which is not allowed.
        if (key < 8) return invalidPackage(kInvalid);
        const std::uint64_t number = key >> 3;
        switch (key & 7) {
        case 0:
            QM_TRY_STATUS(reader.varint());
            break;
        case 1:
            QM_TRY_STATUS(reader.take(8));
            break;
        case 5:
            QM_TRY_STATUS(reader.take(4));
            break;
        case 2: {
            QM_TRY(auto length, reader.varint());
            QM_TRY(auto value, reader.take(length));
            fields.emplace_back(number, std::string(value));
            break;
        }
        // Group markers (3 and 4) and the undefined types 6 and 7 end the parse, because there is
        // no length by which to skip them.
        default:
            return invalidPackage(kInvalid);
        }
    }
    return fields;
}

std::optional<std::string> crxField(std::uint64_t number, const CrxFieldList& fields) {
    const std::string* found = nullptr;
    for (const auto& [fieldNumber, value] : fields) {
        if (fieldNumber != number) continue;
        if (found) return std::nullopt;
        found = &value;
    }
    if (!found) return std::nullopt;
    return *found;
}

// The high half of each byte comes first: 0x1F gives "bp".
std::string crxIdentifierString(std::string_view bytes) {
    std::string letters;
    letters.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        letters.push_back(static_cast<char>('a' + (byte >> 4)));
        letters.push_back(static_cast<char>('a' + (byte & 15)));
    }
    return letters;
}

std::string crxIdentifierOfKey(std::string_view publicKey) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size(), digest);
    return crxIdentifierString(std::string_view(reinterpret_cast<const char*>(digest), 16));
}

Result<std::string> crxArchive(std::string_view package) {
    if (!startsWith(package, "Cr24")) return invalidPackage(kNotAPackage);
    QM_TRY(auto version, crxUInt32(4, package));
    std::uint64_t archiveStart;
    if (version == 3) {
        QM_TRY(auto headerLength, crxUInt32(8, package));
        // The sum is made in 64 bits, so a header length near the 32-bit limit cannot wrap to a
        // small offset.
        archiveStart = 12 + std::uint64_t{headerLength};
    } else if (version == 2) {
        QM_TRY(auto keyLength, crxUInt32(8, package));
        QM_TRY(auto signatureLength, crxUInt32(12, package));
        // Version 2 has two lengths and then the key and signature: lengths of 294 and 256 put the
        // archive at 16 + 294 + 256 = 566.
        archiveStart = 16 + std::uint64_t{keyLength} + signatureLength;
    } else {
        return invalidPackage(kUnsupportedVersion);
    }
    // Leaves at least four bytes after the header for the ZIP signature tested next.
    if (archiveStart > kMaximumHeaderLength || package.size() < 4 || archiveStart > package.size() - 4) return invalidPackage(kInvalid);
    const auto archive = package.substr(static_cast<std::size_t>(archiveStart));
    if (!startsWith(archive, std::string_view("PK\x03\x04", 4))) return invalidPackage(kNoZip);
    return std::string(archive);
}

Result<std::string> verifiedChromeWebStoreArchive(std::string_view package, const std::string& identifier) {
    // The minimum of 12 bytes is also what makes the unchecked value() below valid. The explicit
    // length of 4 is needed because the literal contains zero bytes.
    if (package.size() < 12 || !startsWith(package, "Cr24") || package.substr(4, 4) != std::string_view("\x03\0\0\0", 4)) {
        return invalidPackage(kUnsupportedStorePackage);
    }
    const std::uint64_t headerLength = crxUInt32(8, package).value();
    if (headerLength > kMaximumHeaderLength || headerLength > package.size() - 12) return invalidPackage(kInvalid);
    const auto header = package.substr(12, static_cast<std::size_t>(headerLength));

    QM_TRY(auto fields, crxHeaderFields(header));
    const auto signedHeaderData = crxField(kSignedHeaderDataField, fields);
    if (!signedHeaderData) return invalidPackage(kNoIdentifier);
    // The signed data is itself a message, whose field 1 holds the 16 raw identifier bytes.
    QM_TRY(auto signedFields, crxHeaderFields(*signedHeaderData));
    const auto crxId = crxField(1, signedFields);
    if (!crxId || crxId->size() != 16) return invalidPackage(kNoIdentifier);
    if (crxIdentifierString(*crxId) != identifier) return invalidPackage(kWrongExtension);

    QM_TRY(auto archive, crxArchive(package));

    // The signed data is hashed piece by piece; the archive is never copied for it.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    {
        std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
        const unsigned char prefix[] = "CRX3 SignedData";  // 15 letters and the terminating zero byte
        const auto length = static_cast<std::uint32_t>(signedHeaderData->size());
        const unsigned char lengthBytes[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                              static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
        // Starts at the same offset as the archive from crxArchive, so the bytes hashed are the
        // bytes returned.
        const auto payload = package.substr(12 + static_cast<std::size_t>(headerLength));
        unsigned int digestLength = 0;
        // The signature covers prefix, little-endian length, signed header data and archive in
        // exactly this order; any change to it makes every proof fail.
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 || EVP_DigestUpdate(context.get(), prefix, sizeof prefix) != 1 ||
            EVP_DigestUpdate(context.get(), lengthBytes, sizeof lengthBytes) != 1 ||
            EVP_DigestUpdate(context.get(), signedHeaderData->data(), signedHeaderData->size()) != 1 ||
            EVP_DigestUpdate(context.get(), payload.data(), payload.size()) != 1 || EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) {
            return invalidPackage(kUnverified);
        }
    }

    // A proof with missing parts, another key or a failing signature is passed over, since a later
    // one may still match. A proof that cannot be parsed fails the whole package.
    for (const auto& [number, proofBytes] : fields) {
        if (number != kRsaProofField) continue;
        QM_TRY(auto proof, crxHeaderFields(proofBytes));
        const auto publicKey = crxField(1, proof);
        const auto signature = crxField(2, proof);
        if (!publicKey || !signature) continue;
        // Ties the key to the requested extension. Without this, a valid signature by an unrelated
        // key would be accepted.
        if (crxIdentifierOfKey(*publicKey) != identifier) continue;
        auto key = importRsaPublicKey(*publicKey);
        if (!key) continue;
        if (verifyPkcs1Sha256(key.get(), digest, *signature)) return archive;
    }
    return invalidPackage(kUnverified);
}

}  // namespace quenmar
