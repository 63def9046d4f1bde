/*
 * Copies an app bundle to a new place, gives it an icon and writes the desktop entry that starts
 * it. install drives the rest: it checks both paths, builds the copy in a staging folder beside
 * the destination, swaps it in by rename and then calls registerApp. Until the swap an existing
 * app stays untouched, and if the swap fails the old app is moved back. setIcon, registerApp and
 * the text functions can also be used on their own. File work goes partly through the given
 * Environment and partly straight to the system.
 */
#include "data/GeneratedAppBundle.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/LaunchMode.h"
#include "data/IcnsFile.h"
#include "foundation/JsonConventions.h"
#include "foundation/Localization.h"

namespace quenmar::GeneratedAppBundle {
namespace fs = std::filesystem;
namespace {

std::string lowercased(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The system's error number becomes the error code, so it shares a field with the Failure values
// that isFailure compares.
Error fileError(const std::error_code& code, const std::string& what) { return failure(what + ": " + code.message(), code.value()); }

// weakly_canonical resolves links in the part of the path that exists and accepts a missing tail,
// as with a destination not yet installed. If resolving fails, the path is just tidied as text,
// without following links.
std::string canonical(const std::string& path) {
    std::error_code error;
    const auto resolved = fs::weakly_canonical(fs::path(path), error);
    return error ? fs::path(path).lexically_normal().string() : resolved.lexically_normal().string();
}

// lstat looks at the link itself, so a link with a missing target is found too. A path that does
// not exist gives false.
bool isSymbolicLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Errors are dropped because this is cleanup; the caller reports the outcome that led here.
void removeTree(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// With a trailing slash lstat would follow a link instead of seeing it, so install trims before
// isSymbolicLink. A lone "/" is kept.
std::string trimmedTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// The enum value is the error code, counting up from 2401, so invalidImage is 2402. The
// replacement case has its own builder because its text carries two reasons; here both are empty.
Error makeFailure(Failure kind) {
    std::string message;
    switch (kind) {
        case Failure::replacement: return replacementFailure(failure(""), failure(""));
        case Failure::invalidImage: message = QM_TR("Choose a valid image for the app icon.", "App bundle error"); break;
        case Failure::iconEncoding: message = QM_TR("The app icon could not be converted to an icon file.", "App bundle error"); break;
        case Failure::invalidBundle: message = QM_TR("The source application is not a valid app bundle.", "App bundle error"); break;
        case Failure::invalidDestination:
            message = QM_TR("Choose a different .app destination outside the source application.", "App bundle error");
            break;
        case Failure::iconInstallation: message = QM_TR("The custom app icon could not be saved.", "App bundle error"); break;
    }
    return failure(message, static_cast<int>(kind));
}

Error replacementFailure(const Error& moveError, const Error& restoreError) {
    std::string message = QM_TR("The app could not be replaced (%1$@), and its backup could not be restored (%2$@).",
                                "App replacement and backup recovery errors");
    // Placeholders are searched by name, so a translation may put them in either order; one that
    // is absent from the text is skipped.
    for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"%1$@", moveError.message}, {"%2$@", restoreError.message}}) {
        if (const auto at = message.find(placeholder); at != std::string::npos) message.replace(at, placeholder.size(), value);
    }
    return failure(message, static_cast<int>(Failure::replacement));
}

bool isFailure(const Error& error, Failure kind) { return error.code == static_cast<int>(kind); }

Environment Environment::system() {
    // GLib owns this string, so it is not freed.
    const char* dataHome = g_get_user_data_dir();
    return Environment{&FileOperations::system(), joinPath(dataHome ? dataHome : "", "applications")};
}

std::string customIconPath(const std::string& app) { return joinPath(app, "Contents/Resources/CustomIcon.icns"); }
std::string customIconPngPath(const std::string& app) { return joinPath(app, "Contents/Resources/CustomIcon.png"); }

// A bundle passes with an .app extension, a readable property list of at most 1 MiB and an
// executable file under Contents/MacOS. The extension is compared without case, so "Mail.APP"
// passes too.
bool isValidAppBundle(const std::string& path) {
    if (lowercased(pathExtension(trimmedTrailingSlashes(path))) != "app") return false;
    auto plist = FileOperations::system().readFile(joinPath(path, "Contents/Info.plist"), 1024 * 1024);
    // These are text searches, so a property list in binary form is refused.
    if (!plist || plist->find("<plist") == std::string::npos || plist->find("<dict>") == std::string::npos) return false;
    const auto executable = plistString(*plist, "CFBundleExecutable");
    // A slash in the name could point outside Contents/MacOS, so it must be a single path
    // component.
    if (!executable || executable->empty() || executable->find('/') != std::string::npos) return false;
    const auto program = joinPath(joinPath(path, "Contents/MacOS"), *executable);
    return FileOperations::system().isRegularFile(program) && ::access(program.c_str(), X_OK) == 0;
}

bool isIconImage(const std::string& icnsBytes) { return icns::largestPng(icnsBytes).has_value(); }

bool hasCustomIcon(const std::string& app) {
    auto bytes = FileOperations::system().readFile(customIconPath(app), 64 * 1024 * 1024);
    return bytes && isIconImage(*bytes);
}

std::optional<std::string> customIcon(const std::string& app) {
    auto bytes = FileOperations::system().readFile(customIconPath(app), 64 * 1024 * 1024);
    if (!bytes || !isIconImage(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

// The image is extracted before the first write, so unreadable bytes leave the bundle unchanged.
// Both files come from the same bytes: the icns is kept whole and its largest PNG goes beside it
// for the desktop. install calls this on the staged copy, where a failed second write is thrown
// away with the rest.
Status setIcon(const std::string& icnsBytes, const std::string& app, const Environment& environment) {
    if (!isValidAppBundle(app)) return makeFailure(Failure::invalidImage);
    const auto png = icns::largestPng(icnsBytes);
    if (!png) return makeFailure(Failure::invalidImage);
    FileOperations& files = *environment.files;
    if (!files.createDirectories(joinPath(app, "Contents/Resources")) || !writeFileAtomically(files, customIconPath(app), icnsBytes) ||
        !writeFileAtomically(files, customIconPngPath(app), *png)) {
        return makeFailure(Failure::iconInstallation);
    }
    return success();
}

// Backslashes and line breaks must be escaped because an entry holds one value per line; a raw
// newline in an app's name would begin a new key. A blank becomes "\s" in first position alone, so
// " My App" turns into "\sMy App".
std::string escapeDesktopString(const std::string& value) {
    std::string escaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            case ' ':
                // Leading blanks would be trimmed by readers.
                escaped += i == 0 ? "\\s" : " ";
                break;
            default: escaped += c;
        }
    }
    return escaped;
}

// Two layers are applied in the reverse of the order in which a reader undoes them: quoting first,
// string escaping second. The text /a b/50%$x becomes "/a b/50%%\$x" after quoting and "/a
// b/50%%\\$x" after escaping. A percent sign is doubled because a single one starts a field code.
std::string quoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeDesktopString(quoted);
}

std::string desktopEntryPath(const std::string& app, const Environment& environment) {
    // Hashing the canonical path gives one entry per app location: the same bundle reached through
    // a link gets the same name, and installing there again overwrites its entry. The first 16 hex
    // digits keep 64 bits of the digest.
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, canonical(app).c_str(), -1);
    const std::string name = std::string("org.quenmar.Quenmar.app-") + std::string(digest).substr(0, 16) + ".desktop";
    g_free(digest);
    return joinPath(environment.desktopEntriesFolder, name);
}

