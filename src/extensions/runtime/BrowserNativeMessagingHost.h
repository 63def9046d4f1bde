#pragma once
// A native messaging host: the checked description of the program an extension may talk to,
// found through Chromium-style host manifests.
#include <functional>
#include <string>
#include <vector>

#include "extensions/runtime/NativeMessagingError.h"
#include "foundation/Result.h"

namespace quenmar {

struct BrowserNativeMessagingHost {
    std::string name;
    std::string manifestPath;    // the manifest that was found, symbolic links resolved
    std::string executablePath;  // the program, standardised and with symbolic links resolved
    std::string extensionOrigin; // "chrome-extension://<id>/"

    bool operator==(const BrowserNativeMessagingHost&) const = default;

    static constexpr std::size_t kMaximumManifestBytes = 1'048'576;
    static constexpr std::size_t kMaximumHostNameBytes = 250;

    // Blocking file access; every failure is one of the resolution errors.
    static Result<BrowserNativeMessagingHost> resolve(const std::string& hostName,
                                                      const std::string& extensionIdentifier,
                                                      const std::vector<std::string>& searchDirectories);
    // Runs resolve() on a worker thread and calls done on the calling thread's main context.
    static void resolveAsync(const std::string& hostName, const std::string& extensionIdentifier,
                             const std::vector<std::string>& searchDirectories,
                             std::function<void(Result<BrowserNativeMessagingHost>)> done);

    // The manifest folders in search order; the user's folders come from $HOME.
    static std::vector<std::string> defaultSearchDirectories();
    static std::vector<std::string> defaultSearchDirectories(const std::string& homeFolder);

    static Result<std::string> readManifestData(const std::string& path);
};

// Whether the whole text matches the regular expression.
bool fullyMatches(const std::string& text, const std::string& pattern);

// The check that takes the place of a code signature: an absolute path to a regular executable file,
// neither it nor its folder writable by anyone but its owner, who is the current user or root.
Status checkHostExecutable(const std::string& resolvedPath);

}  // namespace quenmar
