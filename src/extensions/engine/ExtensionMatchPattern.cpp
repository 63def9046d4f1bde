/*
 * Decides whether a URL falls under an extension's match patterns, and reads the manifest's
 * content script entries that carry them. parse() splits a pattern into scheme, host and path;
 * matches() splits the URL with parseURL() and compares part by part, leaving the path to
 * globMatches(). regexSource() expresses the same parts as a regular expression. hasHostAccess()
 * puts a web-scheme check in front of the pattern list.
 */
#include "extensions/engine/ExtensionMatchPattern.h"

#include <glib.h>

#include <algorithm>
#include <iterator>

#include "foundation/AsciiText.h"

namespace quenmar {
namespace {

struct ParsedURL {
    std::string scheme, host, path;
};

std::optional<ParsedURL> parseURL(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return std::nullopt;
    ParsedURL parsed;
    parsed.scheme = asciiLowercase(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    parsed.host = asciiLowercase(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
    parsed.path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    if (parsed.path.empty()) parsed.path = "/";
    if (const char* query = g_uri_get_query(uri)) parsed.path += std::string("?") + query;
    g_uri_unref(uri);
    return parsed;
}

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

// Walks both strings once and backs up only to the latest star, which takes one more character at
// each mismatch. With "*ab" on "aab", the star first takes nothing and fails at the second "a"; it
// then takes one "a" and the rest fits.
bool globMatches(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so that a "*" in the text cannot use up the
        // wildcard as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up; anything left in the pattern besides stars means no match.
    return p == pattern.size();
}

// Returns nothing for a text without "://", with an unlisted scheme, or without a "/" after the
// host.
std::optional<ExtensionMatchPattern> ExtensionMatchPattern::parse(const std::string& text) {
    ExtensionMatchPattern pattern;
    pattern.text_ = text;
    if (text == "<all_urls>") {
        pattern.allURLs_ = true;
        return pattern;
    }
    const auto separator = text.find("://");
    if (separator == std::string::npos) return std::nullopt;
    pattern.scheme_ = asciiLowercase(text.substr(0, separator));
    // Schemes other browsers take in patterns; one that requests here never use simply matches nothing.
    static const char* const schemes[] = {"*", "http", "https", "file", "ws", "wss", "chrome-extension"};
    if (std::none_of(std::begin(schemes), std::end(schemes), [&](const char* scheme) { return pattern.scheme_ == scheme; })) return std::nullopt;
    const auto rest = text.substr(separator + 3);
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    auto host = asciiLowercase(rest.substr(0, slash));
    pattern.path_ = rest.substr(slash);
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) host = host.substr(0, colon);
    if (host == "*") {
        pattern.anyHost_ = true;
    } else if (host.rfind("*.", 0) == 0) {
        pattern.subdomains_ = true;
        pattern.host_ = host.substr(2);
    } else {
        pattern.host_ = host;
    }
    // A star may stand only as the whole host or as its leading "*." label; "a.*.com" is refused
    // here.
    if (pattern.host_.find('*') != std::string::npos) return std::nullopt;
    if (!pattern.anyHost_ && pattern.host_.empty() && pattern.scheme_ != "file") return std::nullopt;
    return pattern;
}

bool ExtensionMatchPattern::matches(const std::string& url) const {
    const auto parsed = parseURL(url);
    if (!parsed) return false;
    if (allURLs_) return isWebScheme(parsed->scheme) || parsed->scheme == "file";
    // A "*" scheme stands for http and https alone; ws, wss and file must be named.
    if (scheme_ == "*" ? !isWebScheme(parsed->scheme) : scheme_ != parsed->scheme) return false;
    if (!anyHost_) {
        const bool exact = parsed->host == host_;
        // The dot is part of the comparison: for "*.example.com", "a.example.com" fits but
        // "badexample.com" does not. The size test also keeps the unsigned subtraction from
        // wrapping.
        const bool below = subdomains_ && parsed->host.size() > host_.size() &&
                           parsed->host.compare(parsed->host.size() - host_.size() - 1, std::string::npos, "." + host_) == 0;
        if (!exact && !below) return false;
    }
    return globMatches(path_, parsed->path);
}

std::string ExtensionMatchPattern::regexSource() const {
    auto escape = [](const std::string& text, bool starIsWild) {
        std::string out;
        for (char c : text) {
            if (starIsWild && c == '*') out += ".*";
            else if (std::string("\\^$.|?*+()[]{}/").find(c) != std::string::npos) out += std::string("\\") + c;
            else out += c;
        }
        return out;
    };
    if (allURLs_) return "^(https?://[^/]+/|file:///).*$";
    std::string source = "^";
    source += scheme_ == "*" ? "https?" : escape(scheme_, false);
    source += ":\\/\\/";
    if (anyHost_) source += "[^/]*";
    else if (subdomains_) source += "([^/]*\\.)?" + escape(host_, false);
    else source += escape(host_, false);
    // parse() discarded the pattern's port, so the expression has to accept a URL with or without
    // one.
    source += "(:[0-9]+)?";
    source += escape(path_, true);
    return source + "$";
}

bool matchesAny(const std::vector<ExtensionMatchPattern>& patterns, const std::string& url) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const ExtensionMatchPattern& pattern) { return pattern.matches(url); });
}

// Texts that do not parse are skipped without notice, so the result can be shorter than the input.
std::vector<ExtensionMatchPattern> parsePatterns(const std::vector<std::string>& texts) {
    std::vector<ExtensionMatchPattern> patterns;
    for (const auto& text : texts)
        if (auto pattern = ExtensionMatchPattern::parse(text)) patterns.push_back(std::move(*pattern));
    return patterns;
}

std::vector<ContentScriptEntry> contentScriptEntries(const nlohmann::json& manifest) {
    std::vector<ContentScriptEntry> entries;
    const auto list = manifest.find("content_scripts");
    if (list == manifest.end() || !list->is_array()) return entries;
    auto strings = [](const nlohmann::json& object, const char* key) {
        std::vector<std::string> values;
        const auto found = object.find(key);
        if (found == object.end() || !found->is_array()) return values;
        for (const auto& value : *found)
            if (value.is_string()) values.push_back(value.get<std::string>());
        return values;
    };
    for (const auto& object : *list) {
        if (!object.is_object()) continue;
        ContentScriptEntry entry;
        entry.matches = parsePatterns(strings(object, "matches"));
        // With no usable pattern the entry could never apply to a page, so it is left out.
        if (entry.matches.empty()) continue;
        entry.excludeMatches = parsePatterns(strings(object, "exclude_matches"));
        entry.js = strings(object, "js");
        entry.css = strings(object, "css");
        const auto runAt = object.value("run_at", std::string("document_idle"));
        // Any other string counts as document_idle.
        entry.runAt = runAt == "document_start" ? ContentScriptEntry::RunAt::DocumentStart
                      : runAt == "document_end" ? ContentScriptEntry::RunAt::DocumentEnd
                                                : ContentScriptEntry::RunAt::DocumentIdle;
        if (auto all = object.find("all_frames"); all != object.end() && all->is_boolean()) entry.allFrames = all->get<bool>();
        if (auto world = object.find("world"); world != object.end() && world->is_string()) entry.mainWorld = world->get<std::string>() == "MAIN";
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Stricter than matchesAny(): a file URL is refused here even when "<all_urls>" is granted,
// although that pattern matches it.
bool hasHostAccess(const std::vector<ExtensionMatchPattern>& granted, const std::string& url) {
    const auto parsed = parseURL(url);
    if (!parsed || !isWebScheme(parsed->scheme)) return false;
    return matchesAny(granted, url);
}

}  // namespace quenmar
