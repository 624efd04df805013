// SPDX-License-Identifier: GPL-3.0-or-later
// remote/: the web view, a read-only live view of the run in a browser,
// for watching from another room, and the same for scripts (JSON, CSV).
//
// Off by default. The operator turns it on in Quirel.web or on the command
// line (web_options.h): this computer only (127.0.0.1), or the laboratory
// network, where every request must carry a random 128-bit key kept in
// Quirel.webkey (mode 0600) and part of the address the main window shows.
//
// What lives here:
//  - web_options: the options file, the command line, the key;
//  - web_snapshot: the run's observer, keeping what the page and the API
//    show (bounded), read by the server's thread;
//  - web_view (this file): the one object the session makes: the snapshot
//    and the server module, loaded only now;
//  - web_content.h: the seam to the module;
//  - server/: the module quirel-web.so (Qt Network): a strict HTTP server on
//    a thread of its own, the page, its script and style.
//
// What it may call: the run's announcements reach it (RunObserver,
// MonitorObserver); it calls nothing of the program back. Nothing a client
// sends can change the program or reach the instrument.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "remote/web_content.h"
#include "remote/web_options.h"
#include "remote/web_snapshot.h"

namespace quirel {

// What the main window shows of the web view: the address to give out when
// it serves, or why it does not (both empty: off).
class WebViewDisplay {
 public:
  virtual ~WebViewDisplay() = default;
  virtual void ShowWebView(const std::string& address, const std::string& problem) = 0;
};

class WebView {
 public:
  // Starts serving as settings say (not Off) from folder (the program
  // folder: the key file) with the module at modulePath. problem() tells
  // when it does not serve; told() what the operator should hear besides.
  WebView(const WebSettings& settings, const std::string& folder, const std::string& modulePath,
          platform::Clock& clock, const web::Limits& limits = {});
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // The observer to subscribe to the run and the monitor lines.
  WebSnapshot& snapshot() { return snapshot_; }
  bool serving() const { return server_ != nullptr; }
  // "http://127.0.0.1:8080/", or on the network
  // "http://192.168.1.20:8080/?key=..."; empty when not serving.
  const std::string& address() const { return address_; }
  const std::string& problem() const { return problem_; }
  const std::string& told() const { return told_; }
  int port() const;
  // The server's counters (tests, benchmarks); zeros when not serving.
  web::ServerStats stats() const;

 private:
  WebSnapshot snapshot_;
  std::unique_ptr<web::Server> server_;
  std::string address_, problem_, told_;
};

}  // namespace quirel
