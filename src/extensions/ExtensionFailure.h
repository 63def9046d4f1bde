#pragma once
// The extension manager's failure cases as error values. The message is what the user sees; the code
// tells the cases apart for callers that react to one of them (a cancelled installation stays silent).
#include <cstring>
#include <string>

#include "foundation/Result.h"

namespace quenmar {

enum class ExtensionFailureCode : int {
    invalidPackage = 9001,
    unsupportedSystem,
    cancelled,
    missingExtension,
    unavailablePage,
    privateAccessDenied,
    bundledExtension,
    invalidArchive,  // ExtensionZIPOverlay's refusals
};

inline Error extensionFailure(ExtensionFailureCode code, std::string message) {
    return Error{std::move(message), static_cast<int>(code)};
}

// A refused package, store link or download: the fixed English sentence is shown unchanged.
inline Error invalidPackage(std::string message) {
    return extensionFailure(ExtensionFailureCode::invalidPackage, std::move(message));
}

inline Error missingExtension() {
    return extensionFailure(ExtensionFailureCode::missingExtension, "This extension is no longer installed.");
}

// A failed file call on a path of the extension store: `what "path": reason`, with errno as the code.
inline Error systemError(const std::string& what, const std::string& path, int error) {
    return Error{what + " \"" + path + "\": " + std::strerror(error), error};
}

inline bool isExtensionFailure(const Error& error, ExtensionFailureCode code) {
    return error.code == static_cast<int>(code);
}

}  // namespace quenmar
