/*
 * Supplies the working parts for website icons: a decoder that turns image bytes into small PNGs,
 * a view of a WebKit page that reports its address, state and icon links, an HTTP downloader, and
 * the shared instances and cache. Page queries and downloads are asynchronous and answer through
 * callbacks on GLib's main loop. A page object never keeps its web view alive, so each query first
 * takes a temporary reference and copes with the view being gone. Observations and downloads are
 * tied to a handle returned to the caller, and releasing that handle ends them.
 */
#include "data/gtk/FaviconServices.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/LaunchMode.h"
#include "data/FaviconAddresses.h"
#include "foundation/BuildInfo.h"
#include "foundation/FileOperations.h"
#include "base/Resources.h"

namespace quenmar {
namespace {

// Names a separate script world: the discovery script sees the page's document but does not share
// variables with the page's own scripts.
constexpr const char* kFaviconWorld = "QuenmarFavicon";
// Limit for each side as announced by the image: 4096 is accepted, 4097 is refused.
constexpr int kMaximumPixels = 4096;
constexpr int kThumbnailPixels = 64;

// The signal handler cannot return a verdict, so it leaves it here. The struct lives on makeIcon's
// stack, which outlasts the loader's signals.
struct LoaderCheck {
    bool acceptable = true;
};

// The loader emits this once it knows the dimensions and before it has a finished picture. A
// refusal is merely recorded; makeIcon then discards the result.
void sizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<LoaderCheck*>(data);
    if (width < 1 || height < 1 || width > kMaximumPixels || height > kMaximumPixels) {
        check->acceptable = false;
        return;
    }
    // Decode straight into the thumbnail size.
    const double scale = std::min(1.0, static_cast<double>(kThumbnailPixels) / std::max(width, height));
    // The longer side becomes at most 64 and small images are not enlarged. 256x100 has scale 0.25
    // and gives 64x25; for 1000x3 the height rounds to 0, so max lifts it to 1.
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale + 0.5)), std::max(1, static_cast<int>(height * scale + 0.5)));
}

}  // namespace

// Whatever the input format, the result is PNG with the size of the thumbnail. Empty, oversized or
// undecodable input gives nothing.
std::optional<FaviconIcon> PixbufFaviconDecoder::makeIcon(const std::string& bytes) const {
    if (bytes.empty() || bytes.size() > kFaviconMaximumBytes) return std::nullopt;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    LoaderCheck check;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(sizePrepared), &check);
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    // A loader has to be closed before its last reference goes, even after a failed write. The
    // error is passed only if the write succeeded, because an error that is already set must not
    // be overwritten.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    g_clear_error(&error);
    // The pixbuf is borrowed from the loader, so it is not released here and the loader is kept
    // until the end.
    GdkPixbuf* decoded = written && closed && check.acceptable ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<FaviconIcon> icon;
    if (decoded) {
        // Returns a reference of its own in either case. A quarter turn swaps the sides, so the
        // size is measured after this step.
        GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(decoded);
        GdkPixbuf* thumbnail = oriented;
        const int width = gdk_pixbuf_get_width(oriented), height = gdk_pixbuf_get_height(oriented);
        // Catches pictures that are still too large, such as when a decoder did not apply the
        // requested size. This scaling cuts fractions: 100x37 becomes 64x23.
        if (width > kThumbnailPixels || height > kThumbnailPixels) {
            const double scale = static_cast<double>(kThumbnailPixels) / std::max(width, height);
            thumbnail = gdk_pixbuf_scale_simple(oriented, std::max(1, static_cast<int>(width * scale)), std::max(1, static_cast<int>(height * scale)),
                                                GDK_INTERP_BILINEAR);
            // The scaled copy is a separate object, so the larger one is released now. Without
            // scaling both names mean the same object, which is released once below.
            g_object_unref(oriented);
        }
        gchar* png = nullptr;
        gsize length = 0;
        if (thumbnail && gdk_pixbuf_save_to_buffer(thumbnail, &png, &length, "png", nullptr, nullptr)) {
            // The length is given explicitly because PNG data contains zero bytes.
            icon = FaviconIcon{std::string(png, length), gdk_pixbuf_get_width(thumbnail), gdk_pixbuf_get_height(thumbnail)};
            g_free(png);
        }
        if (thumbnail) g_object_unref(thumbnail);
    }
    g_object_unref(loader);
    return icon;
}

