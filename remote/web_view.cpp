// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/web_view.h"

#include <QLibrary>
#include <QString>
#include <map>

namespace quirel {

namespace {

// A module stays loaded for the program's life once loaded: its server runs
// a thread of its own, and nothing unloads it (QLibrary's destructor does
// not).
QuirelWebOpen Opener(const std::string& path, std::string* problem) {
  static std::map<std::string, QuirelWebOpen> opened;
  if (const auto it = opened.find(path); it != opened.end()) return it->second;
  QLibrary lib(QString::fromStdString(path));
  if (!lib.load()) {
    *problem = "the web view's module cannot be loaded: " + lib.errorString().toStdString();
    return nullptr;
  }
  const auto open = reinterpret_cast<QuirelWebOpen>(lib.resolve("quirel_web_open"));
  if (!open) {
    *problem = "the web view's module " + path + " lacks quirel_web_open";
    return nullptr;
  }
  opened[path] = open;
  return open;
}

}  // namespace

WebView::WebView(const WebSettings& settings, const std::string& folder, const std::string& modulePath,
                 platform::Clock& clock, const web::Limits& limits)
    : snapshot_(clock) {
  if (settings.mode == WebMode::Off) return;
  web::ServeOptions o;
  o.network = settings.mode == WebMode::Network;
  o.port = settings.port;
  o.limits = limits;
  if (o.network) {
    const WebKey key = Web_Key(folder, settings.newKey);
    if (key.key.empty()) {
      problem_ = key.problem;
      return;
    }
    o.key = key.key;
    told_ = key.told;
  }
  const QuirelWebOpen open = Opener(modulePath, &problem_);
  if (!open) return;
  std::string why;
  server_.reset(open(&o, &snapshot_, &why));
  if (!server_) {
    problem_ = "the web view cannot listen on " + why;
    return;
  }
  snapshot_.SetServer(server_.get());
  std::string host = "127.0.0.1";
  if (o.network) {
    const auto addresses = server_->NetworkAddresses();
    // No network address yet (cable out): the name still tells the others.
    host = addresses.empty() ? "<this computer's address>" : addresses.front();
  }
  address_ = "http://" + host + ":" + std::to_string(server_->Port()) + "/";
  if (o.network) address_ += "?key=" + o.key;
}

WebView::~WebView() {
  // The server's thread reads the snapshot: it stops first.
  snapshot_.SetServer(nullptr);
  server_.reset();
}

int WebView::port() const { return server_ ? server_->Port() : 0; }

web::ServerStats WebView::stats() const { return server_ ? server_->Stats() : web::ServerStats{}; }

}  // namespace quirel
