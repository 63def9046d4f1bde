/*
 * Keeps a generated app's manifest and icon in its data folder and, at launch, compares the apps
 * installed in the Applications folder with the running browser. The maintenance takes a snapshot
 * of the process first, then walks the data folders and looks for an installed bundle of the same
 * name for each. An older bundle is installed again from the running one, an equal one may get its
 * stored icon back, and a newer one is left alone. The free functions at the end bind all this to
 * the shared data directory.
 */
#include "data/AppStorage.h"

#include <glib.h>

#include <cctype>
#include <filesystem>

#include "base/LaunchMode.h"
#include "data/IcnsFile.h"
#include "foundation/BuildInfo.h"
#include "foundation/Logger.h"
#include "foundation/SequencedWorker.h"

namespace quenmar {
namespace {

constexpr std::uint64_t kMaximumManifestSize = 16 * 1024 * 1024;
constexpr std::uint64_t kMaximumIconSize = 64 * 1024 * 1024;

std::string lowercased(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 have where char is signed. In the default C locale only ASCII letters
    // change.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Manifests written by hand may carry a byte-order mark or another Unicode encoding.
std::optional<std::string> utf8Text(const std::string& bytes) {
    // Skip is the length of the byte-order mark, which must not reach the converter. Text that is
    // broken in its claimed encoding gives nothing, and the callers then treat the manifest as
    // unreadable.
    const auto convert = [&](const char* from, std::size_t skip) -> std::optional<std::string> {
        gsize written = 0;
        gchar* converted = g_convert(bytes.data() + skip, static_cast<gssize>(bytes.size() - skip), "UTF-8", from, nullptr, &written, nullptr);
        if (!converted) return std::nullopt;
        std::string text(converted, written);
        g_free(converted);
        return text;
    };
    if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
    if (bytes.starts_with("\xFF\xFE")) return convert("UTF-16LE", 2);
    if (bytes.starts_with("\xFE\xFF")) return convert("UTF-16BE", 2);
    return bytes;
}

std::string resolved(const std::string& path) {
    std::error_code error;
    // Follows links in the part of the path that exists and accepts a missing rest, so two
    // spellings of one place compare equal. On an error the path is only tidied as text.
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return (error ? std::filesystem::path(path) : canonical).lexically_normal().string();
}

std::optional<std::string> storedIcon(FileOperations& files, const std::string& appFolder) {
    auto bytes = files.readFile(joinPath(appFolder, "AppIcon.icns"), kMaximumIconSize);
    // Bytes that are no icon image count as no icon, so a damaged file is never handed on for
    // installing.
    if (!bytes || !GeneratedAppBundle::isIconImage(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

Status AppStorage::saveApp(const QMItem& item, const std::string& name) const {
    const auto folder = data_.appDirectory(name);
    if (!folder) return failure("The app folder is not available.");
    // The encoder takes a shared item, hence the copy of the caller's.
    const auto bytes = encodeStored(std::make_shared<QMItem>(item));
    // Atomic, so that a failed write never leaves a half manifest behind.
    auto written = writeFileAtomically(data_.files(), joinPath(*folder, "manifest.json"), bytes);
    if (!written) Logger::print("Error encoding data: " + written.error().message);
    return written;
}

QMItemRef AppStorage::loadApp(const std::string& name) const {
    const auto folder = data_.appDirectory(name);
    if (!folder) return nullptr;
    auto bytes = data_.files().readFile(joinPath(*folder, "manifest.json"), kMaximumManifestSize);
    if (!bytes) return nullptr;
    const auto text = utf8Text(*bytes);
    if (!text) return nullptr;
    auto item = decodeStored<QMItemRef>(*text);
    // A missing folder, an unreadable file, a failed conversion and a failed decode all end in the
    // same null result.
    return item ? *item : nullptr;
}

std::optional<std::string> AppStorage::appIconData(const std::string& name, const std::optional<std::string>& runningBundle) const {
    // The bundle's icon is taken only when the folder name matches exactly and is not the
    // browser's own. In every other case, also when the bundle has no custom icon, the stored file
    // decides.
    if (runningBundle && lastPathComponent(*runningBundle) == name && lowercased(name) != kBrowserBundleFolderName &&
        GeneratedAppBundle::hasCustomIcon(*runningBundle)) {
        return GeneratedAppBundle::customIcon(*runningBundle);
    }
    const auto folder = data_.appDirectory(name);
    if (!folder) return std::nullopt;
    return storedIcon(data_.files(), *folder);
}

Status AppStorage::saveAppIcon(const std::string& icnsBytes, const std::string& name) const {
    const auto folder = data_.appDirectory(name);
    if (!folder) return failure("The app folder is not available.");
    return writeFileAtomically(data_.files(), joinPath(*folder, "AppIcon.icns"), icnsBytes);
}

// Walks both texts in step, taking a pair of digit runs as numbers and other characters one by
// one. With "1.10" and "1.9" the parts "1." match, then "10" is longer than "9", so the result is
// 1.
int compareVersions(const std::string& left, const std::string& right) {
    std::size_t i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        const bool leftDigit = std::isdigit(static_cast<unsigned char>(left[i])), rightDigit = std::isdigit(static_cast<unsigned char>(right[j]));
        if (leftDigit && rightDigit) {
            std::size_t leftEnd = i, rightEnd = j;
            while (leftEnd < left.size() && std::isdigit(static_cast<unsigned char>(left[leftEnd]))) ++leftEnd;
            while (rightEnd < right.size() && std::isdigit(static_cast<unsigned char>(right[rightEnd]))) ++rightEnd;
            auto a = left.substr(i, leftEnd - i), b = right.substr(j, rightEnd - j);
            // Without leading zeros the longer run is the larger number and equal lengths compare
            // as text, so no run can overflow an integer. A run of zeros becomes empty, which
            // makes "0" equal to "00"; the min keeps the erase count within the run.
            a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
            b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
            if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
            if (const int order = a.compare(b); order != 0) return order < 0 ? -1 : 1;
            i = leftEnd;
            j = rightEnd;
        } else {
            if (left[i] != right[j]) return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[j]) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // When one text runs out first, the one with characters left is the greater: "189.1" comes
    // after "189".
    if (i < left.size()) return 1;
    if (j < right.size()) return -1;
    return 0;
}

GeneratedAppMaintenance GeneratedAppMaintenance::forProcess() {
    GeneratedAppMaintenance maintenance{&SystemService::shared(), "", std::nullopt, std::nullopt, "", GeneratedAppBundle::Environment::system()};
    if (const auto executable = executablePath()) {
        std::string bundle = *executable;
        // Three steps up lead from "/x/A.app/Contents/MacOS/A" to "/x/A.app". Without an
        // executable path the bundle stays empty, and run then stops early.
        for (int i = 0; i < 3; ++i) bundle = parentPath(bundle);
        maintenance.runningBundle = bundle;
    }
    if (const auto& bundle = mainBundle()) {
        maintenance.bundleIdentifier = bundle->identifier;
        maintenance.browserVersion = bundle->version;
    }
    const char* home = g_get_home_dir();
    maintenance.applicationsFolder = joinPath(home ? home : "", "Applications");
    return maintenance;
}

void GeneratedAppMaintenance::run(bool enabled, const std::string& browserName) const {
    // The name, the identifier and the bundle folder must all be the browser's. A generated app
    // can share the identifier, as the check on installed apps below shows, so the folder name is
    // what keeps it from maintaining the others.
    if (!enabled || lowercased(browserName) != kBrowserBundleFolderName) return;
    if (!bundleIdentifier || *bundleIdentifier != build::kBundleIdentifier) return;
    if (runningBundle.empty() || lowercased(lastPathComponent(runningBundle)) != kBrowserBundleFolderName) return;
    const auto appsFolder = data->dataDirectory("Data/Apps");
    if (!appsFolder) return;

    FileOperations& files = data->files();
    const std::string browserLocation = resolved(runningBundle);
    const std::string version = browserVersion.value_or("189");
    auto names = files.listDirectory(*appsFolder);
    if (!names) return;

    for (const auto& name : *names) {
        // Hidden entries, folders without the app extension and the browser's own name are passed
        // over, the last two regardless of case.
        if (name.starts_with(".") || lowercased(pathExtension(name)) != "app" || lowercased(name) == kBrowserBundleFolderName) continue;
        const auto folder = joinPath(*appsFolder, name);
        if (!files.isDirectory(folder)) continue;
        auto manifest = files.readFile(joinPath(folder, "manifest.json"), kMaximumManifestSize);
        if (!manifest) continue;
        const auto manifestText = utf8Text(*manifest);
        // Only a folder whose manifest decodes marks an app as generated here; without it the
        // installed bundle of that name is not touched.
        if (!manifestText || !decodeStored<QMItemRef>(*manifestText)) continue;

        const std::string target = joinPath(applicationsFolder, name);
        const std::string targetLocation = resolved(target);
        // Checked on the resolved path, because a link in the Applications folder may lead to the
        // browser itself, which must not be installed over.
        if (targetLocation == browserLocation || lowercased(lastPathComponent(targetLocation)) == kBrowserBundleFolderName) continue;
        auto plist = files.readFile(joinPath(target, "Contents/Info.plist"), 1024 * 1024);
        // Only a property list in XML form can be searched as text; a binary or missing one skips
        // the app.
        if (!plist || plist->find("<plist") == std::string::npos || plist->find("<dict>") == std::string::npos) continue;
        const auto identifier = plistString(*plist, "CFBundleIdentifier");
        const auto appVersion = plistString(*plist, "CFBundleVersion");
        // An installed app of the same name but with another identifier belongs to someone else
        // and stays as it is.
        if (!identifier || *identifier != build::kBundleIdentifier || !appVersion) continue;

        const int order = compareVersions(*appVersion, version);
        const auto custom = GeneratedAppBundle::customIcon(target);
        const auto stored = storedIcon(files, folder);
        if (order == 0) {
            // At equal versions the icon is the only thing to mend, and only when the bundle has
            // none of its own and the data folder holds one.
            if (custom || !stored) continue;
            // Registered again only after the icon was set. In the older case below, the bundle's
            // own icon is read before the install and goes ahead of the stored one.
            if (GeneratedAppBundle::setIcon(*stored, target, environment)) (void)GeneratedAppBundle::registerApp(target, environment);
        } else if (order < 0) {
            (void)GeneratedAppBundle::install(runningBundle, target, custom ? custom : stored, environment);
        }
    }
}

namespace SystemService {
Status saveApp(const QMItem& item, const std::string& name) { return AppStorage(shared()).saveApp(item, name); }
QMItemRef loadApp(const std::string& name) { return AppStorage(shared()).loadApp(name); }
std::optional<std::string> appIconData(const std::string& name) {
    return AppStorage(shared()).appIconData(name, GeneratedAppMaintenance::forProcess().runningBundle);
}
void refreshGeneratedApps(bool enabled, const std::string& browserName) { GeneratedAppMaintenance::forProcess().run(enabled, browserName); }
void maintainGeneratedAppsInBackground() {
    // The work reads and may rebuild whole bundles, so it is posted to the worker and its outcome
    // is not reported back.
    sharedBackgroundWorker().post([] { refreshGeneratedApps(true, "Quenmar.app"); });
}
}  // namespace SystemService

}  // namespace quenmar
