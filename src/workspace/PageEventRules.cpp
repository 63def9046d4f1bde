#include "workspace/PageEventRules.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "app/BrowserAddress.h"
#include "foundation/JsonConventions.h"

namespace quenmar {

QMItemRef makeHistoryItem(const Url& url, const std::string& title) {
    if (!url.isWeb() && !url.isFile()) return nullptr;
    auto item = url.isFile() ? std::make_shared<QMItem>(makeUuid(), "file", url.filePath())
                             : std::make_shared<QMItem>(makeUuid(), "url", url.str());
    item->title = title;
    return item;
}

ResponseFacts responseFacts(const std::string& mimeType, std::optional<int> httpStatus) {
    ResponseFacts facts;
    facts.bodyWithoutHTML = mimeType.find("html") == std::string::npos;
    facts.canCacheCurrentDocument = mimeType == "text/html" || mimeType == "application/xhtml+xml";
    if (httpStatus && (*httpStatus < 200 || *httpStatus > 299)) facts.canCacheCurrentDocument = false;
    return facts;
}

namespace {
const char* reasonPhrase(int code) {
    static const std::map<int, const char*> phrases = {
        {100, "continue"}, {101, "switching protocols"}, {200, "no error"}, {201, "created"}, {202, "accepted"},
        {203, "non-authoritative information"}, {204, "no content"}, {205, "reset content"}, {206, "partial content"},
        {300, "multiple choices"}, {301, "moved permanently"}, {302, "found"}, {303, "see other"}, {304, "not modified"},
        {305, "needs proxy"}, {307, "temporarily redirected"}, {308, "permanent redirect"}, {400, "bad request"},
        {401, "unauthorized"}, {402, "payment required"}, {403, "forbidden"}, {404, "not found"}, {405, "method not allowed"},
        {406, "unacceptable"}, {407, "proxy authentication required"}, {408, "request timed out"}, {409, "conflict"},
        {410, "no longer exists"}, {411, "requires length"}, {412, "precondition failed"}, {413, "request too large"},
        {414, "requested URL too long"}, {415, "unsupported media type"}, {416, "requested range not satisfiable"},
        {417, "expectation failed"}, {418, "I'm a teapot"}, {429, "too many requests"}, {500, "internal server error"},
        {501, "unimplemented"}, {502, "bad gateway"}, {503, "service unavailable"}, {504, "gateway timed out"},
        {505, "unsupported version"}};
    if (auto it = phrases.find(code); it != phrases.end()) return it->second;
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    if (code >= 500 && code < 600) return "server error";
    return "server error";
}
}  // namespace

std::string statusLine(int statusCode) {
    std::string phrase = reasonPhrase(statusCode);
    std::transform(phrase.begin(), phrase.end(), phrase.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::to_string(statusCode) + " " + phrase;
}

std::string headerLines(std::vector<std::pair<std::string, std::string>> headers) {
    std::vector<std::string> lines;
    for (auto& [name, value] : headers) lines.push_back(name + ": " + value);
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    return joined;
}

std::string sourceScript(bool bodyWithoutHTML) {
    return bodyWithoutHTML ? "document.body.innerText" : "document.documentElement.outerHTML";
}

std::optional<Url> inferredHTTPFallback(const std::optional<std::string>& inferredHTTPSURL, const NavigationError& error) {
    if (!inferredHTTPSURL) return std::nullopt;
    auto url = Url::parse(*inferredHTTPSURL);
    if (!url) return std::nullopt;
    return browser_address::httpFallbackURL(*url, error.domain, error.code);
}

bool offersGoBack(const std::optional<std::string>& webViewURL) { return webViewURL && *webViewURL != "about:blank"; }

}  // namespace quenmar
