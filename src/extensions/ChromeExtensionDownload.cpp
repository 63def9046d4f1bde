/*
 * Fetches a store package and collects its bytes in memory. The address is checked before the
 * request, at each redirect and on the final response, and the size is checked against the
 * announced length and again for each chunk. The first refusal is kept in failure_, and the later
 * callbacks respect it until didComplete turns the state into one result. That result is posted to
 * the scheduler, where a cancellation made in the meantime still replaces it.
 */
#include "extensions/ChromeExtensionDownload.h"

#include "base/BrowserSettings.h"
#include "extensions/ExtensionFailure.h"
#include "foundation/Scheduler.h"

namespace quenmar {
namespace {
Error cancelledFailure() { return extensionFailure(ExtensionFailureCode::cancelled, "Extension installation was cancelled."); }
}  // namespace

Error ChromeExtensionDownload::storeUnavailable() {
    return invalidPackage(
        "Google could not provide this extension. It may be unavailable or require a purchase. You can also install a ZIP, CRX, or folder from its "
        "developer.");
}

Error ChromeExtensionDownload::sizeLimitExceeded() { return invalidPackage("This extension exceeds the 128 MB download limit."); }

// The mark is set before the task is told, so a completion triggered by the cancel already sees
// it. The local copy keeps the task alive if task_ is reset during the call. A second cancel does
// nothing.
void ChromeExtensionDownload::Operation::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (auto task = task_) task->cancel();
}

ChromeExtensionDownload::ChromeExtensionDownload(ChromeWebStoreConfiguration configuration, std::int64_t maximumBytes,
                                                 std::shared_ptr<Operation> operation, Completion completion)
    : configuration_(std::move(configuration)), maximumBytes_(maximumBytes), operation_(std::move(operation)), completion_(std::move(completion)) {}

std::shared_ptr<ChromeExtensionDownload::Operation> ChromeExtensionDownload::fetch(HttpClient& client, const std::string& url,
                                                                                   const ChromeWebStoreConfiguration& configuration,
                                                                                   std::int64_t maximumBytes, Completion completion,
                                                                                   Scheduler& scheduler) {
    auto operation = std::make_shared<Operation>();
    // Deliver on a later pass of the loop so that the caller holds its handle before any result arrives.
    Completion deliver = [operation, completion = std::move(completion), &scheduler](Result<std::string> result) {
        // cancelled_ is read when the posted step runs, not when the result arrives, so a cancel
        // in between wins. The task is released here because the transfer is over.
        scheduler.post([operation, completion, result = std::move(result)]() mutable {
            operation->task_.reset();
            if (operation->cancelled_) {
                completion(cancelledFailure());
            } else {
                completion(std::move(result));
            }
        });
    };
    if (!isChromeWebStoreDownloadURL(url, configuration)) {
        deliver(storeUnavailable());
        return operation;
    }
    std::shared_ptr<ChromeExtensionDownload> delegate(new ChromeExtensionDownload(configuration, maximumBytes, operation, std::move(deliver)));
    HttpRequestOptions options;
    options.idleTimeoutSeconds = kRequestTimeoutSeconds;
    options.totalTimeoutSeconds = kResourceTimeoutSeconds;
    options.sendCookies = false;
    // Even if the client answered inside get, delivery is posted, so the reset of task_ comes
    // after this assignment.
    operation->task_ = client.get(url, options, delegate);
    return operation;
}

std::shared_ptr<ChromeExtensionDownload::Operation> ChromeExtensionDownload::fetchFromStore(const std::string& url, Completion completion) {
    auto& scheduler = MainLoopScheduler::shared();
    HttpClient* client = HttpClient::shared();
    if (!client) {
        auto operation = std::make_shared<Operation>();
        scheduler.post([completion = std::move(completion)] { completion(storeUnavailable()); });
        return operation;
    }
    const auto configuration = ChromeWebStoreConfiguration::fromSettings(BrowserSettings::shared());
    return fetch(*client, url, configuration, kMaximumBytes, std::move(completion), scheduler);
}

// Returning false declines the redirect. The reason is stored because didComplete is where the
// caller gets its answer.
bool ChromeExtensionDownload::willRedirect(const std::string& newUrl) {
    if (failure_) return false;
    if (isChromeWebStoreDownloadURL(newUrl, configuration_)) return true;
    failure_ = storeUnavailable();
    return false;
}

bool ChromeExtensionDownload::didReceiveResponse(const HttpResponseHead& head) {
    if (failure_) return false;
    // The final address is checked as well as the redirects, so the bytes are accepted by where
    // they actually came from.
    if (head.status != 200 || head.url.empty() || !isChromeWebStoreDownloadURL(head.url, configuration_)) {
        failure_ = storeUnavailable();
        return false;
    }
    if (head.contentLength > maximumBytes_) {
        failure_ = sizeLimitExceeded();
        return false;
    }
    acceptedResponse_ = true;
    // The announced length has passed the limit, so the reservation is bounded. A length below 1
    // reserves nothing, and the chunks are still counted.
    if (head.contentLength >= 1) data_.reserve(static_cast<std::size_t>(head.contentLength));
    return true;
}

bool ChromeExtensionDownload::didReceiveData(std::string_view chunk) {
    if (failure_) return false;
    const auto held = static_cast<std::int64_t>(data_.size());
    // Compares with the room left instead of adding, which can't overflow since held never exceeds
    // the limit. With a limit of 100 and 90 held, a chunk of 10 fits and one of 11 is refused.
    if (static_cast<std::int64_t>(chunk.size()) > maximumBytes_ - held) {
        failure_ = sizeLimitExceeded();
        return false;
    }
    data_.append(chunk);
    return true;
}

// The stored refusal comes before the client's error, which may be no more than the result of
// stopping the transfer. Ending without an accepted response counts as unavailable.
void ChromeExtensionDownload::didComplete(const std::optional<Error>& error) {
    if (failure_) return finish(*failure_);
    if (error) return finish(*error);
    if (acceptedResponse_) return finish(std::move(data_));
    finish(storeUnavailable());
}

// The completion is moved out and the member cleared before the call, so a second finish, even
// from inside the completion, does nothing.
void ChromeExtensionDownload::finish(Result<std::string> result) {
    if (!completion_) return;
    auto completion = std::move(completion_);
    completion_ = nullptr;
    data_.clear();
    completion(std::move(result));
}

}  // namespace quenmar
