#pragma once
// The manifest edits of runtime package preparation, as pure functions over JSON values: the permission
// every derived package declares, the history-state bridge, the content-script support files and the
// wrapper that loads the compatibility script before an extension's service worker.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace quenmar::BrowserExtensionCompatibility {

// "quenmar-compatibility-": names of the compatibility script and of the worker wrapper.
inline constexpr const char* kCompatibilityFilePrefix = "quenmar-compatibility-";
// A reserved host that never resolves; service-worker paths are resolved against it.
inline constexpr const char* kResolutionBase = "https://quenmar-package.invalid/";

// Appends "nativeMessaging" to "permissions" unless it is there (a missing or mistyped list counts as empty).
void addNativeMessagingPermission(nlohmann::json& manifest);
// The names listed by "web_accessible_resources" (objects give their "resources", strings themselves).
std::vector<std::string> webAccessibleNames(const nlohmann::json& manifest);
// Whether any content script lists the file among its "js".
bool contentScriptsList(const nlohmann::json& manifest, const std::string& file);
// Match patterns for the history-state bridge: none unless "webNavigation" is a (possibly optional)
// permission; then every "<all_urls>" or "://" pattern of the permissions and content scripts, sorted, unique.
std::vector<std::string> historyBridgePatterns(const nlohmann::json& manifest);
// Puts the isolated-world and main-world bridge scripts in front of "content_scripts".
void addHistoryBridge(nlohmann::json& manifest, const std::vector<std::string>& patterns, const std::string& contentFile,
                      const std::string& pageFile);

struct WorkerLocation {
    std::string path;           // decoded, relative to the package root ("background/sw.js")
    std::string importPath;     // percent-encoded, with the leading "/"
    std::string encodedFolder;  // percent-encoded folder of the worker, without slashes at either end
};
// Resolves a manifest's "service_worker" against kResolutionBase and checks the result after
// percent-decoding, so that no manifest can name a file outside the package. Refusals fail with
// "The extension background script path is invalid.".
Result<WorkerLocation> resolveWorkerPath(const std::string& serviceWorker);

struct WorkerWrapper {
    std::string compatibilityPath;   // "quenmar-compatibility-<id>.js" at the package root
    std::string wrapperPath;         // decoded path of the wrapper, in the worker's folder
    std::string serviceWorkerValue;  // the manifest's new "service_worker"
    std::string text;
};
// The wrapper of a worker for the given lower-case UUID; module workers import, classic ones importScripts.
WorkerWrapper workerWrapper(const WorkerLocation& worker, const std::string& uuid, bool module);

// A new random UUID in lower-case text.
std::string lowerCaseUuid();

}  // namespace quenmar::BrowserExtensionCompatibility