// GLib tracks a weak reference by its address, so it is initialised and cleared in place and must
// not be copied as plain memory.
WebViewFaviconPage::WebViewFaviconPage(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
WebViewFaviconPage::~WebViewFaviconPage() { g_weak_ref_clear(&view_); }

// Returns a new strong reference, or null once the view is gone. Each caller must release it with
// g_object_unref.
WebKitWebView* WebViewFaviconPage::view() const { return WEBKIT_WEB_VIEW(g_weak_ref_get(const_cast<GWeakRef*>(&view_))); }

std::optional<Url> WebViewFaviconPage::url() const {
    WebKitWebView* current = view();
    if (!current) return std::nullopt;
    const char* uri = webkit_web_view_get_uri(current);
    // The address string belongs to the view, so it is parsed before the reference is dropped.
    auto url = uri ? Url::parse(uri) : std::nullopt;
    g_object_unref(current);
    return url;
}

bool WebViewFaviconPage::isLoading() const {
    WebKitWebView* current = view();
    if (!current) return false;
    const bool loading = webkit_web_view_is_loading(current);
    g_object_unref(current);
    return loading;
}

// A vanished view or a missing session counts as not persistent, the same answer as for an
// ephemeral session.
bool WebViewFaviconPage::isPersistent() const {
    WebKitWebView* current = view();
    if (!current) return false;
    WebKitNetworkSession* session = webkit_web_view_get_network_session(current);
    const bool persistent = session && !webkit_network_session_is_ephemeral(session);
    g_object_unref(current);
    return persistent;
}

// Without a view or script, done runs before this method returns; otherwise it runs when the
// script has finished. The script text is loaded once per process, so a failed load also lasts for
// the whole run.
void WebViewFaviconPage::discoverIcons(std::function<void(std::vector<std::string>)> done) {
    static const std::string script = resourceText("scripts/favicon-discovery.js").value_or("");
    WebKitWebView* current = view();
    if (!current || script.empty()) {
        if (current) g_object_unref(current);
        done({});
        return;
    }
    // A C callback carries just one pointer, so the function is moved to the heap; the unique_ptr
    // in the callback takes it back and frees it.
    auto* callback = new std::function<void(std::vector<std::string>)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        current, script.c_str(), -1, kFaviconWorld, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(std::vector<std::string>)>> done(static_cast<std::function<void(std::vector<std::string>)>*>(data));
            std::vector<std::string> addresses;
            // A script that fails yields null here, and the caller gets an empty list.
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                if (jsc_value_is_array(value)) {
                    gchar* json = jsc_value_to_json(value, 0);
                    // Parsing is told not to throw, since an exception must not pass through the C
                    // code that called us. Bad text gives a value that is not an array and is
                    // ignored below.
                    const auto parsed = nlohmann::json::parse(json ? json : "[]", nullptr, false);
                    g_free(json);
                    if (parsed.is_array()) {
                        for (const auto& entry : parsed) {
                            // Entries of other types are skipped: ["a", 3, "b"] yields "a" and
                            // "b".
                            if (entry.is_string()) addresses.push_back(entry.get<std::string>());
                        }
                    }
                }
                g_object_unref(value);
            }
            (*done)(std::move(addresses));
        },
        callback);
    g_object_unref(current);
}

// The returned handle owns the observation, so the caller must hold it for as long as it wants
// calls. Changes of the address and of the loading state both arrive at the same callback, without
// telling which it was.
std::shared_ptr<void> WebViewFaviconPage::observeChanges(std::function<void()> changed) {
    WebKitWebView* current = view();
    if (!current) return nullptr;
    struct Observation {
        GWeakRef view;
        std::function<void()> changed;
        gulong uriHandler = 0, loadingHandler = 0;
        // The handlers hold a plain pointer to this object, so they must be disconnected before it
        // goes. If the view went first, its handlers went with it.
        ~Observation() {
            if (auto* watched = g_weak_ref_get(&view)) {
                g_signal_handler_disconnect(watched, uriHandler);
                g_signal_handler_disconnect(watched, loadingHandler);
                g_object_unref(watched);
            }
            g_weak_ref_clear(&view);
        }
    };
    auto observation = std::make_shared<Observation>();
    g_weak_ref_init(&observation->view, current);
    observation->changed = std::move(changed);
    auto notify = +[](GObject*, GParamSpec*, gpointer data) { static_cast<Observation*>(data)->changed(); };
    observation->uriHandler = g_signal_connect(current, "notify::uri", G_CALLBACK(notify), observation.get());
    observation->loadingHandler = g_signal_connect(current, "notify::is-loading", G_CALLBACK(notify), observation.get());
    g_object_unref(current);
    return observation;
}

