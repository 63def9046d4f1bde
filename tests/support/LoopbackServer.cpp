#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace quenmar::test {
namespace {

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return;
        sent += static_cast<std::size_t>(count);
    }
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

LoopbackServer::LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections = std::move(connections_);
    }
    for (auto& connection : connections) {
        if (connection.joinable()) connection.join();
    }
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

void LoopbackServer::route(const std::string& path, HttpResponse response) {
    route(path, [response](const HttpRequest&) { return response; });
}

void LoopbackServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

std::vector<HttpRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<HttpRequest> LoopbackServer::requestsFor(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<HttpRequest> matching;
    for (const auto& request : log_) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

std::optional<HttpRequest> LoopbackServer::waitForRequest(const std::string& path, double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    std::optional<HttpRequest> found;
    arrived_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
        for (const auto& request : log_) {
            if (request.path == path) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

void LoopbackServer::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd) {
    std::string buffer;
    char chunk[8192];
    // Keep-alive: serve requests until the peer closes or the server stops.
    while (!stopping_) {
        std::size_t headerEnd;
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            pollfd waiting{fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, 200);
            if (stopping_) break;
            if (ready <= 0) continue;
            const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
            if (count <= 0) {
                ::close(fd);
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(count));
        }
        if (headerEnd == std::string::npos) break;
        HttpRequest request;
        const std::string head = buffer.substr(0, headerEnd);
        buffer.erase(0, headerEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto firstSpace = requestLine.find(' ');
        const auto secondSpace = requestLine.find(' ', firstSpace + 1);
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        request.path = request.target.substr(0, request.target.find('?'));
        while (lineEnd != std::string::npos) {
            const auto start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const auto line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lower(line.substr(0, colon))] = value;
        }
        const auto length = static_cast<std::size_t>(std::atol(request.header("content-length").c_str()));
        while (buffer.size() < length) {
            const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
            if (count <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(count));
        }
        request.body = buffer.substr(0, std::min(length, buffer.size()));
        buffer.erase(0, std::min(length, buffer.size()));

        Handler handler;
        {
            std::lock_guard lock(mutex_);
            log_.push_back(request);
            auto it = routes_.find(request.target);
            if (it == routes_.end()) it = routes_.find(request.path);
            if (it != routes_.end()) handler = it->second;
        }
        arrived_.notify_all();
        HttpResponse response = handler ? handler(request) : HttpResponse{404, "text/plain", "Not found", {}, false, 0};
        if (response.delaySeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(response.delaySeconds));
        if (response.dropsConnection) {
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
        std::string head_ = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
        head_ += "Content-Type: " + response.contentType + "\r\n";
        head_ += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        for (const auto& [name, value] : response.headers) head_ += name + ": " + value + "\r\n";
        head_ += "\r\n";
        if (response.closeMidResponse) {
            sendAll(fd, head_ + response.body.substr(0, response.body.size() / 2));
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
        sendAll(fd, head_ + (request.method == "HEAD" ? "" : response.body));
    }
    ::close(fd);
}

}  // namespace quenmar::test
