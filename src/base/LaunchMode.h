#pragma once
// One executable, two products: the browser, or a generated single-site app (a copy of the browser's
// bundle folder under another name). The mode follows from the bundle folder's name alone.
#include <optional>
#include <string>

namespace quenmar {

inline constexpr const char* kBrowserBundleFolderName = "quenmar.app";

// The running executable's path (/proc/self/exe), or nothing.
std::optional<std::string> executablePath();
// For …/Name.app/Contents/MacOS/name: "Name.app", case kept.
std::optional<std::string> bundleFolderName(const std::optional<std::string>& executable);
// True unless the bundle folder's lower-cased name differs from "quenmar.app"; no path counts as the browser.
bool isBrowserBundleFolder(const std::optional<std::string>& bundleFolder);
// The mode test on the running executable.
bool isGeneratedApp();
// The bundle folder of the running executable, for generated apps the app's name with ".app".
std::optional<std::string> currentBundleFolderName();

// The bundle of the running executable: its folders and the values of its Info.plist.
struct BundleInfo {
    std::string bundlePath;     // …/Name.app
    std::string resourcesPath;  // …/Name.app/Contents/Resources
    std::optional<std::string> identifier;
    std::optional<std::string> version;
    std::optional<std::string> shortVersion;
};
std::optional<BundleInfo> bundleInfo(const std::string& executable);
const std::optional<BundleInfo>& mainBundle();

// Reads the string value of a key from an XML property list's top dictionary.
std::optional<std::string> plistString(const std::string& plistText, const std::string& key);

}  // namespace quenmar
