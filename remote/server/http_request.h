// SPDX-License-Identifier: GPL-3.0-or-later
// The web server's reading of a request: a strict HTTP/1.x request head,
// bounded in length, and what the server may answer to it. Pure: bytes in,
// a verdict out; no socket, no Qt.
//
// Only what the web view needs is accepted: a request line of a token
// method, an origin-form target of printable ASCII and HTTP/1.0 or 1.1;
// header lines of a token name and a value without control characters. No
// request may have a body. The query holds at most the two names the
// routes know ("key", "from"), each once, with plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "remote/web_content.h"

namespace quirel::web {

struct Request {
  std::string method;       // as sent: "GET", "HEAD", "POST" ...
  std::string path;         // the target before '?'
  std::string query;        // after '?', may be empty
  int minor = 1;            // HTTP/1.<minor>
  bool keepAlive = true;    // HTTP/1.1 without "Connection: close"
  bool hasBody = false;     // Content-Length other than 0, or Transfer-Encoding
  std::string host;         // the Host header
  std::string bearer;       // "Authorization: Bearer <key>"
  std::string lastEventId;  // "Last-Event-ID" (a live stream picked up again)
};

enum class HeadStatus {
  Incomplete,    // more bytes needed, none of the limits passed yet
  Complete,      // *request filled, *consumed the head's bytes
  LineTooLong,   // the request line passed Limits::maxRequestLine (414)
  HeadTooLarge,  // the head passed Limits::maxHeadBytes or maxHeaderLines (431)
  Malformed,     // not a request head this server reads (400)
};

// Looks for a complete head at the start of bytes (what was received so far).
HeadStatus Parse_Head(std::string_view bytes, const Limits& limits, Request* request, std::size_t* consumed);

// The routes, a fixed list; none reads a file the request names (the data
// file is the run's own).
enum class Route { Page, Script, Style, Status, Points, Live, Metrics, Icon, DataFile, None };
Route Route_Of(std::string_view path);

// The query's values; false when it holds anything else (an unknown or
// repeated name, an escape, a value that is not plain hex or digits). The
// key is taken even then (the key check comes first), unless it is given
// twice.
struct Query {
  std::string key;
  bool hasKey = false;
  std::int64_t from = 0;
  bool hasFrom = false;
};
bool Parse_Query(std::string_view query, Query* out);

// The key in a request line's query, as far as the line has come ("" when
// none is there yet). For a check on the first bytes.
std::string_view Key_In_Line(std::string_view line);

// Compares a presented key with the right one in time that depends on the
// right key's length only.
bool Key_Matches(std::string_view presented, std::string_view key);

// A path that tries to leave the routes ("..", an escape, a backslash, an
// empty segment): refused as malformed rather than looked up.
bool Path_Suspicious(std::string_view path);

}  // namespace quirel::web
