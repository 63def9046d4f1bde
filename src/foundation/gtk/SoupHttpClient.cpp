/*
 * Runs each GET as a chain of asynchronous steps: a send, then either another send for a redirect
 * or the response head followed by chunk reads until an empty one. Each pending call holds a
 * strong reference to the task, which keeps it alive between steps. Failures, cancels and the
 * normal end all go through complete, which reports to the delegate once and lets go of it.
 * Earlier delegate calls go through callDelegate, which decides whether the chain goes on.
 */
#include "foundation/gtk/SoupHttpClient.h"

#include <libsoup/soup.h>

#include <cmath>

#include "foundation/Localization.h"

namespace quenmar {
namespace {

constexpr int kMaximumRedirects = 20;
constexpr gsize kChunkSize = 65536;

template <typename T>
struct ObjectUnref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref<T>>;

// An error that matches no branch stays connectionLost. The bad certificate case comes before the
// general TLS one, which would otherwise take it. The error must not be null.
Error errorFrom(const GError* error) {
    int code = http_error::connectionLost;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        code = http_error::cancelled;
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        code = http_error::timedOut;
    } else if (error->domain == G_RESOLVER_ERROR) {
        code = http_error::cannotFindHost;
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
               g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE)) {
        code = http_error::cannotConnect;
    } else if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
        // The library's own text ("Unacceptable TLS certificate") says little to the person who sees it.
        return httpError(http_error::serverCertificateUntrusted, QM_TR("The certificate for this server is invalid.", "Page loading error"));
    } else if (error->domain == G_TLS_ERROR) {
        code = http_error::secureConnectionFailed;
    }
    return httpError(code, error->message ? error->message : "The network request failed.");
}

Error cancelledError() { return httpError(http_error::cancelled, "The network request was cancelled."); }
Error timedOutError() { return httpError(http_error::timedOut, "The request timed out."); }

