/*
 * Parses absolute URLs with GLib and keeps the resulting text beside its parts. Resolving a
 * reference, converting a file path and dropping a fragment each make a new string and send it
 * through parse, so text and parts agree. Path, query and fragment stay percent-encoded; decoding
 * waits until a file path or last component is asked for.
 */
#include "foundation/Url.h"

#include <glib.h>

#include <memory>

namespace quenmar {
namespace {
struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// Scheme normalising gives an http URL written without a path the path "/", so both spellings
// compare equal.
constexpr auto kParseFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_SCHEME_NORMALIZE);

// GLib returns null for a missing part, and a std::string must not be built from null.
std::string text(const char* value) { return value ? value : ""; }

// "a%20b" gives "a b"; GLib returns null for a malformed escape, as in "100%", and the text then
// stays as it was.
std::string decode(const std::string& encoded) {
    GString_ decoded(g_uri_unescape_string(encoded.c_str(), nullptr));
    return decoded ? decoded.get() : encoded;
}
}  // namespace

std::optional<Url> Url::parse(const std::string& input) {
    if (input.empty()) return std::nullopt;
    GError* error = nullptr;
    UriPtr uri(g_uri_parse(input.c_str(), kParseFlags, &error));
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    Url url;
    GString_ whole(g_uri_to_string(uri.get()));
    url.text_ = whole.get();
    url.scheme_ = text(g_uri_get_scheme(uri.get()));
    for (auto& c : url.scheme_) c = static_cast<char>(g_ascii_tolower(c));
    url.host_ = text(g_uri_get_host(uri.get()));  // GLib leaves out an IPv6 address's brackets
    url.port_ = g_uri_get_port(uri.get());
    url.path_ = text(g_uri_get_path(uri.get()));
    // A URL ending in a bare "?" has an empty query that is not null: the flag is true while
    // query_ is empty.
    url.hasQuery_ = g_uri_get_query(uri.get()) != nullptr;
    url.query_ = text(g_uri_get_query(uri.get()));
    url.hasFragment_ = g_uri_get_fragment(uri.get()) != nullptr;
    url.fragment_ = text(g_uri_get_fragment(uri.get()));
    url.userInfo_ = text(g_uri_get_userinfo(uri.get()));
    return url;
}

std::optional<Url> Url::resolve(const std::string& reference) const {
    GError* error = nullptr;
    GString_ resolved(g_uri_resolve_relative(text_.c_str(), reference.c_str(), kParseFlags, &error));
    if (!resolved) {
        g_clear_error(&error);
        return std::nullopt;
    }
    return parse(resolved.get());
}

std::optional<Url> Url::fromFilePath(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath.front() != '/') return std::nullopt;
    GString_ uri(g_filename_to_uri(absolutePath.c_str(), nullptr, nullptr));
    if (!uri) return std::nullopt;
    return parse(uri.get());
}

std::string Url::filePath() const {
    if (!isFile()) return {};
    GString_ path(g_filename_from_uri(text_.c_str(), nullptr, nullptr));
    // Where GLib cannot turn the URL into a file name, the decoded path part stands in.
    return path ? path.get() : decode(path_);
}

std::string Url::lastPathComponent() const {
    const auto slash = path_.find_last_of('/');
    // Split before decoding, so an escaped slash stays within the name: "/a/b%2Fc" gives "b/c",
    // not "c".
    return decode(slash == std::string::npos ? path_ : path_.substr(slash + 1));
}

Url Url::withoutFragment() const {
    if (!hasFragment_) return *this;
    const auto hash = text_.rfind('#');
    if (auto url = parse(text_.substr(0, hash))) return *url;
    return *this;
}

}  // namespace quenmar
