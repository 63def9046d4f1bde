/*
 * Finds the bundle the running executable sits in, tells from its folder name whether this is the
 * browser or a generated app, and reads the bundle's Info.plist. The path from executablePath()
 * feeds both bundleFolderName() and bundleInfo(). Answers about the running process are kept in
 * function-local statics, so they are worked out at first use and stay the same until exit.
 */
#include "base/LaunchMode.h"

#include <glib.h>

#include "foundation/FileOperations.h"

namespace quenmar {

std::optional<std::string> executablePath() {
    // The running program cannot change: the link is read once per process.
    static const std::optional<std::string> path = []() -> std::optional<std::string> {
        gchar* target = g_file_read_link("/proc/self/exe", nullptr);
        if (!target) return std::nullopt;
        std::string read(target);
        g_free(target);
        return read;
    }();
    return path;
}

std::optional<std::string> bundleFolderName(const std::optional<std::string>& executable) {
    if (!executable || executable->empty()) return std::nullopt;
    std::string path = *executable;
    // From /opt/Notes.app/Contents/MacOS/notes the three steps drop notes, MacOS and Contents,
    // leaving /opt/Notes.app.
    for (int i = 0; i < 3; ++i) path = parentPath(path);
    const auto name = lastPathComponent(path);
    // A path with too few folders, such as /usr/bin/tool, ends at the root and has no bundle name.
    if (name.empty() || name == "/") return std::nullopt;
    return name;
}

bool isBrowserBundleFolder(const std::optional<std::string>& bundleFolder) {
    if (!bundleFolder) return true;
    gchar* lower = g_utf8_strdown(bundleFolder->c_str(), -1);
    const bool browser = std::string(lower) == kBrowserBundleFolderName;
    g_free(lower);
    return browser;
}

std::optional<std::string> currentBundleFolderName() {
    static const std::optional<std::string> name = bundleFolderName(executablePath());
    return name;
}

bool isGeneratedApp() {
    static const bool generated = [] {
        const auto executable = executablePath();
        return executable && !isBrowserBundleFolder(bundleFolderName(executable));
    }();
    return generated;
}

// A text search, not an XML parse: the first matching key tag counts, and only white space may
// stand between it and its string element. A value of another type gives nothing.
std::optional<std::string> plistString(const std::string& plistText, const std::string& key) {
    const auto keyTag = "<key>" + key + "</key>";
    const auto keyAt = plistText.find(keyTag);
    if (keyAt == std::string::npos) return std::nullopt;
    auto at = plistText.find_first_not_of(" \t\r\n", keyAt + keyTag.size());
    static const std::string open = "<string>", close = "</string>";
    if (at == std::string::npos || plistText.compare(at, open.size(), open) != 0) return std::nullopt;
    at += open.size();
    const auto end = plistText.find(close, at);
    if (end == std::string::npos) return std::nullopt;
    std::string value = plistText.substr(at, end - at);
    // The few entities an XML writer uses in plain strings.
    static const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // The ampersand comes last, so that "&amp;lt;" becomes "&lt;" and not "<". Searching on from
    // pos + 1 keeps a character just put in from being decoded again.
    for (const auto& [entity, character] : entities) {
        for (auto pos = value.find(entity); pos != std::string::npos; pos = value.find(entity, pos + 1)) value.replace(pos, std::string(entity).size(), character);
    }
    return value;
}

std::optional<BundleInfo> bundleInfo(const std::string& executable) {
    std::string bundle = executable;
    for (int i = 0; i < 3; ++i) bundle = parentPath(bundle);
    if (bundle.empty()) return std::nullopt;
    BundleInfo info;
    info.bundlePath = bundle;
    info.resourcesPath = joinPath(bundle, "Contents/Resources");
    // Without a readable plist the folders are still returned and the three values stay empty.
    if (auto plist = FileOperations::system().readFile(joinPath(bundle, "Contents/Info.plist"), 1 << 20)) {
        info.identifier = plistString(plist.value(), "CFBundleIdentifier");
        info.version = plistString(plist.value(), "CFBundleVersion");
        info.shortVersion = plistString(plist.value(), "CFBundleShortVersionString");
    }
    return info;
}

const std::optional<BundleInfo>& mainBundle() {
    static const std::optional<BundleInfo> info = [] () -> std::optional<BundleInfo> {
        const auto executable = executablePath();
        if (!executable) return std::nullopt;
        return bundleInfo(*executable);
    }();
    return info;
}

}  // namespace quenmar