bool isRedirect(guint status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

class SoupTask final : public HttpTask, public std::enable_shared_from_this<SoupTask> {
public:
    SoupTask(const HttpRequestOptions& options, std::shared_ptr<HttpTaskDelegate> delegate)
        : options_(options), delegate_(std::move(delegate)), cancellable_(g_cancellable_new()) {
        session_.reset(soup_session_new());
        // Without this feature libsoup neither asks for compressed bodies nor unpacks them, so the
        // delegate gets the bytes as they were sent.
        soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
        // The property counts whole seconds and 0 means no timeout, so fractions are rounded up:
        // 0.5 becomes 1, not 0.
        if (options_.idleTimeoutSeconds > 0) g_object_set(session_.get(), "timeout", static_cast<guint>(std::ceil(options_.idleTimeoutSeconds)), nullptr);
    }

    ~SoupTask() override { removeTimer(); }

    void start(const std::string& url) {
        if (options_.totalTimeoutSeconds > 0) {
            // One timer spans all redirects and reads. It holds a weak reference, so waiting does
            // not keep the task alive, and the destroy function frees the holder however the
            // source ends.
            auto* weak = new std::weak_ptr<SoupTask>(weak_from_this());
            timer_ = g_timeout_add_full(
                G_PRIORITY_DEFAULT, static_cast<guint>(options_.totalTimeoutSeconds * 1000),
                [](gpointer data) -> gboolean {
                    if (auto self = static_cast<std::weak_ptr<SoupTask>*>(data)->lock()) {
                        // The source goes away when this callback returns, so its id is cleared
                        // for removeTimer not to remove it again.
                        self->timer_ = 0;
                        // Set before the cancel, so that failWith reports a timeout and not the
                        // cancelled error the pending call ends with.
                        self->timedOut_ = true;
                        g_cancellable_cancel(self->cancellable_.get());
                    }
                    return G_SOURCE_REMOVE;
                },
                weak, [](gpointer data) { delete static_cast<std::weak_ptr<SoupTask>*>(data); });
        }
        send(url);
    }

    void cancel() override {
        if (completed_) return;
        // During a delegate call no operation is pending that could bring the cancel back, so it
        // is noted here and callDelegate acts on it once the delegate returns.
        if (inCallback_) {
            cancelRequested_ = true;
            return;
        }
        g_cancellable_cancel(cancellable_.get());  // the pending operation finishes with "cancelled"
    }

private:
    // Heap-held strong reference that keeps the task alive while an asynchronous call is pending.
    static gpointer retain(const std::shared_ptr<SoupTask>& self) { return new std::shared_ptr<SoupTask>(self); }
    // Takes over the reference made by retain and frees its holder, so it must run exactly once
    // for each retain.
    static std::shared_ptr<SoupTask> adopt(gpointer data) {
        auto* held = static_cast<std::shared_ptr<SoupTask>*>(data);
        auto self = std::move(*held);
        delete held;
        return self;
    }

    void send(const std::string& url) {
        message_.reset(soup_message_new("GET", url.c_str()));
        // An address that cannot be parsed gives no message. On the first send the delegate then
        // hears didComplete before get has returned.
        if (!message_) return complete(httpError(http_error::badServerResponse, "The address cannot be requested."));
        // Redirects come back as plain responses, so that didSend can count them and ask the
        // delegate about each.
        soup_message_add_flags(message_.get(), SOUP_MESSAGE_NO_REDIRECT);
        soup_session_send_async(session_.get(), message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
                                [](GObject* source, GAsyncResult* result, gpointer data) { adopt(data)->didSend(SOUP_SESSION(source), result); },
                                retain(shared_from_this()));
    }

    void didSend(SoupSession* session, GAsyncResult* result) {
        GError* error = nullptr;
        ObjectPtr<GInputStream> stream(soup_session_send_finish(session, result, &error));
        if (completed_) return g_clear_error(&error);
        if (!stream) return failWith(error);
        stream_ = std::move(stream);

        const guint status = soup_message_get_status(message_.get());
        GUri* address = soup_message_get_uri(message_.get());
        char* addressText = address ? g_uri_to_string(address) : nullptr;
        const std::string current = addressText ? addressText : "";
        g_free(addressText);

        if (isRedirect(status)) {
            const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message_.get()), "Location");
            // A relative Location is resolved against the current address: /b received from /a/c
            // leads to /b on the same host. A redirect without a usable Location is delivered
            // below as an ordinary response.
            GUri* target = location && address ? g_uri_parse_relative(address, location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr) : nullptr;
            if (target) {
                char* targetText = g_uri_to_string(target);
                const std::string next = targetText;
                g_free(targetText);
                g_uri_unref(target);
                // Counted before the check: the 20th redirect is still followed, the 21st ends the
                // task.
                if (++redirects_ > kMaximumRedirects) return complete(httpError(http_error::badServerResponse, "Too many redirects."));
                if (!callDelegate([&] { return delegate_->willRedirect(next); })) return;
                stream_.reset();
                return send(next);
            }
        }

        HttpResponseHead head;
        head.status = static_cast<int>(status);
        head.url = current;
        SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
        // A body without a declared length, such as a chunked one, leaves contentLength at its
        // default.
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
            head.contentLength = static_cast<std::int64_t>(soup_message_headers_get_content_length(headers));
        }
        if (!callDelegate([&] { return delegate_->didReceiveResponse(head); })) return;
        readNext();
    }

    void readNext() {
        g_input_stream_read_bytes_async(
            stream_.get(), kChunkSize, G_PRIORITY_DEFAULT, cancellable_.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) { adopt(data)->didRead(G_INPUT_STREAM(source), result); },
            retain(shared_from_this()));
    }

    void didRead(GInputStream* stream, GAsyncResult* result) {
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(stream, result, &error);
        if (completed_) {
            if (bytes) g_bytes_unref(bytes);
            return g_clear_error(&error);
        }
        if (!bytes) return failWith(error);
        gsize size = 0;
        const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // An empty chunk marks the end of the body; a failed read gives null bytes instead.
        if (size == 0) {
            g_bytes_unref(bytes);
            return complete(std::nullopt);
        }
        // The view points into bytes, which are released right after the call, so a delegate must
        // copy what it wants to keep.
        const std::string_view view(chunk, size);
        const bool more = callDelegate([&] { return delegate_->didReceiveData(view); });
        g_bytes_unref(bytes);
        if (more) readNext();
    }

    // Runs one delegate call; a false answer or a cancel() from inside it ends the transfer.
    template <typename Call>
    bool callDelegate(Call call) {
        inCallback_ = true;
        const bool proceed = call();
        inCallback_ = false;
        if (proceed && !cancelRequested_) return true;
        // A cancel noted during the call counts even if the delegate answered true. With no
        // operation pending to report it, the task is completed here.
        g_cancellable_cancel(cancellable_.get());
        complete(cancelledError());
        return false;
    }

    void failWith(GError* error) {
        Error failure = timedOut_ ? timedOutError() : errorFrom(error);
        g_clear_error(&error);
        complete(std::move(failure));
    }

    // No error means success. The flag is set before the delegate runs, so a cancel() from inside
    // didComplete does nothing, and moving the delegate out drops the task's reference to it.
    void complete(std::optional<Error> error) {
        if (completed_) return;
        completed_ = true;
        removeTimer();
        auto delegate = std::move(delegate_);
        stream_.reset();
        if (delegate) delegate->didComplete(error);
    }

    void removeTimer() {
        if (timer_) g_source_remove(timer_);
        timer_ = 0;
    }

    HttpRequestOptions options_;
    std::shared_ptr<HttpTaskDelegate> delegate_;
    ObjectPtr<GCancellable> cancellable_;
    ObjectPtr<SoupSession> session_;
    ObjectPtr<SoupMessage> message_;
    ObjectPtr<GInputStream> stream_;
    guint timer_ = 0;
    int redirects_ = 0;
    bool completed_ = false;
    bool inCallback_ = false;
    bool cancelRequested_ = false;
    bool timedOut_ = false;
};

}  // namespace

// Dropping the returned pointer does not stop the transfer, as the pending call holds the task;
// cancel() does.
std::shared_ptr<HttpTask> SoupHttpClient::get(const std::string& url, const HttpRequestOptions& options, std::shared_ptr<HttpTaskDelegate> delegate) {
    auto task = std::make_shared<SoupTask>(options, std::move(delegate));
    task->start(url);
    return task;
}

void SoupHttpClient::installShared() {
    if (!HttpClient::shared()) HttpClient::setShared(std::make_shared<SoupHttpClient>());
}

}  // namespace quenmar
