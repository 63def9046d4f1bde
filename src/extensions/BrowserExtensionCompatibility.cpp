#include "extensions/BrowserExtensionCompatibility.h"

#include "extensions/ExtensionFailure.h"

namespace quenmar::BrowserExtensionCompatibility {

const KnownDigests& builtInDigests() {
    static const KnownDigests digests;
    return digests;
}

Result<std::string> preparePackage(const std::string&, const nlohmann::json&, const PreparationOptions&) {
    return invalidPackage("The extension could not be prepared.");
}

}  // namespace quenmar::BrowserExtensionCompatibility
