#pragma once
// A small HTTP(S) server on 127.0.0.1 for page tests, answering from its own thread.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quenmar::test {

class PageServer {
public:
    struct Response {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::string body;
        std::map<std::string, std::string> headers;
        // Announce the whole body but send only its first bytes, then close the connection.
        std::size_t closeAfterBytes = std::string::npos;
        // When set, requests without exactly this Authorization header get 401 with a Basic challenge.
        std::string requiredAuthorization;
    };

    // With certificate and key files (PEM) the server speaks TLS.
    explicit PageServer(std::string certificateFile = {}, std::string keyFile = {});
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void route(const std::string& path, Response response);
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // Paths requested so far, in order.
    std::vector<std::string> requests() const;
    bool wasRequested(const std::string& path) const;

private:
    void serve();
    void handle(int client);

    int listener_ = -1;
    int port_ = 0;
    bool tls_ = false;
    void* context_ = nullptr;  // SSL_CTX
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::vector<std::string> requests_;
    std::set<int> clients_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

}  // namespace quenmar::test