std::string desktopEntry(const std::string& app) {
    const std::string bundle = canonical(app);
    const std::string name = deletingPathExtension(lastPathComponent(bundle));
    // Used when the property list cannot be read or names no executable.
    std::string executable = "quenmar";
    if (auto plist = FileOperations::system().readFile(joinPath(bundle, "Contents/Info.plist"), 1024 * 1024)) {
        if (auto value = plistString(*plist, "CFBundleExecutable"); value && !value->empty()) executable = *value;
    }
    // For a bundle /x/My App.app the entry gets Name=My App and an Exec path under /x/My
    // App.app/Contents/MacOS.
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + escapeDesktopString(name) + "\n";
    text += "Exec=" + quoteExecArgument(joinPath(joinPath(bundle, "Contents/MacOS"), executable)) + "\n";
    // Without the PNG the Icon line is left out, so the entry does not point at a missing file.
    if (FileOperations::system().isRegularFile(customIconPngPath(bundle))) text += "Icon=" + escapeDesktopString(customIconPngPath(bundle)) + "\n";
    text += "Terminal=false\nStartupNotify=true\n";
    return text;
}

Status registerApp(const std::string& app, const Environment& environment) {
    // An empty folder switches registration off and counts as success.
    if (environment.desktopEntriesFolder.empty()) return success();
    QM_TRY_STATUS(environment.files->createDirectories(environment.desktopEntriesFolder));
    return writeFileAtomically(*environment.files, desktopEntryPath(app, environment), desktopEntry(app));
}

