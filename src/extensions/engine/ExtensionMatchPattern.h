#pragma once
// Match patterns of extension manifests ("<all_urls>", "*://*.example.com/path*") and the content-script
// entries built on them: which documents an extension's scripts run in.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quenmar {

class ExtensionMatchPattern {
public:
    // Nothing for a text that is not a pattern.
    static std::optional<ExtensionMatchPattern> parse(const std::string& text);
    bool matches(const std::string& url) const;
    const std::string& text() const { return text_; }
    // The same rule as a JavaScript regular expression over an address without its fragment.
    std::string regexSource() const;

private:
    std::string text_;
    bool allURLs_ = false;
    std::string scheme_;  // "*" for http and https
    std::string host_;    // without a leading "*."; empty with anyHost_
    bool anyHost_ = false;
    bool subdomains_ = false;
    std::string path_;  // glob with '*'
};

// '*' matches any run of characters, everything else itself.
bool globMatches(const std::string& pattern, const std::string& text);
bool matchesAny(const std::vector<ExtensionMatchPattern>& patterns, const std::string& url);
std::vector<ExtensionMatchPattern> parsePatterns(const std::vector<std::string>& texts);

struct ContentScriptEntry {
    enum class RunAt { DocumentStart, DocumentEnd, DocumentIdle };
    std::vector<ExtensionMatchPattern> matches;
    std::vector<ExtensionMatchPattern> excludeMatches;
    std::vector<std::string> js;
    std::vector<std::string> css;
    RunAt runAt = RunAt::DocumentIdle;
    bool allFrames = false;
    bool mainWorld = false;  // "world": "MAIN"

    bool appliesTo(const std::string& url) const { return matchesAny(matches, url) && !matchesAny(excludeMatches, url); }
};

// The manifest's "content_scripts"; entries without a usable pattern are left out.
std::vector<ContentScriptEntry> contentScriptEntries(const nlohmann::json& manifest);

// Whether an extension with these granted patterns may touch a document at the address: the address is
// a web page (http, https) and some granted pattern matches it.
bool hasHostAccess(const std::vector<ExtensionMatchPattern>& granted, const std::string& url);

}  // namespace quenmar
