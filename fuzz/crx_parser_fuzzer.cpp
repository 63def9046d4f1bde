// Runs the CRX container reader, the header parser and the store verifier over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extensions/CrxPackage.h"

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
    return 0;
}
