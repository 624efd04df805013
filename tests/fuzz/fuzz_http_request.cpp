// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the web server's reading of a request head and its query,
// the bytes any client on the network sends first. Input: the bytes
// received so far. Whatever they are, the verdict stays within the limits:
// a complete head is no longer than the head limit and consumed no more
// than was given; a head found complete is found the same with more bytes
// after it (pipelining), and every part of it before was waited for (not
// refused, not complete).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "remote/server/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quirel::web;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Limits limits;
  Request r;
  std::size_t used = 0;
  const HeadStatus st = Parse_Head(bytes, limits, &r, &used);
  if (st == HeadStatus::Complete) {
    FUZZ_CHECK(used > 0 && used <= bytes.size());
    FUZZ_CHECK(used <= static_cast<std::size_t>(limits.maxHeadBytes));
    FUZZ_CHECK(!r.path.empty() && r.path.front() == '/');
    FUZZ_CHECK(r.minor == 0 || r.minor == 1);
    FUZZ_CHECK(r.lastEventId.size() <= 64);
    // The same head followed by the next request reads the same.
    const std::string more = std::string(bytes) + "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    Request again;
    std::size_t usedAgain = 0;
    FUZZ_CHECK(Parse_Head(more, limits, &again, &usedAgain) == HeadStatus::Complete);
    FUZZ_CHECK(usedAgain == used && again.path == r.path && again.query == r.query && again.method == r.method);
    (void)Route_Of(r.path);
    (void)Path_Suspicious(r.path);
    Query q;
    const bool ok = Parse_Query(r.query, &q);
    if (ok) FUZZ_CHECK(!q.hasFrom || q.from >= 0);
    if (q.hasKey) FUZZ_CHECK(!q.key.empty() && q.key.size() <= 128);
    FUZZ_CHECK(!Key_Matches(q.key, std::string_view()));
  } else if (st == HeadStatus::Incomplete) {
    // Still waiting: within the limits so far.
    FUZZ_CHECK(bytes.size() <= static_cast<std::size_t>(std::max(limits.maxHeadBytes, limits.maxRequestLine + 8)));
  }
  // A head is complete only with its last byte, and every part of it that
  // came before was waited for, never refused: TCP may cut it anywhere.
  if (st == HeadStatus::Complete) {
    const std::size_t step = used > 600 ? used / 97 + 1 : 1;
    for (std::size_t cut = 0; cut < used; cut += step) {
      Request part;
      std::size_t p = 0;
      FUZZ_CHECK(Parse_Head(bytes.substr(0, cut), limits, &part, &p) == HeadStatus::Incomplete);
    }
    Request part;
    std::size_t p = 0;
    FUZZ_CHECK(Parse_Head(bytes.substr(0, used - 1), limits, &part, &p) == HeadStatus::Incomplete);
  }
  return 0;
}
