/*
 * Turns the path of an extension address into the bytes and MIME type of one package file, taken
 * from a real folder, a ZIP directory or a map in memory. A store is filled in by open or inMemory
 * and handed out as const, so read needs no lock. There packagePath first normalises the address,
 * readFile then picks the backing, and style sheets are localized last. The web-accessible check
 * stands apart: it looks only at the manifest and expects a path in the form packagePath returns.
 */
#include "extensions/engine/ExtensionResourceStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>

#include "extensions/BrowserExtensionCompatibility.h"
#include "extensions/engine/ExtensionMatchPattern.h"
#include "extensions/engine/ExtensionMessages.h"

namespace quenmar {
namespace {

// Rejected addresses, absent files and failed reads share this text, so the caller cannot tell
// which of them happened.
const char* kNotFound = "The extension resource was not found.";

// The size check comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// For a path of slashes alone the search gives npos and the erase empties the string.
std::string withoutLeadingSlashes(std::string path) {
    path.erase(0, path.find_first_not_of('/'));
    return path;
}

}  // namespace

Result<std::shared_ptr<const ExtensionResourceStore>> ExtensionResourceStore::open(const std::string& packagePath,
                                                                           std::optional<StyleSheetMessages> styleSheets) {
    auto store = std::shared_ptr<ExtensionResourceStore>(new ExtensionResourceStore());
    store->styleSheets_ = std::move(styleSheets);
    struct stat info {};
    if (::stat(packagePath.c_str(), &info) != 0) return failure("The extension package is missing.");
    if (S_ISDIR(info.st_mode)) {
        // The folder is kept in resolved form because readFile compares resolved file paths with
        // it. With a symbolic link left in folder_, that comparison would refuse every file.
        char* resolved = ::realpath(packagePath.c_str(), nullptr);
        if (!resolved) return failure("The extension package is missing.");
        store->folder_ = resolved;
        std::free(resolved);
        return std::shared_ptr<const ExtensionResourceStore>(store);
    }
    // A package file is never reached through a symbolic link.
    struct stat link {};
    // The stat above followed links, so a link to an archive looks like a plain file until lstat
    // describes the link itself.
    if (::lstat(packagePath.c_str(), &link) != 0 || !S_ISREG(link.st_mode)) return failure("The extension package could not be read.");
    QM_TRY(auto directory, ExtensionZIPOverlay::openFile(packagePath));
    store->archive_ = std::move(directory);
    return std::shared_ptr<const ExtensionResourceStore>(store);
}

std::shared_ptr<const ExtensionResourceStore> ExtensionResourceStore::inMemory(std::map<std::string, std::string> files) {
    auto store = std::shared_ptr<ExtensionResourceStore>(new ExtensionResourceStore());
    // The flag, not the map's content, marks a memory store. Without it, readFile would go on to
    // the folder branch with an empty folder_ and look up names from the file system root.
    store->isMemory_ = true;
    store->memory_ = std::move(files);
    return store;
}

// For example "/a/./b//c%20d.js?x#y" loses its query, is decoded, and its parts "a", "b" and "c
// d.js" are joined to "a/b/c d.js".
std::optional<std::string> ExtensionResourceStore::packagePath(const std::string& addressPath) {
    // The cut comes before decoding, so an escaped "%3F" stays part of the file name instead of
    // starting a query.
    auto path = addressPath.substr(0, addressPath.find_first_of("?#"));
    // Decoding happens once and ahead of the checks, so "%2e%2e" is seen as ".." below.
    char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
    if (!decoded) return std::nullopt;  // an escaped NUL or a broken escape
    path = decoded;
    g_free(decoded);
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return std::nullopt;
    path = withoutLeadingSlashes(path);
    if (path.empty()) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With "a/b" the part starts are 0 and 2, then 4 ends the loop. A trailing slash gives one
    // empty last part, which is skipped.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto part = path.substr(start, end - start);
        // Refused outright, even where the result would stay inside the package, as in "a/../b".
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

// Messages are put into the copy just read, on each read. The size limit applies to the file
// before this substitution.
Result<ExtensionResource> ExtensionResourceStore::read(const std::string& addressPath) const {
    const auto path = packagePath(addressPath);
    if (!path) return failure(kNotFound);
    auto resource = readFile(*path);
    if (resource && styleSheets_ && styleSheets_->messages && resource->mimeType == "text/css") {
        resource->bytes = localizeStyleSheet(resource->bytes, *styleSheets_->messages, styleSheets_->baseURL);
    }
    return resource;
}

// Expects a path already normalised by packagePath. The MIME type comes from the requested name,
// not from the target of a link.
Result<ExtensionResource> ExtensionResourceStore::readFile(const std::string& relativePath) const {
    const auto* path = &relativePath;
    ExtensionResource resource;
    resource.mimeType = mimeTypeFor(*path);
    if (isMemory_) {
        const auto found = memory_.find(*path);
        if (found == memory_.end()) return failure(kNotFound);
        resource.bytes = found->second;
        return resource;
    }
    if (archive_) {
        // The outer test is a failed read, the inner one a result without bytes; both count as not
        // found.
        auto bytes = ExtensionZIPOverlay::resource(*path, *archive_, kMaximumResourceSize);
        if (!bytes || !*bytes) return failure(kNotFound);
        resource.bytes = std::move(**bytes);
        return resource;
    }
    // The real path must stay inside the package folder: a symbolic link may not lead out of it.
    const auto full = folder_ + "/" + *path;
    char* resolved = ::realpath(full.c_str(), nullptr);
    if (!resolved) return failure(kNotFound);
    const std::string real = resolved;
    std::free(resolved);
    // The slash belongs to the comparison: for the folder "/x/ext" a file in "/x/ext-other" would
    // otherwise pass.
    if (real.compare(0, folder_.size() + 1, folder_ + "/") != 0) return failure(kNotFound);
    // Reads the resolved path, the one just compared, rather than the path that may contain links.
    auto bytes = BrowserExtensionCompatibility::readFile(real, kMaximumResourceSize);
    if (!bytes) return failure(kNotFound);
    resource.bytes = std::move(*bytes);
    return resource;
}

// The dot is part of each suffix and case is ignored, so "Icon.PNG" is "image/png". The "text/css"
// given here is what makes read localize a file.
std::string ExtensionResourceStore::mimeTypeFor(const std::string& path) {
    static const std::vector<std::pair<std::string, std::string>> types = {
        {".html", "text/html"}, {".htm", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"}, {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
        {".ico", "image/x-icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
        {".otf", "font/otf"}, {".wasm", "application/wasm"}, {".txt", "text/plain"}, {".xml", "application/xml"},
    };
    auto lower = path;
    // Taking unsigned char matters: std::tolower is undefined for the negative values that bytes
    // of non-ASCII names can have.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : types)
        if (endsWith(lower, suffix)) return type;
    return "application/octet-stream";
}

bool isWebAccessibleResource(const nlohmann::json& manifest, const std::string& packagePath, const std::optional<std::string>& requesterURL) {
    const auto list = manifest.find("web_accessible_resources");
    if (list == manifest.end() || !list->is_array()) return false;
    auto matches = [&](const nlohmann::json& name) {
        return name.is_string() && globMatches(withoutLeadingSlashes(name.get<std::string>()), packagePath);
    };
    // Version 3 entries name the sites they are for; the asking page's origin must be one of them.
    auto forRequester = [&](const nlohmann::json& entry) {
        if (!requesterURL) return true;
        const auto sites = entry.find("matches");
        if (sites == entry.end() || !sites->is_array()) return false;
        // An empty or relative address has no scheme and fails to parse, so it matches no site.
        GUri* uri = g_uri_parse(requesterURL->c_str(), G_URI_FLAGS_NONE, nullptr);
        if (!uri) return false;
        std::string origin = std::string(g_uri_get_scheme(uri)) + "://" + (g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
        if (g_uri_get_port(uri) > 0) origin += ":" + std::to_string(g_uri_get_port(uri));
        g_uri_unref(uri);
        origin += "/";
        for (const auto& site : *sites) {
            if (!site.is_string()) continue;
            if (auto pattern = ExtensionMatchPattern::parse(site.get<std::string>()); pattern && pattern->matches(origin)) return true;
        }
        return false;
    };
    for (const auto& entry : *list) {
        // A plain string entry opens the file to any requester; requesterURL plays no part here.
        if (matches(entry)) return true;
        if (!entry.is_object()) continue;
        const auto resources = entry.find("resources");
        if (resources == entry.end() || !resources->is_array()) continue;
        bool named = false;
        for (const auto& name : *resources) named = named || matches(name);
        // An entry that names the file but not the site does not end the search, as a later one
        // may still grant it.
        if (named && forRequester(entry)) return true;
    }
    return false;
}

}  // namespace quenmar
