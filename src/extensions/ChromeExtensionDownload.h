#pragma once
// Downloads one store package into memory: a cookie-less GET with short time-outs that follows redirects
// only among the download service's hosts, accepts only a 200 answer from such a host and refuses a package
// above the byte limit before and while it arrives.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extensions/ChromeWebStore.h"
#include "foundation/HttpClient.h"
#include "foundation/Result.h"

namespace quenmar {

class Scheduler;

class ChromeExtensionDownload final : public HttpTaskDelegate {
public:
    using Completion = std::function<void(Result<std::string>)>;

    static constexpr std::int64_t kMaximumBytes = 134'217'728;
    static constexpr double kRequestTimeoutSeconds = 30;
    static constexpr double kResourceTimeoutSeconds = 120;

    // The caller's handle. Cancelling ends the download with the `cancelled` failure (also when it comes
    // after the bytes arrived but before the completion ran).
    class Operation {
    public:
        void cancel();
        bool isCancelled() const { return cancelled_; }

    private:
        friend class ChromeExtensionDownload;
        bool cancelled_ = false;
        std::shared_ptr<HttpTask> task_;
    };

    // The completion runs exactly once, on the scheduler's loop, never inside this call.
    static std::shared_ptr<Operation> fetch(HttpClient& client, const std::string& url, const ChromeWebStoreConfiguration& configuration,
                                            std::int64_t maximumBytes, Completion completion, Scheduler& scheduler);

    // The manager's default download: the shared client, the store service of the user's settings and the
    // 128 MiB limit, answered on the main loop.
    static std::shared_ptr<Operation> fetchFromStore(const std::string& url, Completion completion);

    static Error storeUnavailable();
    static Error sizeLimitExceeded();

    bool willRedirect(const std::string& newUrl) override;
    bool didReceiveResponse(const HttpResponseHead& head) override;
    bool didReceiveData(std::string_view chunk) override;
    void didComplete(const std::optional<Error>& error) override;

private:
    ChromeExtensionDownload(ChromeWebStoreConfiguration configuration, std::int64_t maximumBytes, std::shared_ptr<Operation> operation,
                            Completion completion);
    void finish(Result<std::string> result);

    ChromeWebStoreConfiguration configuration_;
    std::int64_t maximumBytes_;
    std::shared_ptr<Operation> operation_;
    Completion completion_;
    std::string data_;
    std::optional<Error> failure_;
    bool acceptedResponse_ = false;
};

}  // namespace quenmar
