#pragma once
// An absolute URL, parsed by GLib's GUri and kept as its text.
#include <optional>
#include <string>

namespace quenmar {

class Url {
public:
    // Absolute URLs only (a scheme is required); nothing for text GLib cannot parse.
    static std::optional<Url> parse(const std::string& text);
    // Resolves a reference against this URL ("../a", "?q", "//host/x").
    std::optional<Url> resolve(const std::string& reference) const;
    // file:// URL of an absolute path; nothing for a relative path.
    static std::optional<Url> fromFilePath(const std::string& absolutePath);

    const std::string& str() const { return text_; }
    const std::string& scheme() const { return scheme_; }  // lower case
    const std::string& host() const { return host_; }      // as written, without IPv6 brackets
    int port() const { return port_; }                     // -1 when none is given
    const std::string& path() const { return path_; }      // percent-encoded
    const std::string& query() const { return query_; }    // without "?", empty when none
    const std::string& fragment() const { return fragment_; }
    bool hasQuery() const { return hasQuery_; }
    bool hasFragment() const { return hasFragment_; }
    const std::string& userInfo() const { return userInfo_; }

    bool isFile() const { return scheme_ == "file"; }
    bool isWeb() const { return scheme_ == "http" || scheme_ == "https"; }
    // The decoded local path of a file URL; empty otherwise.
    std::string filePath() const;
    // The last decoded path component, or "" (a trailing "/" yields "").
    std::string lastPathComponent() const;
    // The URL without its fragment.
    Url withoutFragment() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }
    bool operator!=(const Url& other) const { return text_ != other.text_; }
    bool operator<(const Url& other) const { return text_ < other.text_; }

private:
    Url() = default;
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::string path_;
    std::string query_;
    std::string fragment_;
    std::string userInfo_;
    int port_ = -1;
    bool hasQuery_ = false;
    bool hasFragment_ = false;
};

}  // namespace quenmar
