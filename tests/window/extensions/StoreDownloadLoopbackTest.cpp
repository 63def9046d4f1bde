// Designated initialisers leave the remaining fields at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The store download and the libsoup client against loopback servers.
#include <gtest/gtest.h>
#include <glib.h>

#include <functional>

#include "base/BrowserSettings.h"
#include "extensions/ChromeExtensionDownload.h"
#include "extensions/CrxPackage.h"
#include "extensions/ExtensionFailure.h"
#include "extensions/ExtensionZIPOverlay.h"
#include "foundation/Scheduler.h"
#include "foundation/gtk/SoupHttpClient.h"
#include "support/CrxFixture.h"
#include "support/LoopbackServer.h"
#include "support/MemorySettingsStorage.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace quenmar {
namespace {

// Two loopback servers stand in for the store: update_ answers the update address and content_
// holds the package it redirects to. SetUp turns their addresses into a configuration, and
// download() runs one fetch to its end on the main loop. The last test skips that layer and drives
// the HTTP client directly.
class StoreDownloadLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        auto storage = std::make_shared<test::MemorySettingsStorage>();
        storage->set(settings_key::extensionStoreUpdateURL, update_.url("/service/update2/crx"));
        // The servers listen on different ports and so have different origins. Both must be
        // listed, or the redirect from one to the other would be refused.
        storage->set(settings_key::extensionStoreDownloadOrigins, nlohmann::json::array({update_.origin(), content_.origin()}));
        configuration_ = ChromeWebStoreConfiguration::fromSettings(BrowserSettings(storage));
    }
    // Turns the asynchronous fetch into a plain call: the callback fills result while waitUntil
    // runs the main loop, and the operation stays in scope until then. If no answer comes in time,
    // the expectation fails and the caller gets an error instead of an empty optional.
    Result<std::string> download(const std::string& url, std::int64_t maximumBytes = ChromeExtensionDownload::kMaximumBytes) {
        std::optional<Result<std::string>> result;
        auto operation = ChromeExtensionDownload::fetch(client_, url, configuration_, maximumBytes, [&](Result<std::string> r) { result.emplace(std::move(r)); },
                                                        MainLoopScheduler::shared());
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : Result<std::string>(Error{"no result"});
    }

    test::LoopbackServer update_;
    test::LoopbackServer content_;
    ChromeWebStoreConfiguration configuration_;
    SoupHttpClient client_;
};

// Follows one package the whole way: redirect, download, signature check, and reading a file out
// of the archive inside.
TEST_F(StoreDownloadLoopback, PackageIsDownloadedThroughTheRedirectVerifiedAndRead) {
    test::TempDir folder;
    const auto fixture = test::makeCrxFixture(folder.path(), test::makeSmallExtensionZip(folder.path()));
    update_.route("/service/update2/crx", {.status = 302, .headers = {{"Location", content_.url("/crx/blobs/package.crx")}}});
    content_.route("/crx/blobs/package.crx", {.contentType = "application/x-chrome-extension", .body = fixture.package});

    auto bytes = download(chromeWebStoreDownloadURL(fixture.identifier, configuration_));
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(*bytes, fixture.package);

    ASSERT_EQ(update_.requests().size(), 1u);
    const test::HttpRequest request = update_.requests()[0];
    EXPECT_EQ(request.path, "/service/update2/crx");
    // The query is split at each "&" before the values are decoded, so the encoded ampersands
    // inside "x" stay part of its value. The table owns the strings it returns, so it is released
    // only after the last lookup.
    GHashTable* query = g_uri_parse_params(request.query().c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
    ASSERT_TRUE(query);
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(query, "response")), "redirect");
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(query, "prodversion")), "140.0.0.0");
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(query, "acceptformat")), "crx3");
    EXPECT_EQ(std::string(static_cast<const char*>(g_hash_table_lookup(query, "x"))), "id=" + fixture.identifier + "&installsource=ondemand&uc");
    g_hash_table_unref(query);
    EXPECT_EQ(request.headers.count("cookie"), 0u);
    ASSERT_EQ(content_.requests().size(), 1u);

    // The check takes the expected identifier as well as the bytes, and what it returns is the ZIP
    // archive without the CRX wrapping.
    auto archive = verifiedChromeWebStoreArchive(*bytes, fixture.identifier);
    ASSERT_TRUE(archive) << archive.error().message;
    auto directory = ExtensionZIPOverlay::directory(*archive);
    ASSERT_TRUE(directory) << directory.error().message;
    auto manifest = ExtensionZIPOverlay::resource("manifest.json", *directory, 1 << 20);
    // Two layers are checked: whether reading succeeded, and whether the archive has such a file
    // at all. The size limit passed above is 1 << 20, or 1,048,576 bytes.
    ASSERT_TRUE(manifest && manifest->has_value());
    EXPECT_NE((*manifest)->find("\"Fixture\""), std::string::npos);
}

