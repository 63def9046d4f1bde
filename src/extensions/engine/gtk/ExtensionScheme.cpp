/*
 * Answers requests for extension addresses on the web context. handleRequest splits the address
 * into host and package path and asks the installed resolver for a source. It then either fails
 * the request, puts it off, or reads the file on a worker and replies on the main loop. A request
 * that was put off runs through handleRequest from the start, so the resolver decides again with
 * what is known by then.
 */
#include "extensions/engine/gtk/ExtensionScheme.h"

#include <libsoup/soup.h>

#include "foundation/GObjectPtr.h"
#include "foundation/SequencedWorker.h"
#include "web/DocumentGate.h"

namespace quenmar {
namespace {

ExtensionSchemeResolver& resolver() {
    // Empty until registerExtensionScheme has been called, which is why handleRequest tests it
    // before calling.
    static ExtensionSchemeResolver value;
    return value;
}

void finishWithError(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    // WebKit copies the error, so it is freed here.
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Resource reads share one worker; a page's resources are small files.
SequencedWorker& resourceReads() {
    // Never deleted, so process exit does not destroy the worker while a read is running.
    static auto* worker = new SequencedWorker();
    return *worker;
}

void finishWithResource(WebKitURISchemeRequest* request, const Result<ExtensionResource>& resource) {
    if (!resource) return finishWithError(request, resource.error().message.c_str());
    const auto size = resource->bytes.size();
    // The resource is only borrowed for this call, so its bytes are copied. GBytes takes over the
    // copy and the stream keeps its own reference to the GBytes, which allows the unref below.
    auto* bytes = g_bytes_new_take(g_memdup2(resource->bytes.data(), size), size);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_content_type(response.get(), resource->mimeType.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Access is settled by the resolver before the file is read, so the answer itself admits any
    // origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// WebKit asks for every document (a frame's or a window's) as HTML first and may upgrade it; loads
// within a page ask otherwise.
bool isNavigation(WebKitURISchemeRequest* request) {
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers) return true;
    if (soup_message_headers_get_one(headers, "Upgrade-Insecure-Requests")) return true;
    const char* accept = soup_message_headers_get_one(headers, "Accept");
    return accept && g_str_has_prefix(accept, "text/html");
}

void handleRequest(WebKitURISchemeRequest* request, gpointer) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return finishWithError(request, "The extension address is invalid.");
    const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    const std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    // Host and path were copied into strings above because the parsed address owns the originals.
    g_uri_unref(uri);
    // A path the store rejects leaves the source empty, so it ends like an unknown file.
    const auto packagePath = ExtensionResourceStore::packagePath(path);
    std::optional<ExtensionSchemeSource> source;
    if (packagePath && resolver())
        source = resolver()({host, *packagePath, webkit_uri_scheme_request_get_uri(request), isNavigation(request), webkit_uri_scheme_request_get_web_view(request)});
    if (source && source->whenDecidable) {
        // The handler returns with the request unanswered, so a reference keeps it alive until the
        // retry.
        auto held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
        source->whenDecidable([held] { handleRequest(held.get(), nullptr); });
        return;
    }
    if (!source && !DocumentGate::shared().isOpen()) {
        // At launch a restored tab may ask before its extension is read: it asks again once the
        // installed extensions are in place.
        auto held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
        DocumentGate::shared().whenOpen([held] { handleRequest(held.get(), nullptr); });
        return;
    }
    if (!source) return finishWithError(request, "The extension resource was not found.");
    // The file read runs off the main thread; the answer goes back on the main loop.
    resourceReads().postWithPlainReply(
        [files = source->files, generated = source->generated, path = *packagePath]() {
            // A generated page wins over a package file of the same path. The "none" failure is
            // replaced by the result of the package read, and reaches the request only if there is
            // no package store.
            auto resource = generated ? generated->read(path) : failure("none");
            if (!resource && files) resource = files->read(path);
            return resource;
        },
        [held = GObjectPtr<WebKitURISchemeRequest>::retain(request)](const Result<ExtensionResource>& resource) {
            finishWithResource(held.get(), resource);
        });
}

}  // namespace

void registerExtensionScheme(ExtensionSchemeResolver newResolver) {
    // Runs on every call, ahead of the check below, so a later call swaps the resolver without
    // registering the scheme twice. Requests already put off will meet the new one.
    resolver() = std::move(newResolver);
    static bool registered = false;
    if (registered) return;
    registered = true;
    auto* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kExtensionScheme, handleRequest, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kExtensionScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kExtensionScheme);
}

}  // namespace quenmar
