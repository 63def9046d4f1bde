/*
 * Turns a package on disk into an ExtensionPackageInfo. readExtensionPackage opens the folder or
 * archive through PackageFiles, parses manifest.json and then the default locale's messages, and
 * fills the info from both. A missing or malformed manifest fails the whole read, while an
 * unparsable messages file or an invalid match pattern just adds a line to errors. Parsing reports
 * bad JSON as a discarded value instead of throwing, and fields are type-checked before use, so a
 * wrongly typed field is treated as absent.
 */
#include "extensions/ExtensionPackageReader.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "extensions/ExtensionFailure.h"
#include "extensions/ExtensionZIPOverlay.h"
#include "extensions/LocalExtensionImport.h"
#include "foundation/FileOperations.h"

namespace quenmar {
namespace {

using nlohmann::json;

// Applies to whatever goes through PackageFiles::read, so to messages.json as well as to the
// manifest.
constexpr std::uint64_t kManifestLimit = 4 * 1024 * 1024;

// Reads one file of the package by its relative path; nothing when it is absent.
class PackageFiles {
public:
    // The last path component alone decides the form: kImportedArchiveName is opened as a ZIP,
    // whose directory is checked in full here, and any other name has to be a folder.
    static Result<PackageFiles> open(const std::string& resourcePath) {
        PackageFiles files;
        files.root_ = resourcePath;
        if (lastPathComponent(resourcePath) == kImportedArchiveName) {
            QM_TRY(auto directory, ExtensionZIPOverlay::openFile(resourcePath));
            files.archive_ = std::make_shared<ExtensionZIPOverlay::Directory>(std::move(directory));
        } else if (!FileOperations::system().isDirectory(resourcePath)) {
            return invalidPackage("The extension package could not be read.");
        }
        return files;
    }

