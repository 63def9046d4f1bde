#include "window/web/PageServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace quenmar::test {
namespace {

int listenOnLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 401: return "Unauthorized";
    default: return "Status";
    }
}

}  // namespace

int closedPort() {
    int port = 0;
    int fd = listenOnLoopback(port);
    close(fd);
    return port;
}

PageServer::PageServer(std::string certificateFile, std::string keyFile) {
    listener_ = listenOnLoopback(port_);
    if (!certificateFile.empty()) {
        tls_ = true;
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(context, certificateFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot load the test certificate");
        context_ = context;
    }
    thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(mutex_);
        for (int client : clients_) shutdown(client, SHUT_RDWR);
    }
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mutex_);
            if (clients_.empty()) break;
        }
        usleep(10000);
    }
    if (context_) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void PageServer::route(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
}

std::string PageServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> PageServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool PageServer::wasRequested(const std::string& path) const {
    auto all = requests();
    return std::find(all.begin(), all.end(), path) != all.end();
}

void PageServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0) continue;
        int client = accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        {
            std::lock_guard lock(mutex_);
            clients_.insert(client);
        }
        // One thread per connection: the engine keeps connections open and may use several at once.
        std::thread([this, client] { handle(client); }).detach();
    }
}

void PageServer::handle(int client) {
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            std::lock_guard lock(mutex_);
            clients_.erase(client);
            close(client);
            return;
        }
    }
    auto receive = [&](char* buffer, int size) { return ssl ? SSL_read(ssl, buffer, size) : (int)recv(client, buffer, size, 0); };
    auto sendAll = [&](const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            int n = ssl ? SSL_write(ssl, data.data() + sent, (int)(data.size() - sent))
                        : (int)send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    };
    std::string pending;
    bool keepOpen = true;
    while (keepOpen && !stopping_) {
        auto end = pending.find("\r\n\r\n");
        while (end == std::string::npos) {
            char buffer[4096];
            int n = receive(buffer, sizeof buffer);
            if (n <= 0) {
                keepOpen = false;
                break;
            }
            pending.append(buffer, n);
            // A TLS handshake on the plain port gets what a web server answers to it.
            if (!ssl && static_cast<unsigned char>(pending[0]) == 0x16) {
                sendAll("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                keepOpen = false;
                break;
            }
            end = pending.find("\r\n\r\n");
        }
        if (!keepOpen) break;
        std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        auto firstSpace = head.find(' ');
        auto secondSpace = head.find(' ', firstSpace + 1);
        std::string target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        std::string path = target.substr(0, target.find('?'));
        Response response;
        bool found;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(path);
            auto it = routes_.find(path);
            found = it != routes_.end();
            if (found) response = it->second;
        }
        if (!found) response = Response{404, "text/plain", "not found", {}, std::string::npos, {}};
        if (!response.requiredAuthorization.empty() &&
            head.find("\r\nAuthorization: " + response.requiredAuthorization + "\r\n") == std::string::npos &&
            !(head.size() >= response.requiredAuthorization.size() &&
              head.rfind("\r\nAuthorization: " + response.requiredAuthorization) ==
                  head.size() - ("\r\nAuthorization: " + response.requiredAuthorization).size())) {
            response = Response{401, "text/plain", "sign in", {{"WWW-Authenticate", "Basic realm=\"Test\""}},
                                std::string::npos, {}};
        }
        std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
        text += "Content-Type: " + response.contentType + "\r\n";
        text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
        text += "\r\n";
        bool cut = response.closeAfterBytes != std::string::npos;
        text += cut ? response.body.substr(0, response.closeAfterBytes) : response.body;
        if (!sendAll(text) || cut) break;
    }
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    std::lock_guard lock(mutex_);
    clients_.erase(client);
    close(client);
}

}  // namespace quenmar::test