// The order of steps matters: checks, staged copy, icon, old app aside, new app in, registration,
// cleanup. Steps that can fail for ordinary reasons, such as a full disk or a bad image, come
// before the old app is moved.
Status install(const std::string& sourcePath, const std::string& destinationPath, const std::optional<std::string>& iconData,
               const Environment& environment) {
    FileOperations& files = *environment.files;
    const std::string source = trimmedTrailingSlashes(sourcePath);
    const std::string destination = trimmedTrailingSlashes(destinationPath);
    if (!isValidAppBundle(source)) return makeFailure(Failure::invalidBundle);
    const std::string canonicalSource = canonical(source);
    const std::string canonicalDestination = canonical(destination);
    if (lowercased(pathExtension(destination)) != "app") return makeFailure(Failure::invalidDestination);
    if (canonicalDestination == canonicalSource) return makeFailure(Failure::invalidDestination);
    // The added slash limits the match to whole path components: /Apps/A.apple.app starts with
    // /Apps/A.app but does not lie inside it. A destination inside the source would make the copy
    // contain itself.
    if (canonicalDestination.starts_with(canonicalSource + "/")) return makeFailure(Failure::invalidDestination);
    // Here the source would be moved aside with the old app and then deleted with the backup.
    if (canonicalSource.starts_with(canonicalDestination + "/")) return makeFailure(Failure::invalidDestination);
    // rename acts on the link itself, while the comparisons above used the path it leads to.
    if (isSymbolicLink(destination)) return makeFailure(Failure::invalidDestination);

    // Staging sits beside the destination because rename cannot cross file systems. The fresh UUID
    // keeps installs into the same folder apart.
    const std::string staging = joinPath(parentPath(destination), ".quenmar-install-" + makeUuid());
    // mkdir makes one level, so the destination's parent must already exist. It also fails on an
    // existing folder, so leftovers are not reused.
    if (::mkdir(staging.c_str(), 0755) != 0) return failure("Cannot create \"" + staging + "\": " + std::strerror(errno), errno);
    const std::string staged = joinPath(staging, lastPathComponent(destination));
    std::error_code copyError;
    // Links inside the bundle are copied as links, not as the files they point to.
    fs::copy(source, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
    if (copyError) {
        removeTree(staging);
        return fileError(copyError, "Cannot copy \"" + source + "\"");
    }
    if (iconData) {
        // The destination has not been touched yet, so a rejected icon costs just the staged copy.
        if (auto applied = setIcon(*iconData, staged, environment); !applied) {
            removeTree(staging);
            return applied.error();
        }
    }
    // The backup lies inside staging, so the final cleanup deletes the old app too. Its UUID name
    // keeps it apart from the staged copy.
    const std::string backup = joinPath(staging, makeUuid() + ".app");
    bool movedOldApp = false;
    if (files.exists(destination)) {
        if (auto moved = files.rename(destination, backup); !moved) {
            removeTree(staging);
            return moved.error();
        }
        movedOldApp = true;
    }
    // If this rename fails, a moved old app is put back before the error is returned.
    if (auto placed = files.rename(staged, destination); !placed) {
        if (movedOldApp) {
            // This failure returns without removeTree, which would delete the last copy of the old
            // app.
            if (auto restored = files.rename(backup, destination); !restored) {
                // The old app survives in the staging folder; the message says so with both reasons.
                return replacementFailure(placed.error(), restored.error());
            }
        }
        // By now the old app is back in place or there was none, so staging holds just the unused
        // new copy.
        removeTree(staging);
        return placed.error();
    }
    // The app is in place either way; one the desktop cannot start is no success.
    auto registered = registerApp(destination, environment);
    // This runs even when registration failed: the new app stays installed, the old one is
    // deleted, and the caller receives the registration error.
    removeTree(staging);
    return registered;
}

}  // namespace quenmar::GeneratedAppBundle