TEST_F(StoreDownloadLoopback, RefusalsAreReportedWithTheirMessages) {
    const std::string unavailable = ChromeExtensionDownload::storeUnavailable().message;
    const std::string tooLarge = ChromeExtensionDownload::sizeLimitExceeded().message;
    // "localhost" reaches the same server but is not a configured host: the redirect is not followed.
    update_.route("/away", {.status = 302, .headers = {{"Location", "http://localhost:" + std::to_string(content_.port()) + "/crx/blobs/away.crx"}}});
    update_.route("/forbidden", {.status = 403, .body = "no"});
    update_.route("/nothing", {.status = 204});
    // With the limit of 1000 bytes used below, this body is too large by its announced length of
    // 2000. The chunked one after it announces no length, so its excess shows only as the bytes
    // are counted.
    update_.route("/announced", {.body = std::string(2000, 'x')});
    update_.route("/streamed", {.body = std::string(5000, 'x'), .chunked = true});
    // Exactly 1000 bytes, so it shows that the limit itself is still allowed.
    update_.route("/small-stream", {.body = std::string(1000, 'y'), .chunked = true});
    // An empty message means the download must succeed. "/missing" has no route on the server.
    const std::pair<std::string, std::string> cases[] = {
        {"/away", unavailable}, {"/forbidden", unavailable}, {"/nothing", unavailable}, {"/missing", unavailable},
        {"/announced", tooLarge}, {"/streamed", tooLarge},    {"/small-stream", ""},
    };
    for (const auto& [path, message] : cases) {
        auto result = download(update_.url(path), 1000);
        if (message.empty()) {
            ASSERT_TRUE(result) << path << ": " << result.error().message;
            EXPECT_EQ(*result, std::string(1000, 'y'));
        } else {
            ASSERT_FALSE(result) << path;
            EXPECT_EQ(result.error().message, message) << path;
        }
    }
    // The redirect in "/away" carries the port of content_, so following it would have left a
    // request here.
    EXPECT_TRUE(content_.requests().empty());
}

// A delegate that keeps what the client reports.
struct RecordingDelegate final : HttpTaskDelegate {
    // The outer optional says whether the transfer has ended, the inner one whether it failed:
    // empty means still running, and set with nothing inside means success.
    std::optional<std::optional<Error>> completion;
    HttpResponseHead head;
    std::string body;
    // Called in the middle of didReceiveResponse, so a test can act while the client is still
    // inside the delegate call.
    std::function<void()> onResponse;
    bool willRedirect(const std::string&) override { return true; }
    bool didReceiveResponse(const HttpResponseHead& response) override {
        head = response;
        if (onResponse) onResponse();
        return true;
    }
    bool didReceiveData(std::string_view chunk) override {
        body.append(chunk);
        return true;
    }
    void didComplete(const std::optional<Error>& error) override { completion = error; }
};

TEST_F(StoreDownloadLoopback, SoupClientReportsTimeOutsCancellationAndRefusedConnections) {
    update_.route("/stall", {.stall = true});
    update_.route("/body", {.body = "hello"});
    // Starts a request and waits for its completion. afterStart runs before the main loop turns
    // again, and the delegate is returned so its records can be read after the task is gone.
    const auto run = [&](const std::string& url, HttpRequestOptions options, std::function<void(HttpTask&)> afterStart = nullptr) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto task = client_.get(url, options, delegate);
        if (afterStart) afterStart(*task);
        EXPECT_TRUE(test::waitUntil([&] { return delegate->completion.has_value(); })) << url;
        return delegate;
    };

    auto complete = run(update_.url("/body"), {});
    ASSERT_TRUE(complete->completion.has_value());
    EXPECT_FALSE(complete->completion->has_value());
    EXPECT_EQ(complete->head.status, 200);
    EXPECT_EQ(complete->head.contentLength, 5);
    EXPECT_EQ(complete->head.url, update_.url("/body"));
    EXPECT_EQ(complete->body, "hello");

    // Each of the two runs sets one limit to a second and the other to 0, so the idle and the
    // total limit are tried separately; both report the same code.
    auto idle = run(update_.url("/stall"), {.idleTimeoutSeconds = 1, .totalTimeoutSeconds = 0});
    // A transfer that ended without an error gives a default Error here, so the comparison fails
    // instead of reading an empty optional.
    EXPECT_EQ(idle->completion->value_or(Error{}).code, http_error::timedOut);
    auto total = run(update_.url("/stall"), {.idleTimeoutSeconds = 0, .totalTimeoutSeconds = 1});
    EXPECT_EQ(total->completion->value_or(Error{}).code, http_error::timedOut);

    auto cancelled = run(update_.url("/stall"), {}, [&](HttpTask& task) {
        // The timer fires once, after 200 ms, while the server is still holding the request. It
        // keeps only a raw pointer, which relies on run() holding the task while it waits.
        g_timeout_add(200, [](gpointer data) { static_cast<HttpTask*>(data)->cancel(); return G_SOURCE_REMOVE; }, &task);
    });
    EXPECT_EQ(cancelled->completion->value_or(Error{}).code, http_error::cancelled);

    // Cancelling from inside a delegate call ends the transfer at once.
    auto inside = std::make_shared<RecordingDelegate>();
    auto task = client_.get(update_.url("/body"), {}, inside);
    // The hook needs the task, which exists only once get() has returned. Setting it this late
    // works because the response arrives only when the main loop runs.
    inside->onResponse = [&] { task->cancel(); };
    ASSERT_TRUE(test::waitUntil([&] { return inside->completion.has_value(); }));
    EXPECT_EQ(inside->completion->value_or(Error{}).code, http_error::cancelled);
    // The server sends "hello", but nothing may reach the delegate after the cancellation.
    EXPECT_EQ(inside->body, "");

    // Nothing listens on a port of a closed server.
    auto refused = run("http://127.0.0.1:" + std::to_string(test::closedPort()) + "/", {});
    EXPECT_EQ(refused->completion->value_or(Error{}).code, http_error::cannotConnect);
}

}  // namespace
}  // namespace quenmar
