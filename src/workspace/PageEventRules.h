#pragma once
// What a tab keeps from its page's events: the history record of a finished page, the status line and
// header lines of the source view, what is captured as source, and the http retry of an inferred https
// address.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/QMItem.h"
#include "foundation/Url.h"
#include "web/NavigationError.h"

namespace quenmar {

// The history item of a finished http, https or file page; nothing for other schemes.
QMItemRef makeHistoryItem(const Url& url, const std::string& title);

struct ResponseFacts {
    bool bodyWithoutHTML = false;
    bool canCacheCurrentDocument = false;
};
// From the response's MIME type and, for HTTP, its status code.
ResponseFacts responseFacts(const std::string& mimeType, std::optional<int> httpStatus);

// "404 NOT FOUND": the code and the upper-cased reason phrase.
std::string statusLine(int statusCode);
// One "Name: value" line per header, in code-point order, joined with line feeds.
std::string headerLines(std::vector<std::pair<std::string, std::string>> headers);
// The script whose result is the page's source.
std::string sourceScript(bool bodyWithoutHTML);

// The http address to try after an https address made from typed text failed; nothing otherwise.
std::optional<Url> inferredHTTPFallback(const std::optional<std::string>& inferredHTTPSURL, const NavigationError& error);

// "Go Back" is offered on a certificate error only when the tab showed a page before.
bool offersGoBack(const std::optional<std::string>& webViewURL);

}  // namespace quenmar
