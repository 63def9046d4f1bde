/*
 * Turns the raw facts of a page load into what a tab records or displays: a history item, caching
 * and source flags, the source view's text, and a plain http address to retry. The functions keep
 * no state between calls. They meet in ResponseFacts, whose bodyWithoutHTML is the kind of flag
 * sourceScript takes to choose between text and markup, while canCacheCurrentDocument answers
 * whether the document is fit for an offline copy.
 */
#include "workspace/PageEventRules.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/BrowserAddress.h"
#include "foundation/JsonConventions.h"

namespace quenmar {

// A file item stores the local path and a web item the full address, so the type string must go
// with the content. Each call makes a new id, so two visits to one address are separate items.
// Callers must expect null for other schemes.
QMItemRef makeHistoryItem(const Url& url, const std::string& title) {
    if (!url.isWeb() && !url.isFile()) return nullptr;
    auto item = url.isFile() ? std::make_shared<QMItem>(makeUuid(), "file", url.filePath())
                             : std::make_shared<QMItem>(makeUuid(), "url", url.str());
    item->title = title;
    return item;
}

ResponseFacts responseFacts(const std::string& mimeType, std::optional<int> httpStatus) {
    ResponseFacts facts;
    // A substring test, so "application/xhtml+xml" counts as HTML too. An empty type counts as a
    // body without HTML and is not cacheable.
    facts.bodyWithoutHTML = mimeType.find("html") == std::string::npos;
    facts.canCacheCurrentDocument = mimeType == "text/html" || mimeType == "application/xhtml+xml";
    // A status can only withdraw permission: an HTML error page with 404 is not cacheable, while a
    // load without a status is judged by its type alone.
    if (httpStatus && (*httpStatus < 200 || *httpStatus > 299)) facts.canCacheCurrentDocument = false;
    return facts;
}

namespace {
// The standard reason phrases of HTTP: the engine does not hand on the one the server sent.
const char* reasonPhrase(int code) {
    static const std::map<int, const char*> phrases = {
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
        {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
        {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
        {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Content Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Content"},
        {426, "Upgrade Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}};
    // Listed codes win; others fall back to a phrase for their class, so 520 ends up as "520
    // SERVER ERROR". Codes outside 100 to 599 also get the server error phrase.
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
    // The unsigned char parameter matters because toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(phrase.begin(), phrase.end(), phrase.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::to_string(statusCode) + " " + phrase;
}

std::string headerLines(std::vector<std::pair<std::string, std::string>> headers) {
    std::vector<std::string> lines;
    for (auto& [name, value] : headers) lines.push_back(name + ": " + value);
    // Whole lines are sorted, not just names, so repeated headers all stay and are ordered by
    // value. Uppercase letters sort before lowercase ones.
    std::sort(lines.begin(), lines.end());
    std::string joined;
    // The separator goes before every line except the first, so there is no trailing line feed and
    // an empty list gives an empty string.
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    return joined;
}

std::string sourceScript(bool bodyWithoutHTML) {
    // Without HTML the text itself is the source, so any markup the engine wraps around it for
    // display is left out.
    if (bodyWithoutHTML) return "document.body.innerText";
    // The whole document: the doctype and any comment before or after the root element are part of it.
    return "(() => { const s = new XMLSerializer(); return Array.from(document.childNodes, (n) => n.nodeType === Node.ELEMENT_NODE ? "
           "n.outerHTML : s.serializeToString(n)).join('\\n'); })()";
}

// The address is present only when https was inferred, so a typed https address is not downgraded
// here. Text that does not parse ends the attempt, and httpFallbackURL decides from the error's
// domain and code whether a retry applies.
std::optional<Url> inferredHTTPFallback(const std::optional<std::string>& inferredHTTPSURL, const NavigationError& error) {
    if (!inferredHTTPSURL) return std::nullopt;
    auto url = Url::parse(*inferredHTTPSURL);
    if (!url) return std::nullopt;
    return browser_address::httpFallbackURL(*url, error.domain, error.code);
}

// A tab still at "about:blank" counts as having shown nothing, just like one without an address.
bool offersGoBack(const std::optional<std::string>& webViewURL) { return webViewURL && *webViewURL != "about:blank"; }

}  // namespace quenmar
