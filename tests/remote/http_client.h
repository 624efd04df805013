// SPDX-License-Identifier: GPL-3.0-or-later
// A bare HTTP client on loopback for the hostile-request tests: it sends
// exactly the bytes given (nothing is repaired) and reads what comes back,
// telling a closed connection from a reset one.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

namespace quirel::testing {

// from: the client's own loopback address ("127.0.0.2" ...: another
// client address of this computer), or the system's choice.
inline int Connect(int port, const char* from = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (from) {
    sockaddr_in b{};
    b.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &b.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// False when the server closed or reset the connection first.
inline bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct ReadResult {
  std::string bytes;
  bool closed = false;  // end of stream or reset seen
  bool reset = false;
};

// Reads until the server closes the connection or ms pass.
inline ReadResult ReadFor(int fd, int ms, std::size_t enough = static_cast<std::size_t>(-1)) {
  ReadResult r;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[65536];
  while (r.bytes.size() < enough) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) {
      r.closed = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      r.closed = true;
      r.reset = errno == ECONNRESET;
      break;
    }
    r.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return r;
}

struct Reply {
  int status = 0;  // 0: no status line came back
  std::string head, body;
  bool closed = false;
  bool sent = true;  // the request went out whole
};

inline Reply Parse_Reply(const ReadResult& r, bool sent) {
  Reply out;
  out.closed = r.closed;
  out.sent = sent;
  const auto end = r.bytes.find("\r\n\r\n");
  out.head = r.bytes.substr(0, end);
  if (end != std::string::npos) out.body = r.bytes.substr(end + 4);
  if (r.bytes.rfind("HTTP/1.1 ", 0) == 0 && r.bytes.size() >= 12) out.status = std::stoi(r.bytes.substr(9, 3));
  return out;
}

// One request on a connection of its own; the reply read until the server
// closes or ms pass.
inline Reply Exchange(int port, std::string_view request, int ms = 2000, const char* from = nullptr) {
  const int fd = Connect(port, from);
  if (fd < 0) return {};
  const bool sent = SendAll(fd, request);
  const Reply r = Parse_Reply(ReadFor(fd, ms), sent);
  ::close(fd);
  return r;
}

// The value of a header in a reply head (name in any case), empty if none.
inline std::string Header(const std::string& head, const std::string& name) {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos && line.size() > name.size()) {
      std::string n = line.substr(0, colon);
      for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string want = name;
      for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (n == want) return line.substr(colon + 2);
    }
    at = next;
  }
  return {};
}

}  // namespace quirel::testing
