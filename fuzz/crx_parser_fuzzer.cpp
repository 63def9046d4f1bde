// Runs the CRX container reader, the header parser and the store verifier over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "extensions/CrxPackage.h"

namespace {
// The identifiers the input itself names: its signed identifier and the identifier of each key it carries.
// A fixed identifier would be refused before any key is imported or signature checked.
std::set<std::string> identifiersNamedBy(std::string_view bytes) {
    std::set<std::string> identifiers;
    if (bytes.size() < 12) return identifiers;
    auto headerLength = quenmar::crxUInt32(8, bytes);
    if (!headerLength || *headerLength > bytes.size() - 12) return identifiers;
    auto fields = quenmar::crxHeaderFields(bytes.substr(12, *headerLength));
    if (!fields) return identifiers;
    for (const auto& [number, value] : *fields) {
        if (number == 2) {
            if (auto proof = quenmar::crxHeaderFields(value)) {
                if (auto key = quenmar::crxField(1, *proof)) identifiers.insert(quenmar::crxIdentifierOfKey(*key));
            }
        } else if (number == 10000) {
            if (auto signedFields = quenmar::crxHeaderFields(value)) {
                if (auto id = quenmar::crxField(1, *signedFields)) identifiers.insert(quenmar::crxIdentifierString(*id));
            }
        }
    }
    return identifiers;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto archive = quenmar::crxArchive(bytes)) {
        // The archive is the tail of the file and starts with a local header.
        if (archive->size() < 4 || archive->size() > size || bytes.substr(size - archive->size()) != *archive || archive->compare(0, 4, "PK\x03\x04") != 0) {
            std::abort();
        }
    }
    if (auto fields = quenmar::crxHeaderFields(bytes)) {
        for (const auto& [number, value] : *fields) {
            if (value.size() > size) std::abort();
            (void)quenmar::crxHeaderFields(value);
        }
    }
    (void)quenmar::verifiedChromeWebStoreArchive(bytes, "abcdefghijklmnopabcdefghijklmnop");
    for (const auto& identifier : identifiersNamedBy(bytes)) {
        if (auto archive = quenmar::verifiedChromeWebStoreArchive(bytes, identifier)) {
            // A verified archive is the package's own tail.
            if (archive->size() > size || bytes.substr(size - archive->size()) != *archive) std::abort();
        }
    }
    return 0;
}
