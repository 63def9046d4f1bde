/*
 * Gathers a streamed GET into one HttpResponse and holds the process's client pointer.
 * fetchResponse gives the client a delegate that stores the head, appends chunks while the limit
 * allows and hands the caller one result at the end. A refusal only sets a flag and returns false;
 * its error goes out when the client then calls didComplete.
 */
#include "foundation/HttpClient.h"

namespace quenmar {
namespace {
std::shared_ptr<HttpClient>& sharedClient() {
    static std::shared_ptr<HttpClient> client;
    return client;
}

class WholeResponseDelegate final : public HttpTaskDelegate {
public:
    WholeResponseDelegate(std::int64_t maxBytes, std::function<void(Result<HttpResponse>)> completion,
                          std::function<void(std::int64_t, std::int64_t)> progress)
        : maxBytes_(maxBytes), completion_(std::move(completion)), progress_(std::move(progress)) {}

    bool willRedirect(const std::string&) override { return true; }

    bool didReceiveResponse(const HttpResponseHead& head) override {
        response_.head = head;
        // An unknown length of -1 passes here, which leaves the limit to the check on each chunk.
        if (head.contentLength > maxBytes_) return refuse();
        if (head.contentLength > 0) response_.body.reserve(static_cast<std::size_t>(head.contentLength));
        return true;
    }

    bool didReceiveData(std::string_view chunk) override {
        // Subtracting what is held avoids a sum that could overflow: with a limit of 10 and 8
        // bytes held, a chunk of 2 fits and one of 3 is refused.
        if (static_cast<std::int64_t>(chunk.size()) > maxBytes_ - static_cast<std::int64_t>(response_.body.size())) return refuse();
        response_.body.append(chunk);
        if (progress_) progress_(static_cast<std::int64_t>(response_.body.size()), response_.head.contentLength);
        return true;
    }

    void didComplete(const std::optional<Error>& error) override {
        // Taken out before the call, so a second didComplete finds nothing to run.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        if (!completion) return;
        // Checked before the error, since the client reports a refused transfer as cancelled,
        // which would hide the cause.
        if (tooLarge_) return completion(httpError(http_error::dataLengthExceedsMaximum, "The response exceeds its size limit."));
        if (error) return completion(*error);
        completion(std::move(response_));
    }

private:
    bool refuse() {
        tooLarge_ = true;
        return false;
    }

    std::int64_t maxBytes_;
    std::function<void(Result<HttpResponse>)> completion_;
    std::function<void(std::int64_t, std::int64_t)> progress_;
    HttpResponse response_;
    bool tooLarge_ = false;
};

}  // namespace

std::shared_ptr<HttpTask> fetchResponse(HttpClient& client, const std::string& url, const HttpRequestOptions& options, std::int64_t maxBytes,
                                        std::function<void(Result<HttpResponse>)> completion,
                                        std::function<void(std::int64_t received, std::int64_t expected)> progress) {
    return client.get(url, options, std::make_shared<WholeResponseDelegate>(maxBytes, std::move(completion), std::move(progress)));
}

HttpClient* HttpClient::shared() { return sharedClient().get(); }

void HttpClient::setShared(std::shared_ptr<HttpClient> client) { sharedClient() = std::move(client); }

}  // namespace quenmar