    // An absent file is an empty optional and not an error. In a folder package anything that is
    // not a regular file counts as absent too.
    Result<std::optional<std::string>> read(const std::string& relative) const {
        if (archive_) return ExtensionZIPOverlay::resource(relative, *archive_, kManifestLimit);
        const auto path = joinPath(root_, relative);
        if (!FileOperations::system().isRegularFile(path)) return std::optional<std::string>();
        QM_TRY(auto bytes, FileOperations::system().readFile(path, kManifestLimit));
        return std::optional<std::string>(std::move(bytes));
    }

private:
    std::string root_;
    // Null for a folder package; read chooses its branch by this.
    std::shared_ptr<ExtensionZIPOverlay::Directory> archive_;
};

// A missing key and a value of another type both give nothing, so a numeric "name" is treated like
// no name.
std::optional<std::string> stringAt(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// "__MSG_name__" through the default locale's messages.json; the text itself when it is no reference.
std::optional<std::string> localise(const std::optional<std::string>& text, const json& messages) {
    if (!text) return text;
    const std::string& value = *text;
    // At least one character has to stand between prefix and suffix. "__MSG_appName__" has 15
    // characters, so the key is the 15 - 8 = 7 characters from position 6, "appName"; "__MSG___"
    // has 8 and is returned as it is.
    if (value.size() <= 8 || value.rfind("__MSG_", 0) != 0 || value.compare(value.size() - 2, 2, "__") != 0) return text;
    std::string key = value.substr(6, value.size() - 8);
    // Both sides are lowered, ASCII letters only, so that the match ignores case. That is why the
    // messages are searched one by one instead of looked up by key.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    if (!messages.is_object()) return text;
    for (const auto& [name, entry] : messages.items()) {
        std::string lowered = name;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
        if (lowered == key && entry.is_object()) {
            // A matching entry without a text does not end the search, as another name may differ
            // from it in case alone.
            if (auto message = stringAt(entry, "message")) return message;
        }
    }
    return text;
}

// Keeps the order of first appearance, which a set would lose.
void addUnique(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

bool isValidMatchPattern(const std::string& pattern) {
    if (pattern == "<all_urls>") return true;
    const auto separator = pattern.find("://");
    if (separator == std::string::npos) return false;
    const std::string scheme = pattern.substr(0, separator);
    static const char* const schemes[] = {"*", "http", "https", "file", "ftp", "ws", "wss"};
    if (std::none_of(std::begin(schemes), std::end(schemes), [&](const char* s) { return scheme == s; })) return false;
    const auto rest = pattern.substr(separator + 3);
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return false;
    const std::string host = rest.substr(0, slash);
    if (scheme == "file") return host.empty() || host == "*";
    if (host.empty()) return false;
    // A star may be the whole host or its first label: "*.a.b" passes, "a.*" does not.
    if (host.find('*') != std::string::npos && host != "*" && host.rfind("*.", 0) != 0) return false;
    // Starts at index 1 to catch a second star, such as in "*.a.*", which the line above lets
    // through.
    if (host.find('*', 1) != std::string::npos) return false;
    return true;
}

std::vector<std::string> optionalPermissions(const json& manifest) {
    auto it = manifest.find("optional_permissions");
    if (it == manifest.end() || !it->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& entry : *it) {
        // One entry of another type discards the strings gathered before it as well, so a caller
        // does not get a partial list.
        if (!entry.is_string()) return {};
        out.push_back(entry.get<std::string>());
    }
    return out;
}

std::string displayableText(const std::string& text, bool keepLineFeeds) {
    std::string withoutNul = text;
    // The text is handled as a NUL-terminated string from here on, so NULs go first: "a", NUL, "b"
    // becomes "ab" and the end is not lost.
    withoutNul.erase(std::remove(withoutNul.begin(), withoutNul.end(), '\0'), withoutNul.end());
    // GLib returns a new string, freed below, with invalid bytes replaced by U+FFFD; stepping by
    // character needs valid UTF-8.
    gchar* valid = g_utf8_make_valid(withoutNul.c_str(), static_cast<gssize>(withoutNul.size()));
    std::string out;
    for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c == '\n' && keepLineFeeds) {
            out.push_back('\n');
            continue;
        }
        // Tabs and carriage returns go here too. With keepLineFeeds "a\r\nb" becomes "a\nb",
        // without it "ab".
        if (g_unichar_iscntrl(c)) continue;
        // Direction overrides can make a name read as something else.
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
        out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    g_free(valid);
    return out;
}

Result<ExtensionPackageInfo> readExtensionPackage(const std::string& resourcePath) {
    QM_TRY(auto files, PackageFiles::open(resourcePath));
    QM_TRY(auto manifestBytes, files.read("manifest.json"));
    if (!manifestBytes) return invalidPackage("The extension package has no manifest.json.");
    // The last two arguments turn exceptions off and allow comments in the manifest.
    json manifest = json::parse(*manifestBytes, nullptr, false, true);
    if (manifest.is_discarded()) return invalidPackage("The extension manifest is not valid JSON.");
    if (!manifest.is_object()) return invalidPackage(kInvalidManifestText);

    ExtensionPackageInfo info;
    json messages;
    // The locale becomes one component of a path, so a name with a slash, ".." or an empty name is
    // passed over without an error.
    if (auto locale = stringAt(manifest, "default_locale"); locale && locale->find('/') == std::string::npos && *locale != ".." && !locale->empty()) {
        // A failed read is treated like a missing file: messages stays null and "__MSG_"
        // references remain unresolved.
        auto bytes = files.read("_locales/" + *locale + "/messages.json");
        if (bytes && *bytes) messages = json::parse(**bytes, nullptr, false, true);
        if (messages.is_discarded()) {
            info.errors.push_back("The default locale's messages could not be read.");
            messages = nullptr;
        }
    }
    info.displayName = localise(stringAt(manifest, "name"), messages);
    // The short name steps in when the name is missing or empty; if it is empty itself, the next
    // line leaves the display name unset.
    if (auto shortName = localise(stringAt(manifest, "short_name"), messages); !info.displayName || info.displayName->empty()) info.displayName = shortName;
    if (info.displayName && info.displayName->empty()) info.displayName.reset();
    info.displayVersion = stringAt(manifest, "version_name");
    info.version = stringAt(manifest, "version");
    info.displayDescription = localise(stringAt(manifest, "description"), messages);

    // Shared by the three lists below, so a pattern named in several of them is stored once, at
    // its first place. The error text tells which list held a bad one.
    const auto addPattern = [&](const json& entry, const char* where) {
        if (!entry.is_string()) return;
        const auto pattern = entry.get<std::string>();
        if (isValidMatchPattern(pattern)) {
            addUnique(info.matchPatterns, pattern);
        } else {
            info.errors.push_back("Ignored the invalid match pattern \"" + pattern + "\" in " + where + ".");
        }
    };
    if (auto it = manifest.find("permissions"); it != manifest.end() && it->is_array()) {
        for (const auto& entry : *it) {
            if (!entry.is_string()) continue;
            const auto name = entry.get<std::string>();
            // This list mixes API names and website patterns: "storage" is a permission, while an
            // entry with "://" goes through the pattern check.
            if (name.find("://") != std::string::npos || name == "<all_urls>") {
                addPattern(entry, "permissions");
            } else {
                addUnique(info.requestedPermissions, name);
            }
        }
    }
    if (auto it = manifest.find("host_permissions"); it != manifest.end() && it->is_array()) {
        for (const auto& entry : *it) addPattern(entry, "host_permissions");
    }
    if (auto it = manifest.find("content_scripts"); it != manifest.end() && it->is_array()) {
        for (const auto& script : *it) {
            if (!script.is_object()) continue;
            if (auto matches = script.find("matches"); matches != script.end() && matches->is_array()) {
                for (const auto& entry : *matches) addPattern(entry, "content_scripts");
            }
        }
    }
    if (stringAt(manifest, "options_page")) info.hasOptionsPage = true;
    if (auto it = manifest.find("options_ui"); it != manifest.end() && it->is_object() && stringAt(*it, "page")) info.hasOptionsPage = true;
    // Moved last, because the lookups above read the manifest in place.
    info.manifest = std::move(manifest);
    return info;
}

}  // namespace quenmar
