#pragma once
// A listening TCP socket on 127.0.0.1 with a port the system picks, for the scripted peers of the
// transport tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tvx::testkit {

struct LoopbackListener {
    int fd = -1;
    int port = 0;
};

inline LoopbackListener listenOnLoopback(int backlog) {
    LoopbackListener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener.fd, backlog);
    socklen_t length = sizeof addr;
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &length);
    listener.port = ntohs(addr.sin_port);
    return listener;
}

}  // namespace tvx::testkit
