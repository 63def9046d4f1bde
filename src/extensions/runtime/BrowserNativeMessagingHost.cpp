/*
 * Turns a host name and an extension identifier into a checked program path, by way of a JSON
 * manifest on disk. resolve() is a chain in which the first failing step decides the error: the
 * two names, the folder search, the manifest's contents, the extension's origin and last the
 * executable. The steps keep no shared state and block on file access, which is why resolveAsync()
 * can run the same chain on the background worker.
 */
#include "extensions/runtime/BrowserNativeMessagingHost.h"

#include "base/BrowserSettings.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "foundation/SequencedWorker.h"

namespace quenmar {
namespace {

// Labels joined by single dots: "com.example.host" matches, while "a..b", ".a" and "a/b" do not.
// As no slash can occur, resolve() may put the name into a file path unchanged.
constexpr const char* kHostNamePattern = "[a-z0-9_]+(?:\\.[a-z0-9_]+)*";
constexpr const char* kIdentifierPattern = "[a-p]{32}";
constexpr const char* kOriginPattern = "chrome-extension://[a-p]{32}/";

Error fail(BrowserNativeMessagingError error) { return makeError(error); }

// Empty means that the path could not be resolved, for example because nothing exists there;
// callers have to handle that value.
std::string resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return {};
}

// "/opt/app/host" gives "/opt/app"; "/host" gives "/".
std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// Nobody but the owner may change it, and the owner is us or root.
bool ownedSafely(const struct stat& info) {
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
    // Mode 0755 passes; 0775 fails on the group's write bit.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Closes the descriptor on every return path of its user. It cannot be copied, because two copies
// would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool fullyMatches(const std::string& text, const std::string& pattern) {
    // The group keeps an alternation inside the anchors: without it "a|b" would accept any text
    // that merely starts with "a". Unlike "$", "\z" does not tolerate a trailing newline.
    const std::string whole = "\\A(?:" + pattern + ")\\z";
    GError* error = nullptr;
    GRegex* regex = g_regex_new(whole.c_str(), G_REGEX_RAW, GRegexMatchFlags(0), &error);
    // A pattern that does not compile counts as no match, so callers refuse.
    if (!regex) {
        g_clear_error(&error);
        return false;
    }
    // The length is passed along, so a zero byte inside the text is matched like any other byte
    // instead of ending it.
    const bool matches = g_regex_match_full(regex, text.data(), static_cast<gssize>(text.size()), 0,
                                            GRegexMatchFlags(0), nullptr, nullptr);
    g_regex_unref(regex);
    return matches;
}

Status checkHostExecutable(const std::string& resolvedPath) {
    const auto refused = fail(BrowserNativeMessagingError::invalidExecutable);
    if (resolvedPath.empty() || resolvedPath.front() != '/') return refused;
    struct stat info {};
    if (::stat(resolvedPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return refused;
    if (::access(resolvedPath.c_str(), X_OK) != 0) return refused;
    if (!ownedSafely(info)) return refused;
    // The folder counts as much as the file: whoever can write to it could put another program
    // under the same name.
    struct stat folder {};
    if (::stat(parentFolder(resolvedPath).c_str(), &folder) != 0 || !ownedSafely(folder)) return refused;
    return success();
}

Result<std::string> BrowserNativeMessagingHost::readManifestData(const std::string& path) {
    const auto invalid = fail(BrowserNativeMessagingError::invalidManifest);
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type and size are
    // then checked on the open descriptor, so they belong to the very file that is read.
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return invalid;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return invalid;
    if (static_cast<std::uint64_t>(info.st_size) > kMaximumManifestBytes) return invalid;
    std::string bytes;
    char chunk[65'536];
    for (;;) {
        const auto count = ::read(file.fd, chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) continue;
            return invalid;
        }
        if (count == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(count));
        // The file may grow after fstat, so the limit is checked again with each chunk. Exactly
        // 1,048,576 bytes still pass.
        if (bytes.size() > kMaximumManifestBytes) return invalid;
    }
    return bytes;
}

std::vector<std::string> BrowserNativeMessagingHost::defaultSearchDirectories(const std::string& homeFolder) {
    return {
        homeFolder + "/.config/quenmar/NativeMessagingHosts",
        homeFolder + "/.config/google-chrome/NativeMessagingHosts",
        homeFolder + "/.config/chromium/NativeMessagingHosts",
        "/etc/quenmar/native-messaging-hosts",
        "/etc/opt/chrome/native-messaging-hosts",
        // Where Debian's packages put the hosts they ship for Chromium.
        "/etc/chromium/native-messaging-hosts",
    };
}

std::vector<std::string> BrowserNativeMessagingHost::defaultSearchDirectories() {
    const char* home = g_getenv("HOME");
    // An empty HOME is treated like a missing one; otherwise the user's folders would start at
    // "/.config".
    return defaultSearchDirectories(home && *home ? std::string(home) : std::string(g_get_home_dir()));
}

Result<BrowserNativeMessagingHost> BrowserNativeMessagingHost::resolve(
    const std::string& hostName, const std::string& extensionIdentifier,
    const std::vector<std::string>& searchDirectories) {
    if (hostName.size() > kMaximumHostNameBytes || !fullyMatches(hostName, kHostNamePattern)) {
        return fail(BrowserNativeMessagingError::invalidHostName);
    }
    if (extensionIdentifier.size() != 32 || !fullyMatches(extensionIdentifier, kIdentifierPattern)) {
        return fail(BrowserNativeMessagingError::invalidExtensionIdentifier);
    }
    const std::string origin = "chrome-extension://" + extensionIdentifier + "/";

    // The first folder that holds an entry wins, even a broken one.
    std::string candidate;
    for (const auto& folder : searchDirectories) {
        const auto path = folder + "/" + hostName + ".json";
        struct stat info {};
        // lstat looks at the entry itself, so a dangling symbolic link also ends the search
        // instead of letting a later folder answer.
        if (::lstat(path.c_str(), &info) == 0) {
            candidate = path;
            break;
        }
        // Only a missing file or folder moves the search on. Any other error, such as a denied
        // permission, stops it, since an entry of higher rank might be there.
        if (errno == ENOENT || errno == ENOTDIR) continue;
        return fail(BrowserNativeMessagingError::invalidManifest);
    }
    if (candidate.empty()) return fail(BrowserNativeMessagingError::hostNotFound);
    auto manifestPath = resolvedPath(candidate);
    // Keeps a dangling link's own path, so that reading it fails as invalidManifest.
    if (manifestPath.empty()) manifestPath = candidate;

    QM_TRY(const auto text, readManifestData(manifestPath));
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return fail(BrowserNativeMessagingError::invalidManifest);
    // With exceptions turned off, a syntax error gives a discarded value, tested next.
    const auto manifest = nlohmann::json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return fail(BrowserNativeMessagingError::invalidManifest);

    const auto name = manifest.find("name");
    if (name == manifest.end() || !name->is_string() || name->get<std::string>() != hostName) {
        return fail(BrowserNativeMessagingError::invalidManifest);
    }
    const auto type = manifest.find("type");
    if (type == manifest.end() || !type->is_string() || type->get<std::string>() != "stdio") {
        return fail(BrowserNativeMessagingError::invalidManifest);
    }
    const auto origins = manifest.find("allowed_origins");
    if (origins == manifest.end() || !origins->is_array() || origins->empty()) {
        return fail(BrowserNativeMessagingError::invalidManifest);
    }
    bool allowed = false;
    for (const auto& entry : *origins) {
        if (!entry.is_string() || !fullyMatches(entry.get<std::string>(), kOriginPattern)) {
            return fail(BrowserNativeMessagingError::invalidManifest);
        }
        if (entry.get<std::string>() == origin) allowed = true;
    }
    if (!allowed) return fail(BrowserNativeMessagingError::forbiddenOrigin);

    const auto pathEntry = manifest.find("path");
    if (pathEntry == manifest.end() || !pathEntry->is_string()) return fail(BrowserNativeMessagingError::invalidExecutable);
    const auto path = pathEntry->get<std::string>();
    // A JSON string can contain an escaped zero byte, at which the C file calls would cut the path
    // short.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return fail(BrowserNativeMessagingError::invalidExecutable);
    }
    const auto executablePath = resolvedPath(standardizedPath(path));
    // A program path that could not be resolved arrives here empty and is refused as
    // invalidExecutable.
    QM_TRY_STATUS(checkHostExecutable(executablePath));

    BrowserNativeMessagingHost host;
    host.name = hostName;
    host.manifestPath = manifestPath;
    host.executablePath = executablePath;
    host.extensionOrigin = origin;
    return host;
}

void BrowserNativeMessagingHost::resolveAsync(const std::string& hostName, const std::string& extensionIdentifier,
                                              const std::vector<std::string>& searchDirectories,
                                              std::function<void(Result<BrowserNativeMessagingHost>)> done) {
    // The arguments are captured by value, because the caller's references may be gone when the
    // worker runs.
    sharedBackgroundWorker().postWithPlainReply(
        [hostName, extensionIdentifier, searchDirectories] { return resolve(hostName, extensionIdentifier, searchDirectories); },
        std::move(done));
}

}  // namespace quenmar
