// SPDX-License-Identifier: GPL-3.0-or-later
// The server's reading of a request head, bytes in and verdict out.
#include <gtest/gtest.h>

#include "remote/server/http_request.h"

namespace quirel::web {
namespace {

// Default Limits throughout. The complete head is followed by "NEXT", the start of whatever the
// client sent after it, so the test can check that the parser stops at the blank line.
TEST(HttpRequest, AHeadIsReadWhenCompleteAndWithinItsLimits) {
  Limits l;
  Request r;
  std::size_t used = 0;
  const std::string ok = "GET /api/points?from=12&key=ab HTTP/1.1\r\nHost: x\r\nLast-Event-ID: 5:6:7\r\n\r\nNEXT";
  ASSERT_EQ(Parse_Head(ok, l, &r, &used), HeadStatus::Complete);
  // used counts the head through its blank line and excludes the four bytes of "NEXT". The caller
  // keeps those bytes for the next request on the connection.
  EXPECT_EQ(used, ok.size() - 4);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/api/points");
  EXPECT_EQ(r.query, "from=12&key=ab");
  EXPECT_EQ(r.lastEventId, "5:6:7");
  // HTTP/1.1 with no Connection header keeps the connection open.
  EXPECT_TRUE(r.keepAlive);
  Query q;
  ASSERT_TRUE(Parse_Query(r.query, &q));
  EXPECT_EQ(q.from, 12);
  EXPECT_EQ(q.key, "ab");

  // With no blank line yet, the answer is Incomplete, not Malformed: the rest may still come.
  EXPECT_EQ(Parse_Head("GET / HTTP/1.1\r\nHost: x\r\n", l, &r, &used), HeadStatus::Incomplete);
  // 3000 bytes on a request line with no line end are already past the default line limit, so
  // there is no need to wait for the line to end.
  EXPECT_EQ(Parse_Head("GET /" + std::string(3000, 'a'), l, &r, &used), HeadStatus::LineTooLong);
  // The first line is short here. The 9000 bytes after it are counted against the limit on the
  // whole head instead.
  EXPECT_EQ(Parse_Head("GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'), l, &r, &used), HeadStatus::HeadTooLarge);
  // HTTP/1.0 without a keep-alive header closes after the answer.
  EXPECT_EQ(Parse_Head("GET / HTTP/1.0\r\n\r\n", l, &r, &used), HeadStatus::Complete);
  EXPECT_FALSE(r.keepAlive);
  // "Close" with a capital C still ends keep-alive.
  EXPECT_EQ(Parse_Head("GET / HTTP/1.1\r\nHost: x\r\nConnection: Close\r\n\r\n", l, &r, &used), HeadStatus::Complete);
  EXPECT_FALSE(r.keepAlive);
  // Each of these fails on one byte or field: a double space between method and target, a DEL byte
  // in the target, a "(" in the method, and a Content-Length that is not all digits.
  EXPECT_EQ(Parse_Head("GET  / HTTP/1.1\r\nHost: x\r\n\r\n", l, &r, &used), HeadStatus::Malformed);
  EXPECT_EQ(Parse_Head("GET /\x7f HTTP/1.1\r\nHost: x\r\n\r\n", l, &r, &used), HeadStatus::Malformed);
  EXPECT_EQ(Parse_Head("G(T / HTTP/1.1\r\nHost: x\r\n\r\n", l, &r, &used), HeadStatus::Malformed);
  EXPECT_EQ(Parse_Head("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1x\r\n\r\n", l, &r, &used), HeadStatus::Malformed);
  // A Content-Length of zero is allowed and counts as no body.
  EXPECT_EQ(Parse_Head("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", l, &r, &used), HeadStatus::Complete);
  EXPECT_FALSE(r.hasBody);
}

// What cannot become a request line is refused on its first bytes, before
// the line ends (a TLS hello has no line end to wait for).
TEST(HttpRequest, BytesThatCannotStartARequestAreRefusedAtOnce) {
  const Limits l;
  // Each row pairs the bytes a client might open with and the verdict they must get.
  const struct {
    std::string bytes;
    HeadStatus verdict;
  } table[] = {
      {std::string("\x16\x03\x01\x02\x00", 5), HeadStatus::Malformed},  // a TLS hello's start
      {"\x80GET", HeadStatus::Malformed},
      {" GET / HTTP/1.1", HeadStatus::Malformed},
      {"GET /\x01", HeadStatus::Malformed},
      {"GET /caf\xc3\xa9", HeadStatus::Malformed},
      {"GET /a\rb", HeadStatus::Malformed},
      {"GET /api/status?key=", HeadStatus::Incomplete},
      {"GET / HTTP/1.1\r", HeadStatus::Incomplete},
      {"\r\n\r\nGET", HeadStatus::Incomplete},
      {"", HeadStatus::Incomplete},
  };
  // Each row is parsed into a fresh Request. The bytes are printed when a verdict differs.
  for (const auto& c : table) {
    Request r;
    std::size_t used = 0;
    EXPECT_EQ(Parse_Head(c.bytes, l, &r, &used), c.verdict) << c.bytes;
  }
}

// Key_In_Line works on the request line alone, even one with no version yet. The key runs from
// "key=" to the next "&" or space. Only a parameter named exactly "key" counts, so "monkey=" gives
// nothing.
TEST(HttpRequest, TheKeyIsFoundInARequestLineAsFarAsItCame) {
  EXPECT_EQ(Key_In_Line("GET /api/status?key=0a1b HTTP/1.1"), "0a1b");
  EXPECT_EQ(Key_In_Line("GET /api/points?from=3&key=0a1b HTTP/1.1"), "0a1b");
  EXPECT_EQ(Key_In_Line("GET /api/points?key=0a1b&from=3 HTTP/1.1"), "0a1b");
  EXPECT_EQ(Key_In_Line("GET /?monkey=0a1b HTTP/1.1"), "");
  EXPECT_EQ(Key_In_Line("GET /?key=0a"), "0a");
  EXPECT_EQ(Key_In_Line("GET / HTTP/1.1"), "");
  EXPECT_EQ(Key_In_Line("GET"), "");
}

// Routes match the whole path exactly and by case. A trailing slash or a different case finds no
// route.
TEST(HttpRequest, RoutesAreAFixedList) {
  EXPECT_EQ(Route_Of("/"), Route::Page);
  EXPECT_EQ(Route_Of("/points.csv"), Route::Points);
  EXPECT_EQ(Route_Of("/api/points"), Route::Points);
  EXPECT_EQ(Route_Of("/metrics"), Route::Metrics);
  EXPECT_EQ(Route_Of("/favicon.ico"), Route::Icon);
  EXPECT_EQ(Route_Of("/data.cur"), Route::DataFile);
  EXPECT_EQ(Route_Of("/metrics/"), Route::None);
  EXPECT_EQ(Route_Of("/api/status"), Route::Status);
  EXPECT_EQ(Route_Of("/api/status/"), Route::None);
  EXPECT_EQ(Route_Of("/API/STATUS"), Route::None);
  // Path_Suspicious flags a ".." segment, its percent-encoded form, and any backslash.
  EXPECT_TRUE(Path_Suspicious("/a/../b"));
  EXPECT_TRUE(Path_Suspicious("/%2e%2e/"));
  EXPECT_TRUE(Path_Suspicious("/a\\b"));
  EXPECT_FALSE(Path_Suspicious("/api/status"));
}

// Key_Matches needs the same length and the same bytes. Two empty strings do not match, so an
// empty key lets nothing in.
TEST(HttpRequest, KeysCompareWhole) {
  EXPECT_TRUE(Key_Matches("0123abcd", "0123abcd"));
  EXPECT_FALSE(Key_Matches("0123abce", "0123abcd"));
  EXPECT_FALSE(Key_Matches("0123abc", "0123abcd"));
  EXPECT_FALSE(Key_Matches("0123abcd0", "0123abcd"));
  EXPECT_FALSE(Key_Matches("", ""));
  Query q;
  // A repeated key fails the whole query and leaves hasKey false.
  EXPECT_FALSE(Parse_Query("key=ab&key=ab", &q));
  EXPECT_FALSE(q.hasKey);
  // An unknown parameter fails the parse, but the key read before it stays in q.
  EXPECT_FALSE(Parse_Query("key=ab&x=1", &q));
  EXPECT_EQ(q.key, "ab");
}

}  // namespace
}  // namespace quirel::web
