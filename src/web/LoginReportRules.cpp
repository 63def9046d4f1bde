/*
 * Decides whether a sign-in report is well formed and whether its frame's origin matches the page.
 * Host names are normalised before comparison, and missing ports are replaced by the scheme's
 * default. The origin and message checks are independent, and each refuses by returning false or
 * nothing.
 */
#include "web/LoginReportRules.h"

#include <glib.h>

namespace quenmar {
namespace {
std::string lowerTrimmed(std::string host) {
    for (auto& c : host) c = static_cast<char>(g_ascii_tolower(c));
    // IPv6 hosts may come in brackets: "[::1]" and "::1" become the same name.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}
int effectivePort(const std::string& protocol, int port) { return port > 0 ? port : (protocol == "https" ? 443 : 80); }
}  // namespace

bool isLocalLoginHost(const std::string& host) {
    const auto name = lowerTrimmed(host);
    // The dot in the suffix matters: "app.localhost" is local, "mylocalhost" is not.
    return name == "localhost" || g_str_has_suffix(name.c_str(), ".localhost") || name == "127.0.0.1" || name == "::1";
}

bool loginOriginMatchesPage(const SecurityOrigin& origin, const Url& page) {
    std::string protocol = origin.protocol;
    for (auto& c : protocol) c = static_cast<char>(g_ascii_tolower(c));
    const auto originHost = lowerTrimmed(origin.host);
    if (!(protocol == "https" || (protocol == "http" && isLocalLoginHost(originHost)))) return false;
    if (page.scheme() != protocol || page.host().empty()) return false;
    if (lowerTrimmed(page.host()) != originHost) return false;
    // Port 0 and an explicit default are equal: for https, 0 and 443 match, while 0 and 8443
    // don't.
    return effectivePort(protocol, origin.port) == effectivePort(protocol, page.port());
}

SecurityOrigin originOf(const Url& page) { return {page.scheme(), page.host(), page.port() > 0 ? page.port() : 0}; }

std::optional<std::string> loginReportDocumentID(const nlohmann::json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto event = body.find("event");
    const auto documentID = body.find("documentID");
    // The type is tested before the read, because get<std::string>() throws on a value that isn't
    // a string.
    if (event == body.end() || !event->is_string() || event->get<std::string>() != "loginFormDetected") return std::nullopt;
    if (documentID == body.end() || !documentID->is_string()) return std::nullopt;
    const auto text = documentID->get<std::string>();
    // The limit is in bytes, not characters; an empty token is refused too.
    if (text.empty() || text.size() > 128) return std::nullopt;
    return text;
}

}  // namespace quenmar
