#pragma once
// A TCP listener on 127.0.0.1 that accepts and never says anything: a session to it stays in
// its handshake, unverified, for as long as a test needs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sonorvale::student::testing {

class SilentTeacher {
  public:
    SilentTeacher() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);  // all of 127.0.0.0/8 reaches it
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentTeacher() { ::close(fd_); }
    SilentTeacher(const SilentTeacher&) = delete;
    SilentTeacher& operator=(const SilentTeacher&) = delete;
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

}  // namespace sonorvale::student::testing
