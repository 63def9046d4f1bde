#pragma once
// Chrome extension packages (CRX): the container reader for local files (versions 2 and 3, no signature
// check) and the verifier of packages downloaded from the store (version 3, RSA proof of the requested id).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"

namespace quenmar {

using CrxFieldList = std::vector<std::pair<std::uint64_t, std::string>>;

// The ZIP archive inside a CRX file.
Result<std::string> crxArchive(std::string_view package);
// The ZIP archive of a store package whose signed header names `identifier` and that carries a verifying
// RSA proof by the key with that identifier.
Result<std::string> verifiedChromeWebStoreArchive(std::string_view package, const std::string& identifier);

// The length-delimited fields of a protocol-buffers message, in order; other wire types are read over.
Result<CrxFieldList> crxHeaderFields(std::string_view message);
// The value of the one field with that number; nothing when there is none or more than one.
std::optional<std::string> crxField(std::uint64_t number, const CrxFieldList& fields);
// Two letters 'a'...'p' per byte.
std::string crxIdentifierString(std::string_view bytes);
// The store identifier of a public key: the letters of the first 16 bytes of its SHA-256 digest.
std::string crxIdentifierOfKey(std::string_view publicKey);
Result<std::uint32_t> crxUInt32(std::int64_t offset, std::string_view data);

}  // namespace quenmar