// One download: its own session without cookies or cache, at most five redirects to http(s), no HTML,
// and never more than the limit.
struct SoupFaviconDownloader::Download : std::enable_shared_from_this<Download> {
    SoupSession* session = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    // Doubles as the state: set while an answer is owed, null once the download has finished or
    // been dropped.
    std::function<void(std::optional<std::string>)> done;
    std::size_t maximumBytes = 0;
    int redirects = 0;
    std::string body;
    // The ID of the timer source, 0 when there is none.
    guint deadline = 0;

    ~Download() {
        if (deadline) g_source_remove(deadline);
        if (stream) g_object_unref(stream);
        if (message) g_object_unref(message);
        g_object_unref(cancellable);
        if (session) g_object_unref(session);
    }

    // Answers at most once. The callback is taken out and done cleared first, so results that
    // arrive after the cancellation find nothing to do. The callback runs last, when the state is
    // settled, because it may release the handle.
    void finish(std::optional<std::string> result) {
        auto callback = std::move(done);
        done = nullptr;
        if (deadline) {
            g_source_remove(deadline);
            deadline = 0;
        }
        g_cancellable_cancel(cancellable);
        if (callback) callback(std::move(result));
    }

    // Used for the first request and again for each redirect, replacing the previous message. An
    // address that cannot be parsed ends the download with no result.
    void start(const std::string& url) {
        if (message) g_object_unref(message);
        message = soup_message_new("GET", url.c_str());
        if (!message) {
            finish(std::nullopt);
            return;
        }
        // Redirects are handled in sent, where the target's scheme and the number of hops can be
        // checked.
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        soup_message_headers_replace(soup_message_get_request_headers(message), "Accept", "image/*");
        // The pending request knows just this pointer. The extra shared_ptr keeps the download
        // alive until the callback, which also runs after a cancellation and takes the pointer
        // back.
        auto* keep = new std::shared_ptr<Download>(shared_from_this());
        soup_session_send_async(session, message, G_PRIORITY_DEFAULT, cancellable, sent, keep);
    }

    static void sent(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Download>> keep(static_cast<std::shared_ptr<Download>*>(data));
        auto& self = **keep;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, nullptr);
        // Already finished or dropped: the result still has to be collected, and a stream that did
        // arrive is released.
        if (!self.done) {
            if (stream) g_object_unref(stream);
            return;
        }
        if (!stream) {
            self.finish(std::nullopt);
            return;
        }
        const guint status = soup_message_get_status(self.message);
        SoupMessageHeaders* headers = soup_message_get_response_headers(self.message);
        if (SOUP_STATUS_IS_REDIRECTION(status)) {
            g_object_unref(stream);
            const char* location = soup_message_headers_get_one(headers, "Location");
            GUri* base = soup_message_get_uri(self.message);
            // Location may be relative, so it is resolved against the address of the current
            // message.
            GUri* next = location ? g_uri_parse_relative(base, location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr) : nullptr;
            const char* scheme = next ? g_uri_get_scheme(next) : nullptr;
            const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
            ++self.redirects;
            // The counter has just been raised: the fifth redirect makes it 5 and is followed, the
            // sixth makes it 6 and ends the download.
            if (next && web && self.redirects < 6) {
                gchar* text = g_uri_to_string(next);
                // This replaces self.message, so headers and base, which belong to the old
                // message, must not be used after it.
                self.start(text);
                g_free(text);
            } else {
                self.finish(std::nullopt);
            }
            if (next) g_uri_unref(next);
            return;
        }
        // A length is taken only when the response declares one by Content-Length. In other cases
        // -1 skips the early check, and received enforces the limit while reading.
        const goffset length = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
                                   ? soup_message_headers_get_content_length(headers)
                                   : -1;
        const char* type = soup_message_headers_get_content_type(headers, nullptr);
        // The type comes without its parameters, so "text/html; charset=utf-8" is matched too. A
        // response with no type is let through and left to the decoder.
        if (status < 200 || status > 299 || (length >= 0 && static_cast<std::size_t>(length) > self.maximumBytes) ||
            (type && g_ascii_strcasecmp(type, "text/html") == 0)) {
            g_object_unref(stream);
            self.finish(std::nullopt);
            return;
        }
        // Ownership of the stream passes to the download, whose destructor releases it.
        self.stream = stream;
        self.readMore();
    }

    // One read of up to 65536 bytes is pending at a time; received asks for the next.
    void readMore() {
        auto* keep = new std::shared_ptr<Download>(shared_from_this());
        g_input_stream_read_bytes_async(stream, 65536, G_PRIORITY_DEFAULT, cancellable, received, keep);
    }

    static void received(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Download>> keep(static_cast<std::shared_ptr<Download>*>(data));
        auto& self = **keep;
        GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
        if (!self.done) {
            if (chunk) g_bytes_unref(chunk);
            return;
        }
        if (!chunk) {
            self.finish(std::nullopt);
            return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
        // An empty chunk marks the end of the stream, so the body is complete.
        if (size == 0) {
            g_bytes_unref(chunk);
            self.finish(std::move(self.body));
            return;
        }
        // Tested before appending, so the body never exceeds the limit. With a limit of 100 and 90
        // bytes held, a chunk of 10 fits and one of 11 ends the download.
        if (self.body.size() + size > self.maximumBytes) {
            g_bytes_unref(chunk);
            self.finish(std::nullopt);
            return;
        }
        self.body.append(bytes, size);
        g_bytes_unref(chunk);
        self.readMore();
    }
};

