/*
 * Records each request as a task and sends nothing over a network. The test picks a task from the
 * list and calls its steps in the order a transfer would take; each passes the delegate's answer
 * through step(), and every ending goes through complete().
 */
#pragma once
// An HTTP client whose transfers the test drives by hand, calling the delegate as the real client would:
// a step the delegate refuses ends the transfer with `cancelled`.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/HttpClient.h"

namespace quenmar::test {

class ScriptedHttpClient final : public HttpClient {
public:
    struct Task final : HttpTask {
        std::string url;
        HttpRequestOptions options;
        std::shared_ptr<HttpTaskDelegate> delegate;
        bool cancelled = false;
        bool completed = false;

        // Sets the flag that tells a cancel by the caller from a refusal by the delegate, which
        // leaves it false.
        void cancel() override {
            cancelled = true;
            complete(Error{"cancelled", http_error::cancelled});
        }
        bool redirect(const std::string& to) { return step(delegate->willRedirect(to)); }
        bool respond(int status, std::int64_t length, const std::string& at) { return step(delegate->didReceiveResponse({status, at, length})); }
        bool send(const std::string& chunk) { return step(delegate->didReceiveData(chunk)); }
        void complete(std::optional<Error> error = std::nullopt) {
            if (completed) return;
            // Set before the delegate is called, so that a cancel() from within didComplete
            // returns at once and the delegate hears of one ending only.
            completed = true;
            delegate->didComplete(error);
        }
        bool step(bool proceed) {
            if (!proceed) complete(Error{"cancelled", http_error::cancelled});
            return proceed;
        }
    };

    std::shared_ptr<HttpTask> get(const std::string& url, const HttpRequestOptions& options, std::shared_ptr<HttpTaskDelegate> delegate) override {
        auto task = std::make_shared<Task>();
        task->url = url;
        task->options = options;
        task->delegate = std::move(delegate);
        // The list shares ownership, so a task and its delegate live on after the caller drops the
        // returned pointer.
        tasks.push_back(task);
        return task;
    }

    std::vector<std::shared_ptr<Task>> tasks;
};

}  // namespace quenmar::test
