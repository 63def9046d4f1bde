#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed routes, a request log, and faults on demand.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool closeMidResponse = false;  // sends the headers and half the body, then drops the connection
    double delaySeconds = 0;
    bool dropsConnection = false;  // closes the connection without a byte of answer

    // A small HTML page whose title and heading are the given text.
    static HttpResponse page(const std::string& title) {
        return {200, "text/html; charset=utf-8", "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>"};
    }
};

class LoopbackServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;

    void route(const std::string& path, HttpResponse response);
    void route(const std::string& path, Handler handler);

    std::vector<HttpRequest> requests() const;
    std::vector<HttpRequest> requestsFor(const std::string& path) const;
    // Waits until a request for the path (without query) has arrived.
    std::optional<HttpRequest> waitForRequest(const std::string& path, double timeoutSeconds);

private:
    void acceptLoop();
    void serve(int fd);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, Handler> routes_;
    std::vector<HttpRequest> log_;
    std::vector<std::thread> connections_;
};

}  // namespace quenmar::test
