/*
 * Runs fetchResponse against a scripted client, with the test playing the server through the task
 * that each request creates. The task's calls return whether the fetch wants to go on, so false
 * means it has given up, and the result is then already set without a call to complete.
 */
#include <gtest/gtest.h>

#include "foundation/HttpClient.h"
#include "support/ScriptedHttpClient.h"

namespace quenmar {
namespace {

TEST(HttpFetch, WholeResponseWithProgressAndSizeLimit) {
    test::ScriptedHttpClient client;
    std::optional<Result<HttpResponse>> result;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // Clearing both records keeps a scenario from passing on the outcome of the one before.
    const auto start = [&](std::int64_t maxBytes) {
        result.reset();
        progress.clear();
        fetchResponse(client, "http://127.0.0.1/x", {}, maxBytes, [&](Result<HttpResponse> r) { result.emplace(std::move(r)); },
                      [&](std::int64_t received, std::int64_t expected) { progress.emplace_back(received, expected); });
        return client.tasks.back();
    };

    // Any status comes back as a response, with its body.
    auto task = start(10);
    EXPECT_TRUE(task->redirect("http://127.0.0.1/y"));
    EXPECT_TRUE(task->respond(404, 9, "http://127.0.0.1/y"));
    EXPECT_TRUE(task->send("not "));
    EXPECT_TRUE(task->send("found"));
    task->complete();
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ((*result)->head.status, 404);
    EXPECT_EQ((*result)->head.url, "http://127.0.0.1/y");
    EXPECT_EQ((*result)->body, "not found");
    // Progress carries running totals, not chunk sizes: 4 bytes, then 4 + 5 = 9 of 9.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{4, 9}, {9, 9}}));

    // Too large when announced, and when the body passes the limit without an announcement.
    task = start(10);
    EXPECT_FALSE(task->respond(200, 11, "http://127.0.0.1/x"));
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error().code, http_error::dataLengthExceedsMaximum);
    task = start(10);
    // A length of -1 means none was announced, so only counting helps: ten bytes fill the limit
    // exactly and the eleventh breaks it.
    EXPECT_TRUE(task->respond(200, -1, "http://127.0.0.1/x"));
    EXPECT_TRUE(task->send("1234567890"));
    EXPECT_FALSE(task->send("1"));
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error().code, http_error::dataLengthExceedsMaximum);

    // Transfer errors pass through.
    task = start(10);
    task->complete(Error{"timed out", http_error::timedOut});
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error().code, http_error::timedOut);
}

}  // namespace
}  // namespace quenmar
