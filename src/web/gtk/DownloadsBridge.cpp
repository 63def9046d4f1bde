/*
 * Connects WebKit's download signals to the BrowserDownloads model. For a new download,
 * downloadStarted makes a handle, ties it to the WebKit object, connects the signals and passes
 * the handle to the model. The later signals look the handle up again and report destination,
 * progress and outcome under it. startFollowingDownloads sets this up and also gives the model its
 * ways to open and show files.
 */
#include "web/gtk/DownloadsBridge.h"

#include <gio/gio.h>

#include <memory>

#include "foundation/GObjectPtr.h"
#include "web/BrowserDownloads.h"
#include "web/gtk/WebViewConfiguration.h"

namespace quenmar {
namespace {

// Holds a strong reference to the WebKit download, while the download refers back through a weak
// pointer in its object data. A strong pointer there would make a cycle, and neither would be
// freed.
class EngineDownload : public DownloadHandle {
public:
    explicit EngineDownload(WebKitDownload* download) : download_(GObjectPtr<WebKitDownload>::retain(download)) {}
    void cancel() override { webkit_download_cancel(download_.get()); }
    WebKitDownload* get() const { return download_.get(); }
    bool failed = false;

private:
    GObjectPtr<WebKitDownload> download_;
};

// The model keeps the handle alive while the download runs; the signals find it through object data.
const char* kHandleKey = "quenmar-download-handle";

// Gives null for a download without a handle or whose handle the model has let go; the signal
// handlers below check for that.
EngineDownload* handleOf(WebKitDownload* download) {
    auto* weak = static_cast<std::weak_ptr<EngineDownload>*>(g_object_get_data(G_OBJECT(download), kHandleKey));
    if (!weak) return nullptr;
    auto handle = weak->lock();
    return handle.get();
}

// Asks the model for a path. Without a handle or a destination the download is cancelled, and TRUE
// still marks the signal as handled, so the engine does not pick a place itself.
gboolean decideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto* handle = handleOf(download);
    auto destination = handle ? BrowserDownloads::shared().decideDestination(handle, suggested ? suggested : "")
                              : std::nullopt;
    if (!destination) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // The name was chosen free; never write over a file that appeared meanwhile.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, destination->c_str());  // a path in WebKitGTK 6
    return TRUE;
}

void progress(WebKitDownload* download) {
    auto* handle = handleOf(download);
    if (!handle) return;
    // Stays 0 while there is no response yet, and a response without a known length gives 0 as
    // well.
    std::int64_t total = 0;
    if (auto* response = webkit_download_get_response(download))
        total = static_cast<std::int64_t>(webkit_uri_response_get_content_length(response));
    BrowserDownloads::shared().updateProgress(handle, static_cast<std::int64_t>(webkit_download_get_received_data_length(download)),
                                              total);
}

void receivedData(WebKitDownload* download, guint64, gpointer) { progress(download); }

void failed(WebKitDownload* download, GError* error, gpointer) {
    auto* handle = handleOf(download);
    if (!handle) return;
    // Set before the model is told, because finished follows for this download and must not report
    // it as complete. A cancelled download arrives here too and is told apart by its error code.
    handle->failed = true;
    progress(download);
    bool cancelled = error->domain == WEBKIT_DOWNLOAD_ERROR && error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER;
    BrowserDownloads::shared().didFail(handle, cancelled, error->message);
}

void finished(WebKitDownload* download, gpointer) {
    auto* handle = handleOf(download);
    if (!handle || handle->failed) return;  // the engine ends failed downloads with this signal too
    progress(download);
    BrowserDownloads::shared().didFinish(handle);
}

void downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    auto handle = std::make_shared<EngineDownload>(download);
    // The weak pointer is on the heap and is deleted by the callback when the download object goes
    // or the key is replaced.
    g_object_set_data_full(G_OBJECT(download), kHandleKey, new std::weak_ptr<EngineDownload>(handle),
                           [](gpointer data) { delete static_cast<std::weak_ptr<EngineDownload>*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(receivedData), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(finished), nullptr);
    std::optional<std::string> source;
    if (auto* request = webkit_download_get_request(download)) {
        if (const char* uri = webkit_uri_request_get_uri(request); uri && *uri) source = uri;
    }
    // Comes last, with the signals already connected. The local handle ends with this function, so
    // from here on the model's copy keeps it alive.
    BrowserDownloads::shared().track(handle, source);
}

void follow(WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started", G_CALLBACK(downloadStarted), nullptr);
}

}  // namespace

// An unknown id, a record without a download and a handle of another kind all end in null.
WebKitWebView* webViewOfDownload(const std::string& recordID) {
    const auto* record = BrowserDownloads::shared().record(recordID);
    auto* engine = record ? dynamic_cast<EngineDownload*>(record->download.get()) : nullptr;
    return engine ? webkit_download_get_web_view(engine->get()) : nullptr;
}

void startFollowingDownloads() {
    static bool started = false;
    // Repeated calls do nothing, so the observer is set once and a session's signal is not
    // connected twice.
    if (started) return;
    started = true;
    auto& downloads = BrowserDownloads::shared();
    downloads.openFile = [](const std::string& path) {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
        g_free(uri);
    };
    // No portable "select in file manager": open the containing folder.
    downloads.revealFile = [](const std::string& path) {
        gchar* folder = g_path_get_dirname(path.c_str());
        // The file name is cut off first, so "/a/b.zip" opens "/a". A path that cannot be turned
        // into a URI is passed over without a message.
        gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
        if (uri) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
        g_free(uri);
        g_free(folder);
    };
    setNetworkSessionObserver(follow);
}

}  // namespace quenmar
