/*
 * The constructor opens the listener and starts the accept thread, which gives each connection a
 * thread running serve(). That loop collects a request in a buffer, logs it, looks up its handler
 * and then writes the response or acts out the fault it asks for. mutex_ guards the routes, the
 * log, the open descriptors and the connection threads, while arrived_ wakes waitForRequest()
 * after each logged request. The destructor stops accepting before it wakes and joins the
 * connections.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "support/Wait.h"

namespace quenmar::test {
namespace {

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

std::string lower(std::string text) {
    // tolower() is undefined for negative values, hence the cast to unsigned char first.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() below reads back which one it was.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// Takes a port the kernel considers free and closes its listener at once, so connections there are
// refused until something else binds it.
int closedPort() {
    int port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

// One accepted socket, plain or TLS.
struct LoopbackServer::Connection {
    int fd;
    SSL* ssl = nullptr;

    // Waits for bytes while the server runs: >0 bytes read, 0 closed by the peer, -1 stopping.
    int read(char* buffer, int size, const std::atomic<bool>& stopping) {
        while (!stopping) {
            // Bytes that TLS has already decrypted no longer show up in poll(), so waiting for the
            // socket could hang although data is ready.
            if (!ssl || SSL_pending(ssl) == 0) {
                pollfd waiting{fd, POLLIN, 0};
                // The 200 ms limit is what lets an idle connection notice stopping; a timeout or
                // an interrupted poll just goes round again.
                if (::poll(&waiting, 1, 200) <= 0) continue;
            }
            const int count = ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(::recv(fd, buffer, size, 0));
            // A read error counts as a close by the peer.
            return count > 0 ? count : 0;
        }
        return -1;
    }
    bool write(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // One call may take only part of the bytes, so the loop goes on from sent. On a plain
            // socket MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
            // SIGPIPE that would end the test program.
            const int count = ssl ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                                  : static_cast<int>(::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (count <= 0) return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    }
};

LoopbackServer::LoopbackServer(std::string certificateFile, std::string keyFile) {
    listener_ = listenOnLoopback(port_);
    // Loaded before the thread starts, so a failure only has to free the context and the listener:
    // the destructor does not run when a constructor throws.
    if (!certificateFile.empty()) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(context, certificateFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(context);
            ::close(listener_);
            throw std::runtime_error("cannot load the test certificate");
        }
        tls_ = context;
    }
    // Started last because the thread reads listener_ and tls_.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    // Set before the listener is shut down, so the accept loop takes the failing accept as its end
    // and not as an error to retry.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Once this thread has ended, no new connection can be added to the lists read below.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // Wakes connections blocked in a TLS handshake or a body read.
        for (int fd : openConnections_) ::shutdown(fd, SHUT_RDWR);
        // Moved out so that the joins happen without the lock, which each serve() needs to take
        // its descriptor off the list before it ends.
        connections = std::move(connections_);
    }
    for (auto& connection : connections) {
        if (connection.joinable()) connection.join();
    }
    // The connection threads create their SSL objects from this context, so it goes after they are
    // joined.
    if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string LoopbackServer::origin() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackServer::url(const std::string& path) const {
    // Both "a" and "/a" give "<origin>/a", and an empty path gives the root.
    return origin() + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

void LoopbackServer::route(const std::string& path, HttpResponse response) {
    route(path, [response](const HttpRequest&) { return response; });
}

void LoopbackServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier handler for the same path; this may be done while the server runs and
    // counts from the next lookup.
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
    // The whole log is searched before waiting, so a request that came earlier returns at once,
    // and the oldest match wins. On a timeout the result is empty.
    arrived_.wait_for(lock, std::chrono::duration<double>(scaledSeconds(timeoutSeconds)), [&] {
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
        // The descriptor and its thread are added under one lock, so even a connection that ends
        // at once cannot remove its descriptor before it is listed. Finished threads stay in
        // connections_ until the destructor joins them.
        std::lock_guard lock(mutex_);
        openConnections_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd) {
    Connection connection{fd};
    bool usable = true;
    if (tls_) {
        connection.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
        SSL_set_fd(connection.ssl, fd);
        // After a failed handshake the request loop is skipped and only the cleanup at the end
        // runs.
        usable = SSL_accept(connection.ssl) == 1;
    }
    // Lives across requests, because one read may bring the start of the next request along with
    // the current one.
    std::string buffer;
    char chunk[8192];
    // Keep-alive: serve requests until the peer closes or the server stops.
    while (usable && !stopping_) {
        std::size_t headerEnd;
        bool open = true;
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            const int count = connection.read(chunk, sizeof chunk, stopping_);
            if (count <= 0) {
                open = false;
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(count));
            // A TLS handshake on the plain port gets what a web server answers to it.
            if (!connection.ssl && static_cast<unsigned char>(buffer[0]) == 0x16) {
                connection.write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                open = false;
                break;
            }
        }
        if (!open) break;
        HttpRequest request;
        const std::string head = buffer.substr(0, headerEnd);
        buffer.erase(0, headerEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto firstSpace = requestLine.find(' ');
        const auto secondSpace = requestLine.find(' ', firstSpace + 1);
        request.method = requestLine.substr(0, firstSpace);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives the 6 characters
        // "/a?x=1"; the path is then "/a".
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
            // A header sent twice keeps its last value.
            request.headers[lower(line.substr(0, colon))] = value;
        }
        // Without the header this is atol("") = 0, so the request has no body.
        const auto length = static_cast<std::size_t>(std::atol(request.header("content-length").c_str()));
        while (buffer.size() < length) {
            const int count = connection.read(chunk, sizeof chunk, stopping_);
            // A peer that closes early leaves a short body, and the request is still logged and
            // handled.
            if (count <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(count));
        }
        request.body = buffer.substr(0, std::min(length, buffer.size()));
        buffer.erase(0, std::min(length, buffer.size()));

        Handler handler;
        {
            std::lock_guard lock(mutex_);
            log_.push_back(request);
            // The target with its query is tried first, so a route for "/a?x=1" wins over one for
            // "/a".
            auto it = routes_.find(request.target);
            if (it == routes_.end()) it = routes_.find(request.path);
            // Copied so that it runs after the lock is released; a handler may therefore call
            // route() or requests() itself.
            if (it != routes_.end()) handler = it->second;
        }
        arrived_.notify_all();
        HttpResponse response = handler ? handler(request) : HttpResponse{404, "text/plain", "Not found"};
        // Checked after the handler has run, so a handler's side effects also happen for requests
        // that end in 401.
        if (!response.requiredAuthorization.empty() && request.header("authorization") != response.requiredAuthorization) {
            response = HttpResponse{401, "text/plain", "sign in", {{"WWW-Authenticate", "Basic realm=\"Test\""}}};
        }
        if (response.stall) {
            // Reads and discards until the peer closes or the server stops.
            while (connection.read(chunk, sizeof chunk, stopping_) > 0) {
            }
            break;
        }
        if (response.dropsConnection) break;
        std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
        text += "Content-Type: " + response.contentType + "\r\n";
        // HEAD gets no body, yet the Content-Length below still gives the size a GET would have.
        const std::string body = request.method == "HEAD" ? "" : response.body;
        if (response.chunked) {
            text += "Transfer-Encoding: chunked\r\n";
        } else {
            text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        }
        // Added after the built-in headers and not in place of them.
        for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
        text += "\r\n";
        if (response.closeAfterBytes != std::string::npos) {
            // substr() stops at the end of the body, so a limit beyond its size sends all of it.
            connection.write(text + body.substr(0, response.closeAfterBytes));
            break;
        }
        if (response.holdAfterBytes != std::string::npos) {
            if (!connection.write(text + body.substr(0, response.holdAfterBytes))) break;
            // The poll is both the pause and the check on the peer: a close or any incoming byte
            // ends the trickle. With 500 bytes held back from a body of 2200, it sends 1000 bytes
            // from 500 and 700 from 1500, then stops.
            for (auto sent = response.holdAfterBytes; response.trickles && sent < body.size() && !stopping_; sent += 1000) {
                pollfd closing{fd, POLLIN, 0};
                if (::poll(&closing, 1, 100) != 0 || !connection.write(body.substr(sent, 1000))) break;
            }
            while (connection.read(chunk, sizeof chunk, stopping_) > 0) {
            }
            break;
        }
        if (response.chunked) {
            // A body of 2500 bytes goes out as chunks sized 3e8, 3e8 and 1f4 in hexadecimal, then
            // the zero chunk that ends it. An empty body sends only that last one.
            for (std::size_t at = 0; at < body.size(); at += 1000) {
                const auto piece = body.substr(at, 1000);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                text += size + piece + "\r\n";
            }
            text += "0\r\n\r\n";
        } else {
            text += body;
        }
        if (!connection.write(text)) break;
    }
    if (connection.ssl) {
        // A TLS goodbye makes sense only after a completed handshake.
        if (usable) SSL_shutdown(connection.ssl);
        SSL_free(connection.ssl);
    }
    // Held until the descriptor is closed, so the destructor cannot shut down a number that the
    // system has already given to another file.
    std::lock_guard lock(mutex_);
    openConnections_.erase(std::remove(openConnections_.begin(), openConnections_.end(), fd), openConnections_.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace quenmar::test