SoupFaviconDownloader::SoupFaviconDownloader() = default;
SoupFaviconDownloader::~SoupFaviconDownloader() = default;

// The caller must keep the returned handle, as dropping it cancels. If the request cannot even be
// created, done is called before this method returns.
std::shared_ptr<void> SoupFaviconDownloader::download(const Url& url, std::size_t maximumBytes, std::function<void(std::optional<std::string>)> done) {
    auto download = std::make_shared<Download>();
    // 8 s without progress ends a request; 12 s ends the whole download.
    download->session = soup_session_new_with_options("timeout", 8, "idle-timeout", 8, nullptr);
    download->done = std::move(done);
    download->maximumBytes = maximumBytes;
    std::weak_ptr<Download> weak = download;
    // The timer holds a weak pointer, so it does not prolong a download that is over; the last
    // argument frees that pointer with the source.
    download->deadline = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 12,
        +[](gpointer data) {
            auto* weak = static_cast<std::weak_ptr<Download>*>(data);
            if (auto self = weak->lock()) {
                // Returning G_SOURCE_REMOVE already removes the source; clearing the ID keeps
                // finish from removing it a second time.
                self->deadline = 0;
                self->finish(std::nullopt);
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<Download>(weak), +[](gpointer data) { delete static_cast<std::weak_ptr<Download>*>(data); });
    // Comes last because start may call finish at once, which needs done and the timer in place.
    download->start(url.str());
    // Releasing the handle cancels the download without calling back.
    return std::shared_ptr<void>(new int(0), [weak](int* token) {
        // The integer has no meaning; it gives the handle something to own so that this deleter
        // runs.
        delete token;
        if (auto self = weak.lock()) {
            self->done = nullptr;
            g_cancellable_cancel(self->cancellable);
        }
    });
}

namespace favicons {
const PixbufFaviconDecoder& decoder() {
    static PixbufFaviconDecoder decoder;
    return decoder;
}

FaviconDownloader& downloader() {
    static SoupFaviconDownloader downloader;
    return downloader;
}

FaviconCache& sharedCache() {
    // Built on first use. decoder() is called during this initialisation, so its static object is
    // complete before the cache and is destroyed after it.
    static FaviconCache cache = [] {
        std::string identifier = build::kBundleIdentifier;
        // The running bundle's identifier, if it has one, replaces the built-in one, so bundles
        // with different identifiers keep their icons in separate folders under the user's cache
        // directory.
        if (const auto& bundle = mainBundle(); bundle && bundle->identifier) identifier = *bundle->identifier;
        return FaviconCache(FaviconDiskCache(joinPath(joinPath(g_get_user_cache_dir(), identifier), "WebsiteFavicons")), decoder(),
                            &NotificationCenter::defaultCenter());
    }();
    return cache;
}

// Hands out a copy of its own, so the icon stays valid whatever later happens in the cache; null
// means that the cache gave none.
std::shared_ptr<const FaviconIcon> cachedIcon(const Url& page) {
    if (auto icon = sharedCache().cachedIcon(page)) return std::make_shared<const FaviconIcon>(*icon);
    return nullptr;
}
}  // namespace favicons

}  // namespace quenmar
