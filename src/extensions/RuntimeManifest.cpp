/*
 * Reads and edits extension manifests held as JSON, and prepares a wrapper script that runs a
 * compatibility script before the extension's own background worker. The manifest functions
 * tolerate missing keys and wrongly typed values in the lists they read, mostly by skipping them.
 * For a worker, resolveWorkerPath turns the manifest's value into a checked WorkerLocation, and
 * workerWrapper builds the paths and text of the wrapper from it. Nothing here touches the disk.
 */
#include "extensions/RuntimeManifest.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "extensions/ExtensionFailure.h"
#include "foundation/JsonConventions.h"
#include "foundation/Url.h"

namespace quenmar::BrowserExtensionCompatibility {
namespace {

using nlohmann::json;

const char* const kInvalidWorkerPath = "The extension background script path is invalid.";

// Items that are not strings are dropped, and a value that is not an array gives an empty list, so
// callers need no type checks of their own.
std::vector<std::string> stringsOf(const json& value) {
    std::vector<std::string> strings;
    if (!value.is_array()) return strings;
    for (const auto& item : value)
        if (item.is_string()) strings.push_back(item.get<std::string>());
    return strings;
}

std::vector<std::string> stringsAt(const json& manifest, const char* key) {
    if (!manifest.is_object()) return {};
    const auto found = manifest.find(key);
    return found == manifest.end() ? std::vector<std::string>() : stringsOf(*found);
}

bool contains(const std::vector<std::string>& list, const std::string& item) { return std::find(list.begin(), list.end(), item) != list.end(); }

// Characters a URL path may carry as they are; everything else is percent-encoded before resolving, as a
// user agent does with a typed path ("my folder/sw.js").
bool isPathCharacter(unsigned char c) {
    return std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@/%?#").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> encodedReference(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // An existing escape is kept as it is, but a percent sign without two hex digits after it
        // refuses the whole text. "a%20b" passes, while "50%" and "a%2" do not.
        if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
            return std::nullopt;
        if (isPathCharacter(c)) {
            out += static_cast<char>(c);
        } else {
            // Works byte by byte: a space (0x20) becomes "%20", and a two-byte UTF-8 character
            // becomes two escapes.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// The argument must be a hex digit, which percentDecoded checks first. 'F' is lowered to 'f', 5
// past 'a', and gives 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Every escape decoded, "%00" included, so that the checks below see the bytes a file name would get.
std::optional<std::string> percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) || !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        // For "%2F" this is 2 shifted left by 4, or 32, combined with 15: 47, the code of a slash.
        out += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

// "a/b/sw.js" gives "a/b", and a bare "sw.js" gives an empty string, which workerWrapper treats as
// the top folder.
std::string withoutLastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A JSON string serves as a JavaScript literal, with quotes and backslashes escaped so that a path
// cannot end it early.
std::string jsonStringLiteral(const std::string& text) { return json(text).dump(); }

}  // namespace

void addNativeMessagingPermission(json& manifest) {
    auto permissions = stringsAt(manifest, "permissions");
    if (!contains(permissions, "nativeMessaging")) permissions.push_back("nativeMessaging");
    // Writes the list back even when nothing was added, so a missing key becomes an array and
    // items that are not strings disappear.
    manifest["permissions"] = permissions;
}

std::vector<std::string> webAccessibleNames(const json& manifest) {
    std::vector<std::string> names;
    const auto found = manifest.find("web_accessible_resources");
    if (found == manifest.end() || !found->is_array()) return names;
    for (const auto& entry : *found) {
        // Manifest version 2 lists plain strings here, while version 3 lists objects with a
        // "resources" array. Both shapes are read, even when mixed.
        if (entry.is_string()) {
            names.push_back(entry.get<std::string>());
        } else if (entry.is_object()) {
            if (const auto resources = entry.find("resources"); resources != entry.end())
                for (auto& name : stringsOf(*resources)) names.push_back(std::move(name));
        }
    }
    return names;
}

bool contentScriptsList(const json& manifest, const std::string& file) {
    const auto scripts = manifest.find("content_scripts");
    if (scripts == manifest.end() || !scripts->is_array()) return false;
    for (const auto& script : *scripts) {
        if (!script.is_object()) continue;
        // Names are compared exactly, so "./a.js" in the manifest does not match "a.js".
        if (const auto js = script.find("js"); js != script.end() && contains(stringsOf(*js), file)) return true;
    }
    return false;
}

std::vector<std::string> historyBridgePatterns(const json& manifest) {
    const auto permissions = stringsAt(manifest, "permissions");
    const auto optional = stringsAt(manifest, "optional_permissions");
    // Without webNavigation, required or optional, the result is empty whatever hosts the manifest
    // names.
    if (!contains(permissions, "webNavigation") && !contains(optional, "webNavigation")) return {};
    // The set drops duplicates and sorts, so the result does not depend on the order in which the
    // manifest lists its patterns.
    std::set<std::string> patterns;
    auto gather = [&](const std::vector<std::string>& candidates) {
        for (const auto& candidate : candidates)
            if (candidate == "<all_urls>" || candidate.find("://") != std::string::npos) patterns.insert(candidate);
    };
    gather(permissions);
    gather(optional);
    gather(stringsAt(manifest, "host_permissions"));
    gather(stringsAt(manifest, "optional_host_permissions"));
    if (const auto scripts = manifest.find("content_scripts"); scripts != manifest.end() && scripts->is_array())
        for (const auto& script : *scripts)
            if (script.is_object())
                if (const auto matches = script.find("matches"); matches != script.end()) gather(stringsOf(*matches));
    return {patterns.begin(), patterns.end()};
}

void addHistoryBridge(json& manifest, const std::vector<std::string>& patterns, const std::string& contentFile, const std::string& pageFile) {
    // The two bridge files need separate entries because an entry has a single world. They go
    // ahead of the extension's own scripts, since scripts for the same stage are injected in list
    // order. An existing value that is not an array is replaced.
    json scripts = json::array();
    scripts.push_back({{"matches", patterns}, {"js", {contentFile}}, {"run_at", "document_start"}, {"all_frames", true}, {"world", "ISOLATED"}});
    scripts.push_back({{"matches", patterns}, {"js", {pageFile}}, {"run_at", "document_start"}, {"all_frames", true}, {"world", "MAIN"}});
    if (const auto existing = manifest.find("content_scripts"); existing != manifest.end() && existing->is_array())
        for (const auto& script : *existing) scripts.push_back(script);
    manifest["content_scripts"] = std::move(scripts);
}

Result<WorkerLocation> resolveWorkerPath(const std::string& serviceWorker) {
    const auto invalid = [] { return invalidPackage(kInvalidWorkerPath); };
    static const auto base = Url::parse(kResolutionBase);
    const auto reference = encodedReference(serviceWorker);
    if (!base || !reference || serviceWorker.empty()) return invalid();
    const auto resolved = base->resolve(*reference);
    if (!resolved || resolved->scheme() != base->scheme() || g_ascii_strcasecmp(resolved->host().c_str(), base->host().c_str()) != 0 ||
        resolved->hasQuery() || resolved->hasFragment())
        return invalid();
    const std::string& encodedPath = resolved->path();
    // A path ending in a slash names a folder, not a script.
    if (encodedPath.empty() || encodedPath.front() != '/' || encodedPath.back() == '/') return invalid();
    // Checked after decoding: "%2e%2e", "%2F" and "%00" are what they spell once they name a file.
    const auto decoded = percentDecoded(encodedPath.substr(1));
    if (!decoded || decoded->empty() || decoded->back() == '/' || !g_utf8_validate(decoded->data(), static_cast<gssize>(decoded->size()), nullptr))
        return invalid();
    if (decoded->find('\\') != std::string::npos || decoded->find('\0') != std::string::npos) return invalid();
    // Looks at each piece between slashes. "a/../sw.js" yields "a" and then "..", which is
    // refused. After the last piece, end is the size, so start moves past it and the loop stops.
    std::size_t start = 0;
    while (start <= decoded->size()) {
        const auto end = std::min(decoded->find('/', start), decoded->size());
        const auto piece = decoded->substr(start, end - start);
        if (piece == "." || piece == "..") return invalid();
        start = end + 1;
    }
    // Keeps both forms: for "/my folder/sw.js" the path is "my folder/sw.js", the import path
    // "/my%20folder/sw.js" and the encoded folder "my%20folder".
    return WorkerLocation{*decoded, encodedPath, withoutLastComponent(encodedPath.substr(1))};
}

WorkerWrapper workerWrapper(const WorkerLocation& worker, const std::string& uuid, bool module) {
    WorkerWrapper wrapper;
    wrapper.compatibilityPath = std::string(kCompatibilityFilePrefix) + uuid + ".js";
    const std::string wrapperName = std::string(kCompatibilityFilePrefix) + uuid + "-worker.js";
    const auto folder = withoutLastComponent(worker.path);
    // The wrapper sits beside the original worker, because a worker's default scope and its
    // relative script addresses depend on the folder of the script that was registered.
    wrapper.wrapperPath = folder.empty() ? wrapperName : folder + "/" + wrapperName;
    // wrapperPath names a file and uses the decoded folder, while this value goes through URL
    // rules and uses the encoded one.
    wrapper.serviceWorkerValue = worker.encodedFolder.empty() ? wrapperName : worker.encodedFolder + "/" + wrapperName;
    // The leading slash resolves the compatibility script from the extension's root, not from the
    // wrapper's folder.
    const auto first = jsonStringLiteral("/" + wrapper.compatibilityPath);
    const auto second = jsonStringLiteral(worker.importPath);
    // The compatibility script comes first so that it has run before the worker's code starts.
    // Module workers cannot call importScripts, hence the two forms.
    wrapper.text = module ? "import " + first + ";\nimport " + second + ";\n" : "importScripts(" + first + ", " + second + ");\n";
    return wrapper;
}

std::string lowerCaseUuid() {
    auto uuid = makeUuid();
    for (auto& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return uuid;
}

}  // namespace quenmar::BrowserExtensionCompatibility
