// SPDX-License-Identifier: GPL-3.0-or-later
// The web view's HTTP server: a small, strict HTTP/1.1 server on a
// QTcpServer of its own, on a thread of its own, serving a fixed list of
// read-only routes from a web::Content.
//
// Why not Qt's QHttpServer (6.4, Debian 12): measured here, it took a 1 MB
// header line and a 100 KB request line and answered 200, buffered a 50 MB
// request body in memory (118 MB resident), kept a thousand idle
// connections open and never closed an idle one, answered HEAD and POST
// with 404, and loaded OpenSSL on first use (7.4 MB resident against 1.6 MB
// for a QTcpServer). A guard in front would have had to read and check the
// whole request head anyway; having done that, answering one of a few fixed
// GET routes is a few lines (docs/web-view.md).
//
// Nothing a client sends reaches the program: the server answers from the
// content's snapshot and only ever reads it. Its threads (this one, and
// the live pages' feeder, live_feeder.h) are not the program's, so a slow
// or hostile client costs their time, never an exchange with the
// instrument.
#pragma once

#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/web_content.h"

namespace quirel::web {

class ServerCore;

class HttpServer : public Server {
 public:
  // Listens at once; ok() tells whether it could (problem() why not).
  HttpServer(const ServeOptions& options, Content& content);
  ~HttpServer() override;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool ok() const { return port_ > 0; }
  const std::string& problem() const { return problem_; }

  void Changed() override;
  int Port() const override { return port_; }
  std::vector<std::string> NetworkAddresses() const override;
  ServerStats Stats() const override;

 private:
  QThread thread_;
  ServerCore* core_ = nullptr;  // lives on thread_
  std::atomic<bool> pending_{false};
  std::atomic<int> streams_{0};  // live pages connected (the server's thread keeps it)
  int port_ = 0;
  std::string problem_;
};

// The response's security headers, the same on every answer.
std::string Security_Headers();

}  // namespace quirel::web
