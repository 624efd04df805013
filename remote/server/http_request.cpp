// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/server/http_request.h"

#include <algorithm>
#include <charconv>

namespace quirel::web {

namespace {

// The token characters of HTTP: letters, digits and the listed symbols.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar); }

// ASCII-only lowering, independent of the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Strips only spaces and tabs, the whitespace HTTP allows around field values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A comma-separated header value holds the token (any case).
bool ListHas(std::string_view value, std::string_view token) {
  // Each comma-separated item is trimmed and compared. For example, "Keep-Alive, close" matches
  // "close" on its second item.
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (EqualsNoCase(Trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

bool ParseRequestLine(std::string_view line, Request* r) {
  const std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  // Exactly two spaces: "GET / HTTP/1.1" splits into three parts, and a third space anywhere
  // fails.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return false;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  // A method longer than 16 characters is refused.
  if (!IsToken(method) || method.size() > 16) return false;
  // Origin form only: an absolute URL or "*" is nothing this server answers.
  if (target.empty() || target.front() != '/') return false;
  // Controls, spaces and non-ASCII bytes in the target are refused; percent escapes pass through
  // undecoded.
  for (const char c : target)
    if (c <= 0x20 || c >= 0x7F) return false;
  if (version == "HTTP/1.1")
    r->minor = 1;
  else if (version == "HTTP/1.0")
    r->minor = 0;
  else
    return false;
  r->method = std::string(method);
  const std::size_t q = target.find('?');
  r->path = std::string(target.substr(0, q));
  // The path is everything before the first '?' and the query everything after it; with no '?' the
  // query is empty.
  r->query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  // r is already filled here, but on false the caller discards it.
  if (target.find('#') != std::string_view::npos) return false;
  // The version sets the default: 1.1 keeps the connection, 1.0 closes it, until a Connection
  // header changes that.
  r->keepAlive = r->minor == 1;
  return true;
}

}  // namespace

HeadStatus Parse_Head(std::string_view bytes, const Limits& limits, Request* request, std::size_t* consumed) {
  const auto maxLine = static_cast<std::size_t>(limits.maxRequestLine);
  const auto maxHead = static_cast<std::size_t>(limits.maxHeadBytes);
  // Blank lines before a request line are tolerated (RFC 9112, 2.2), a few.
  std::size_t at = 0;
  while (at < bytes.size() && at < 8 && (bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  const std::size_t lineEnd = bytes.find('\n', at);
  // What cannot start or be part of a request line is refused on its first
  // byte (a TLS hello, binary garbage), not after the head's time.
  if (at < bytes.size() && !IsTokenChar(bytes[at])) return HeadStatus::Malformed;
  // The scan stops at the line end or after maxLine+1 bytes, whichever is first, so a long line
  // without LF costs at most maxLine+1 checks per call.
  const std::size_t scanEnd = std::min(lineEnd == std::string_view::npos ? bytes.size() : lineEnd,
                                       at + static_cast<std::size_t>(maxLine) + 1);
  for (std::size_t i = at; i < scanEnd; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // A CR ends the line: right before its LF, or as the last byte so far
    // (the LF comes in the next segment).
    const bool lineCr = c == '\r' && (i + 1 == lineEnd || (lineEnd == std::string_view::npos && i + 1 == bytes.size()));
    // Any control other than that line-ending CR, and any byte of 0x7F or above, is Malformed.
    if ((c < 0x20 && !lineCr) || c >= 0x7F) return HeadStatus::Malformed;
  }
  if (lineEnd == std::string_view::npos) {
    // There is no LF yet: more than maxLine bytes already means too long; otherwise wait for more
    // bytes.
    if (bytes.size() - at > maxLine) return HeadStatus::LineTooLong;
    return HeadStatus::Incomplete;
  }
  std::string_view line = bytes.substr(at, lineEnd - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The limit counts the line without its CR: with maxLine 8000, a line of 8001 characters before
  // CRLF is LineTooLong.
  if (line.size() > maxLine) return HeadStatus::LineTooLong;
  // The end of the head: an empty line.
  std::size_t end = std::string_view::npos, pos = lineEnd + 1;
  int lines = 0;
  // This first pass only finds the empty line and counts header lines. Parsing starts once the
  // whole head is present.
  while (pos <= bytes.size()) {
    const std::size_t next = bytes.find('\n', pos);
    if (next == std::string_view::npos) break;
    std::string_view h = bytes.substr(pos, next - pos);
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    if (h.empty()) {
      end = next + 1;
      break;
    }
    // Counting during the search makes a flood of header lines fail before its empty line ever
    // arrives.
    if (++lines > limits.maxHeaderLines) return HeadStatus::HeadTooLarge;
    pos = next + 1;
  }
  // With no end yet, more than maxHead bytes buffered already exceeds the limit.
  if (end == std::string_view::npos) return bytes.size() > maxHead ? HeadStatus::HeadTooLarge : HeadStatus::Incomplete;
  // end counts from the start of bytes, so it includes any skipped blank lines.
  if (end > maxHead) return HeadStatus::HeadTooLarge;

  Request r;
  if (!ParseRequestLine(line, &r)) return HeadStatus::Malformed;
  bool haveHost = false, haveLength = false;
  pos = lineEnd + 1;
  while (pos < end) {
    const std::size_t next = bytes.find('\n', pos);
    // next is found for every line here, because the first pass saw an LF before end.
    std::string_view h = bytes.substr(pos, next - pos);
    pos = next + 1;
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    if (h.empty()) break;
    // Folded lines and stray carriage returns are refused, not repaired.
    if (h.front() == ' ' || h.front() == '\t') return HeadStatus::Malformed;
    const std::size_t colon = h.find(':');
    if (colon == std::string_view::npos || !IsToken(h.substr(0, colon))) return HeadStatus::Malformed;
    const std::string_view name = h.substr(0, colon);
    const std::string_view value = Trim(h.substr(colon + 1));
    for (const char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return HeadStatus::Malformed;
    if (EqualsNoCase(name, "host")) {
      // A second Host header is refused rather than one of them being chosen.
      if (haveHost) return HeadStatus::Malformed;
      haveHost = true;
      r.host = std::string(value);
    } else if (EqualsNoCase(name, "content-length")) {
      if (haveLength || value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return HeadStatus::Malformed;
      haveLength = true;
      // The length itself is not kept, only whether it is non-zero. "000" counts as no body.
      if (value.find_first_not_of('0') != std::string_view::npos) r.hasBody = true;
    } else if (EqualsNoCase(name, "transfer-encoding")) {
      // Any Transfer-Encoding, whatever its value, marks a body.
      r.hasBody = true;
    } else if (EqualsNoCase(name, "connection")) {
      if (ListHas(value, "close")) r.keepAlive = false;
      // keep-alive can turn persistence on only for HTTP/1.0; in 1.1 it is the default, and close
      // turns it off.
      if (r.minor == 0 && ListHas(value, "keep-alive")) r.keepAlive = true;
    } else if (EqualsNoCase(name, "authorization")) {
      // The scheme is matched in any case and needs at least one character after "Bearer "; the
      // token is trimmed.
      if (value.size() > 7 && EqualsNoCase(value.substr(0, 7), "bearer ")) r.bearer = std::string(Trim(value.substr(7)));
    } else if (EqualsNoCase(name, "last-event-id")) {
      // Only the first 64 bytes of Last-Event-ID are kept.
      r.lastEventId = std::string(value.substr(0, 64));
    }
  }
  // HTTP/1.1 requires Host (RFC 9112, 3.2).
  if (r.minor == 1 && !haveHost) return HeadStatus::Malformed;
  *request = std::move(r);
  *consumed = end;
  // request and consumed are written only on Complete; every other status leaves them untouched.
  return HeadStatus::Complete;
}

// Exact matches only. The query must already be cut off, and a trailing slash or a case difference
// gives None.
Route Route_Of(std::string_view path) {
  if (path == "/") return Route::Page;
  if (path == "/app.js") return Route::Script;
  if (path == "/app.css") return Route::Style;
  if (path == "/api/status") return Route::Status;
  if (path == "/api/points" || path == "/points.csv") return Route::Points;
  if (path == "/metrics") return Route::Metrics;
  if (path == "/data.cur") return Route::DataFile;
  if (path == "/favicon.ico" || path == "/favicon.svg") return Route::Icon;
  if (path == "/api/live") return Route::Live;
  return Route::None;
}

bool Parse_Query(std::string_view query, Query* out) {
  Query q;
  bool ok = true;
  int keys = 0;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty parts, from "&&" or a trailing "&", are skipped.
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    const std::string_view name = part.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    if (name == "key") {
      ++keys;
      // A key must be 1 to 128 hex digits. A bad key makes the result false but keeps an earlier
      // good one.
      bool hex = !value.empty() && value.size() <= 128;
      for (const char c : value)
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
      if (!hex) {
        ok = false;
        continue;
      }
      q.key = std::string(value);
      q.hasKey = true;
    } else if (name == "from" && eq != std::string_view::npos) {
      // from_chars stops at the first non-digit, so the checks below demand the whole value, at
      // most 12 characters, a non-negative number and only one from.
      const auto r = std::from_chars(value.data(), value.data() + value.size(), q.from);
      if (q.hasFrom || value.empty() || value.size() > 12 || r.ec != std::errc() ||
          r.ptr != value.data() + value.size() || q.from < 0)
        ok = false;
      q.hasFrom = true;
    } else {
      // Any other name, or "from" without '=', makes the query invalid; parsing continues, so out
      // is still filled.
      ok = false;
    }
  }
  // A key given twice is no key.
  if (keys > 1) {
    q.key.clear();
    q.hasKey = false;
    ok = false;
  }
  *out = q;
  return ok;
}

// Returns the first key value in a request line, unchecked. For example, "GET
// /api/status?a=1&key=ab12 HTTP/1.1" gives "ab12". It is empty when there is no key.
std::string_view Key_In_Line(std::string_view line) {
  const std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return {};
  std::string_view target = line.substr(sp + 1);
  target = target.substr(0, target.find(' '));
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (part.substr(0, 4) == "key=") return part.substr(4);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

bool Key_Matches(std::string_view presented, std::string_view key) {
  // Every byte of the right key is looked at whatever was presented; only
  // the length (public: the key's format) decides early.
  unsigned diff = presented.size() == key.size() ? 0u : 1u;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char p = i < presented.size() ? presented[i] : '\0';
    diff |= static_cast<unsigned>(static_cast<unsigned char>(p) ^ static_cast<unsigned char>(key[i]));
  }
  // An empty key never matches, not even an empty presentation.
  return diff == 0 && !key.empty();
}

// True for "..", any percent sign, a backslash or a doubled slash anywhere in the path; "/a/../b"
// and "/%2e" both count.
bool Path_Suspicious(std::string_view path) {
  return path.find("..") != std::string_view::npos || path.find('%') != std::string_view::npos ||
         path.find('\\') != std::string_view::npos || path.find("//") != std::string_view::npos;
}

}  // namespace quirel::web
