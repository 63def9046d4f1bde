/*
 * Turns the signals of a view and its resources into webRequest stages. Each resource that starts
 * while someone listens gets a Load record, which the resource owns and its signal handlers fill
 * in step by step. A plain load reports beforeRequest, then beforeSendHeaders and sendHeaders,
 * then headersReceived and responseStarted, and at last completed or errorOccurred. The record
 * keeps the values of earlier steps, so a later report carries them too.
 */
#include "extensions/engine/api/gtk/TabRequestObserver.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>

namespace quenmar {
namespace {

using Stage = WebRequestObservation::Stage;

// Shared by all tabs, so no two loads get the same id. It starts at 1, which keeps 0 free when an
// id also serves as a frame id.
std::uint64_t nextRequestId = 1;

struct TabState {
    std::int64_t tabId = -1;
    bool isPrivate = false;
    TabRequestReporting reporting;
};

// One request, for as long as its resource lives.
struct Load {
    // Shared, because a resource may outlive the view whose signal handler holds the other
    // reference.
    std::shared_ptr<TabState> tab;
    WebRequestObservation request;
    bool ended = false;  // a failed resource also reports that it finished; only the first end counts
};

// Missing headers give an empty list. A header that occurs twice stays as two entries, in the
// order of the message.
WebRequestObservation::Headers headersOf(SoupMessageHeaders* headers) {
    WebRequestObservation::Headers list;
    if (!headers) return list;
    SoupMessageHeadersIter iterator;
    soup_message_headers_iter_init(&iterator, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iterator, &name, &value)) list.emplace_back(name, value);
    return list;
}

// Header names are compared without regard to case; the first match wins, and an absent header
// gives an empty string.
std::string headerValue(const WebRequestObservation::Headers& headers, const char* wanted) {
    for (const auto& [name, value] : headers)
        if (g_ascii_strcasecmp(name.c_str(), wanted) == 0) return value;
    return {};
}

// "scheme://host[:port]" of a web address; nothing for others.
std::optional<std::string> originOf(const char* uri) {
    if (!uri) return std::nullopt;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    std::optional<std::string> origin;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    if (scheme && host && *host) {
        origin = std::string(scheme) + "://" + host;
        if (g_uri_get_port(parsed) > 0) *origin += ":" + std::to_string(g_uri_get_port(parsed));
    }
    g_uri_unref(parsed);
    return origin;
}

std::string errorName(const GError* error) {
    // Error codes are numbered per domain, so the domain has to match before the code means
    // anything.
    if (error && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return "net::ERR_ABORTED";
    if (error && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) return "net::ERR_FILE_NOT_FOUND";
    return "net::ERR_FAILED";
}

void report(Load& load, Stage stage) {
    auto& reporting = load.tab->reporting;
    // Asked again at each step, since the listeners, or the objects behind the callbacks, may have
    // gone after the load began.
    if (!reporting.listening || !reporting.listening()) return;
    load.request.stage = stage;
    // Microseconds become milliseconds with a fraction: 1500250 gives 1500.25.
    load.request.timeStamp = static_cast<double>(g_get_real_time()) / 1000.0;
    reporting.report(load.request);
}

void takeRequest(Load& load, WebKitURIRequest* request) {
    load.request.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    if (const char* method = webkit_uri_request_get_http_method(request)) load.request.method = method;
    load.request.requestHeaders = headersOf(webkit_uri_request_get_http_headers(request));
}

void sentRequest(WebKitWebResource*, WebKitURIRequest* request, WebKitURIResponse* redirectedFrom, gpointer data) {
    auto& load = *static_cast<Load*>(data);
    // Taken again because a redirect brings a new address and may change the method, and the
    // headers may differ from those seen at the start.
    takeRequest(load, request);
    // A redirect starts the request over at its new address.
    if (redirectedFrom) report(load, Stage::beforeRequest);
    // The view gives one signal for sending, so both stages are reported from it, one right after
    // the other.
    report(load, Stage::beforeSendHeaders);
    report(load, Stage::sendHeaders);
}

void responded(WebKitWebResource* resource, GParamSpec*, gpointer data) {
    auto& load = *static_cast<Load*>(data);
    auto* response = webkit_web_resource_get_response(resource);
    // The property can change without a response being set; there is nothing to report then.
    if (!response) return;
    const auto status = webkit_uri_response_get_status_code(response);
    load.request.statusCode = static_cast<int>(status);
    const char* phrase = soup_status_get_phrase(status);
    // The line is put together from the code alone, so 404 gives "HTTP/1.1 404 Not Found" whatever
    // protocol version the server used.
    load.request.statusLine = "HTTP/1.1 " + std::to_string(status) + (phrase ? std::string(" ") + phrase : std::string());
    load.request.responseHeaders = headersOf(webkit_uri_response_get_http_headers(response));
    report(load, Stage::headersReceived);
    report(load, Stage::responseStarted);
}

void finished(WebKitWebResource*, gpointer data) {
    auto& load = *static_cast<Load*>(data);
    if (std::exchange(load.ended, true)) return;
    report(load, Stage::completed);
}

void failed(WebKitWebResource*, GError* error, gpointer data) {
    auto& load = *static_cast<Load*>(data);
    if (std::exchange(load.ended, true)) return;
    // Set before the report, as this stage is the one that carries the error.
    load.request.error = errorName(error);
    report(load, Stage::errorOccurred);
}

void loadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request, gpointer data) {
    // A copy of the shared pointer, which the Load then keeps for itself.
    auto tab = *static_cast<std::shared_ptr<TabState>*>(data);
    // Loads that start while nobody listens are not followed.
    if (!tab->reporting.listening || !tab->reporting.listening()) return;
    auto* load = new Load{tab, {}};
    const auto id = nextRequestId++;
    load->request.requestId = std::to_string(id);
    load->request.tabId = tab->tabId;
    load->request.incognito = tab->isPrivate;
    takeRequest(*load, request);
    const bool mainDocument = resource == webkit_web_view_get_main_resource(view);
    // The resource type comes from the fetch destination header and from whether this is the
    // view's main resource, so the headers must have been taken first.
    load->request.type = webRequestResourceType(headerValue(load->request.requestHeaders, "Sec-Fetch-Dest"), mainDocument);
    // The view tells no frame ids, so the request's number stands in: request 7 gets requestId
    // "7", frameId 7 and parent 0. Nested frames get parent 0 as well.
    if (load->request.type == "sub_frame") {
        load->request.frameId = static_cast<std::int64_t>(id);
        load->request.parentFrameId = 0;
    }
    // The page shown in the view counts as the initiator, also for loads that a frame inside it
    // started.
    if (!mainDocument) load->request.initiator = originOf(webkit_web_view_get_uri(view));
    // The load's record goes with the resource, after its handlers.
    g_object_set_data_full(G_OBJECT(resource), "quenmar-web-request", load, [](gpointer data) { delete static_cast<Load*>(data); });
    g_signal_connect(resource, "sent-request", G_CALLBACK(sentRequest), load);
    g_signal_connect(resource, "notify::response", G_CALLBACK(responded), load);
    g_signal_connect(resource, "finished", G_CALLBACK(finished), load);
    g_signal_connect(resource, "failed", G_CALLBACK(failed), load);
    // Reported last, when the record is complete and the handlers for the later steps are
    // connected.
    report(*load, Stage::beforeRequest);
}

}  // namespace

void observeTabRequests(WebKitWebView* view, std::int64_t tabId, bool isPrivate, TabRequestReporting reporting) {
    // The signal closure needs a plain pointer, so it gets a shared pointer on the heap, which is
    // deleted when the handler is disconnected or the view is destroyed.
    auto* tab = new std::shared_ptr<TabState>(std::make_shared<TabState>(TabState{tabId, isPrivate, std::move(reporting)}));
    g_signal_connect_data(view, "resource-load-started", G_CALLBACK(loadStarted), tab,
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<TabState>*>(data); }, GConnectFlags(0));
}

}  // namespace quenmar
