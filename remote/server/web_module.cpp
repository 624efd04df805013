// SPDX-License-Identifier: GPL-3.0-or-later
// The module's entry (see web_content.h): the program loads quirel-web.so
// only when the web view is turned on.
#include <memory>
#include <string>

#include "remote/server/http_server.h"
#include "remote/web_content.h"

extern "C" __attribute__((visibility("default"))) quirel::web::Server* quirel_web_open(
    const quirel::web::ServeOptions* options, quirel::web::Content* content, std::string* problem) {
  auto server = std::make_unique<quirel::web::HttpServer>(*options, *content);
  if (!server->ok()) {
    *problem = server->problem();
    return nullptr;
  }
  return server.release();
}
