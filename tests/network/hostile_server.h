#pragma once
// A small HTTP server on 127.0.0.1 (ephemeral port) that answers the way a hostile peer would:
// redirects elsewhere, endless or inflating bodies, one byte at a time. Each connection reads one
// request and hands it with the socket to the script of the test; every wait and every loop of
// the server is bounded in count and in time.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testkit/net/loopback_listener.h"

namespace tvx::testing {

class HostileServer {
public:
    // Writes the answer to the connection `fd`; `request` is the whole request as received.
    using Script = std::function<void(HostileServer& server, int fd, const std::string& request)>;

    explicit HostileServer(Script script) : script_(std::move(script)) {
        auto listener = testkit::listenOnLoopback(8);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/", const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_) + path;
    }
    // The requests received so far, in order.
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    bool stopping() const { return stopping_; }

    // Sends all of `bytes`; false once the peer has gone (or the server stops).
    static bool sendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 2000) <= 0) return false;
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // A whole reply with a Content-Length, closing the connection afterwards.
    static std::string reply(int status, const std::string& body, const std::string& extraHeaders = {}) {
        return "HTTP/1.1 " + std::to_string(status) + " Hostile\r\n" + extraHeaders +
               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    static constexpr int kMaxConnections = 16;

    void serve() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int served = 0; served < kMaxConnections && !stopping_ && std::chrono::steady_clock::now() < limit;) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            ++served;
            std::string request = readRequest(fd);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            script_(*this, fd, request);
            ::close(fd);
        }
    }

    // Headers and a body of the announced length, within 5 s and 64 MB.
    std::string readRequest(int fd) {
        std::string data;
        std::size_t need = std::string::npos;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char buffer[65536];
        while ((need == std::string::npos || data.size() < need) && data.size() < (64u << 20) &&
               std::chrono::steady_clock::now() < limit) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<std::size_t>(n));
            auto end = data.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                std::size_t length = 0;
                auto headers = data.substr(0, end);
                for (auto& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                auto pos = headers.find("content-length:");
                if (pos != std::string::npos) length = std::stoul(headers.substr(pos + 15));
                need = end + 4 + length;
            }
        }
        return data;
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace tvx::testing
