#pragma once
// The one HTTP(S)/1.1 server on 127.0.0.1 for tests: fixed routes or handlers, a request log, and faults on
// demand. Each connection is served on its own thread, so a page may hold several open at once.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quenmar::test {

struct HttpRequest {
    std::string method;
    std::string target;  // path with query, as sent
    std::string path;    // without query
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
    // The part after "?", or "".
    std::string query() const {
        const auto mark = target.find('?');
        return mark == std::string::npos ? "" : target.substr(mark + 1);
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Announces the whole body but sends only its first bytes, then closes the connection.
    std::size_t closeAfterBytes = std::string::npos;
    // Announces the whole body but sends only its first bytes, then keeps the connection open until the
    // peer closes it or the server stops: a download that stays running.
    std::size_t holdAfterBytes = std::string::npos;
    // With holdAfterBytes: a thousand bytes more every tenth of a second while held, so progress keeps coming.
    bool trickles = false;
    // When set, requests without exactly this Authorization header get 401 with a Basic challenge.
    std::string requiredAuthorization;
    bool dropsConnection = false;  // closes the connection without a byte of answer
    bool chunked = false;          // sends the body in chunks of 1000 bytes
    bool stall = false;            // never answers; the connection stays open until the server stops

    // A small HTML page whose title and heading are the given text.
    static HttpResponse page(const std::string& title) {
        return {200, "text/html; charset=utf-8", "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>"};
    }
};

class LoopbackServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // With certificate and key files (PEM) the server speaks TLS.
    explicit LoopbackServer(std::string certificateFile = {}, std::string keyFile = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (https with TLS).
    std::string origin() const;
    std::string url(const std::string& path) const;

    void route(const std::string& path, HttpResponse response);
    void route(const std::string& path, Handler handler);

    std::vector<HttpRequest> requests() const;
    std::vector<HttpRequest> requestsFor(const std::string& path) const;
    bool wasRequested(const std::string& path) const { return !requestsFor(path).empty(); }
    // Waits (without turning the main loop) until a request for the path (without query) has arrived; the
    // time is scaled like every test deadline.
    std::optional<HttpRequest> waitForRequest(const std::string& path, double timeoutSeconds = 30);

private:
    struct Connection;
    void acceptLoop();
    void serve(int fd);

    int listener_ = -1;
    int port_ = 0;
    void* tls_ = nullptr;  // SSL_CTX
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, Handler> routes_;
    std::vector<HttpRequest> log_;
    std::vector<int> openConnections_;
    std::vector<std::thread> connections_;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

}  // namespace quenmar::test
