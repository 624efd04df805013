// SPDX-License-Identifier: GPL-3.0-or-later
// The web server against hostile clients on loopback: a table of requests,
// each refused with the status a user could name (or the connection cut),
// and the bounds on what a client can make it hold: connections, a slow
// head, an idle connection, a reader that takes a byte a second, a stream
// nobody reads. The times are short here (Limits); the program's are longer.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "remote/server/http_request.h"
#include "remote/server/http_server.h"
#include "tests/remote/http_client.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::Connect;
using testing::Exchange;
using testing::Header;
using testing::ReadFor;
using testing::Reply;
using testing::SendAll;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

class FakeContent : public web::Content {
 public:
  std::string StatusJson() override { return R"({"state":"idle"})"; }
  std::string Metrics() override { return "quirel_run_points 7\n"; }
  std::string PointsFileName() override { return "WEB-1.csv"; }
  std::string Heartbeat() override { return R"({"running":true})"; }
  std::string PointsCsv(std::int64_t from) override {
    const std::lock_guard<std::mutex> lock(m);
    return from == 0 ? points : std::string("file,point\r\n");
  }
  std::string LiveUpdate(web::LiveCursor& c) override {
    const std::lock_guard<std::mutex> lock(m);
    if (c.version == version) return {};
    c.version = version;
    c.run = 1;
    return message;
  }
  void Change(std::string msg) {
    const std::lock_guard<std::mutex> lock(m);
    message = std::move(msg);
    ++version;
  }
  std::mutex m;
  std::string points = "file,point\r\n";
  std::string message = R"({"run":1})";
  std::int64_t version = 1;
};

web::Limits ShortLimits() {
  web::Limits l;
  l.headMs = 600;
  l.idleMs = 600;
  l.sendMs = 800;
  l.heartbeatMs = 60000;
  // The tests ask from one address, many times a second.
  l.maxPerAddress = 1000;
  l.acceptsPerSecond = 100000;
  return l;
}

// Waits (real time) until pred holds or ms pass.
template <typename P>
bool Within(int ms, P pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class WebServer : public ::testing::Test {
 protected:
  void Serve(bool network, web::Limits limits = ShortLimits()) {
    web::ServeOptions o;
    o.network = network;
    o.key = network ? kKey : "";
    o.port = 0;
    o.limits = limits;
    server = std::make_unique<web::HttpServer>(o, content);
    ASSERT_TRUE(server->ok()) << server->problem();
    port = server->Port();
    host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  }
  std::string Get(const std::string& target, const std::string& extra = {}) {
    return "GET " + target + " HTTP/1.1\r\n" + host + extra + "Connection: close\r\n\r\n";
  }
  FakeContent content;
  std::unique_ptr<web::HttpServer> server;
  int port = 0;
  std::string host;
};

struct Case {
  const char* name;
  std::string request;  // "@H" stands for the Host line, "@K" for the key
  int status;           // 0: the connection is cut without an answer (or with it)
  bool anyCut = false;  // the answer may be lost to a reset (the server stopped reading)
};

std::string Fill(std::string r, const std::string& host) {
  for (auto at = r.find("@H"); at != std::string::npos; at = r.find("@H")) r.replace(at, 2, host);
  for (auto at = r.find("@K"); at != std::string::npos; at = r.find("@K")) r.replace(at, 2, kKey);
  return r;
}

TEST_F(WebServer, HostileRequestsOnTheLaboratoryNetworkAreRefused) {
  Serve(true);
  const std::string big(1 << 20, 'a');
  const std::string wrong = "fedcba9876543210fedcba9876543210";
  const std::vector<Case> table = {
      {"the page with the key", "GET /?key=@K HTTP/1.1\r\n@HConnection: close\r\n\r\n", 200},
      {"status with the key", "GET /api/status?key=@K HTTP/1.1\r\n@HConnection: close\r\n\r\n", 200},
      {"the key as a bearer token", "GET /api/status HTTP/1.1\r\n@HAuthorization: Bearer @K\r\nConnection: close\r\n\r\n", 200},
      {"no key", "GET /api/status HTTP/1.1\r\n@HConnection: close\r\n\r\n", 403},
      {"no key, the page", "GET / HTTP/1.1\r\n@HConnection: close\r\n\r\n", 403},
      {"no key, the script", "GET /app.js HTTP/1.1\r\n@HConnection: close\r\n\r\n", 403},
      {"a wrong key", "GET /api/status?key=" + wrong + " HTTP/1.1\r\n@HConnection: close\r\n\r\n", 403},
      {"the key one digit short", "GET /api/status?key=" + std::string(kKey).substr(1) + " HTTP/1.1\r\n@H\r\n", 403},
      {"the key and more", "GET /api/status?key=" + std::string(kKey) + "0 HTTP/1.1\r\n@H\r\n", 403},
      {"a wrong bearer token", "GET /api/status HTTP/1.1\r\n@HAuthorization: Bearer " + wrong + "\r\n\r\n", 403},
      {"no key on a route that does not exist", "GET /etc/passwd HTTP/1.1\r\n@H\r\n", 403},
      {"POST without the key", "POST /api/status HTTP/1.1\r\n@HContent-Length: 0\r\n\r\n", 403},
      {"POST", "POST /api/status?key=@K HTTP/1.1\r\n@HContent-Length: 2\r\n\r\n{}", 405},
      {"PUT", "PUT /api/status?key=@K HTTP/1.1\r\n@HContent-Length: 2\r\n\r\n{}", 405},
      {"DELETE", "DELETE /api/status?key=@K HTTP/1.1\r\n@H\r\n", 405},
      {"PATCH", "PATCH /?key=@K HTTP/1.1\r\n@H\r\n", 405},
      {"OPTIONS", "OPTIONS /?key=@K HTTP/1.1\r\n@H\r\n", 405},
      {"TRACE", "TRACE /?key=@K HTTP/1.1\r\n@H\r\n", 405},
      {"CONNECT", "CONNECT /?key=@K HTTP/1.1\r\n@H\r\n", 405},
      {"\"../\" traversal", "GET /../../etc/passwd?key=@K HTTP/1.1\r\n@H\r\n", 400},
      {"\"../\" inside a route", "GET /api/../app.js?key=@K HTTP/1.1\r\n@H\r\n", 400},
      {"encoded traversal %2e%2e", "GET /%2e%2e/%2e%2e/etc/passwd?key=@K HTTP/1.1\r\n@H\r\n", 400},
      {"encoded slash %2f", "GET /api%2fstatus?key=@K HTTP/1.1\r\n@H\r\n", 400},
      {"a backslash", "GET /..\\..\\etc\\passwd?key=@K HTTP/1.1\r\n@H\r\n", 400},
      {"an empty segment", "GET //etc/passwd?key=@K HTTP/1.1\r\n@H\r\n", 400},
      {"a file of the program folder", "GET /Quirel.webkey?key=@K HTTP/1.1\r\n@H\r\n", 404},
      {"an absolute URL", "GET http://127.0.0.1/?key=@K HTTP/1.1\r\n@H\r\n", 400},
      {"HTTP/2.0", "GET /?key=@K HTTP/2.0\r\n@H\r\n", 400},
      {"no Host in HTTP/1.1", "GET /?key=@K HTTP/1.1\r\n\r\n", 400},
      {"two Host lines", "GET /?key=@K HTTP/1.1\r\n@H@H\r\n", 400},
      {"a folded header", "GET /?key=@K HTTP/1.1\r\n@HX-A: 1\r\n 2\r\n\r\n", 400},
      {"a control character in a header", std::string("GET /?key=@K HTTP/1.1\r\n@HX-A: \x01\r\n\r\n"), 400},
      {"a body on GET", "GET /api/status?key=@K HTTP/1.1\r\n@HContent-Length: 5\r\n\r\nhello", 400},
      {"chunked GET", "GET /api/status?key=@K HTTP/1.1\r\n@HTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"an unknown query", "GET /api/status?key=@K&file=/etc/passwd HTTP/1.1\r\n@H\r\n", 400},
      {"the key twice", "GET /api/status?key=@K&key=@K HTTP/1.1\r\n@H\r\n", 403},
      {"an escape in the query", "GET /api/points?key=@K&from=%31 HTTP/1.1\r\n@H\r\n", 400},
      {"from not a number", "GET /api/points?key=@K&from=-1 HTTP/1.1\r\n@H\r\n", 400},
      {"a header of 1 MB", "GET /api/status?key=@K HTTP/1.1\r\n@HX-Big: " + big + "\r\n\r\n", 431, true},
      {"a request line of 100 KB", "GET /api/status?key=@K&" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\n@H\r\n", 414,
       true},
      {"a thousand header lines", "GET /?key=@K HTTP/1.1\r\n@H" + [] {
         std::string h;
         for (int i = 0; i < 1000; ++i) h += "X-" + std::to_string(i) + ": 1\r\n";
         return h;
       }() + "\r\n",
       431, true},
      {"binary garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
      {"a TLS hello (no line end ever)", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\x9a\x41", 13), 400},
      {"a control byte in the request line", std::string("GET /\x02", 6), 400},
      {"the metrics without the key", "GET /metrics HTTP/1.1\r\n@H\r\n", 403},
      {"the metrics with the key", "GET /metrics?key=@K HTTP/1.1\r\n@HConnection: close\r\n\r\n", 200},
      {"the metrics with the key as a bearer token",
       "GET /metrics HTTP/1.1\r\n@HAuthorization: Bearer @K\r\nConnection: close\r\n\r\n", 200},
      {"points.csv without the key", "GET /points.csv HTTP/1.1\r\n@H\r\n", 403},
      {"the icon without the key", "GET /favicon.ico HTTP/1.1\r\n@H\r\n", 403},
      {"the data file without the key", "GET /data.cur HTTP/1.1\r\n@H\r\n", 403},
      // The rest of the head never comes: the key in the line is enough to refuse.
      {"a wrong key in a request line, nothing after", "GET /?key=fedcba9876543210fedcba9876543210 HTTP/1.1\r\n", 403},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const auto t0 = std::chrono::steady_clock::now();
    const Reply r = Exchange(port, Fill(c.request, host), 3000);
    // Answered at once, not after the head's time (0.6 s here).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    std::printf("  %-40s -> %s\n", c.name,
                r.status ? (std::to_string(r.status) + (r.closed ? ", closed" : "")).c_str()
                         : (r.closed ? "connection cut" : "no answer"));
    EXPECT_TRUE(r.closed) << "the connection must end";
    if (c.anyCut && r.status == 0) continue;
    EXPECT_EQ(r.status, c.status) << r.head;
    if (r.status == 403) {
      // Nothing else: no hint of the routes or the methods.
      EXPECT_EQ(r.body, "Forbidden\n");
      EXPECT_EQ(Header(r.head, "Allow"), "");
    }
    if (r.status == 405) {
      EXPECT_EQ(Header(r.head, "Allow"), "GET, HEAD");
    }
    EXPECT_EQ(Header(r.head, "Cache-Control"), "no-store");
    EXPECT_EQ(Header(r.head, "X-Content-Type-Options"), "nosniff");
    EXPECT_NE(Header(r.head, "Content-Security-Policy").find("default-src 'none'; script-src 'self'"),
              std::string::npos);
  }
  const web::ServerStats st = server->Stats();
  EXPECT_GE(st.tooLarge, 2);
  EXPECT_TRUE(Within(2000, [&] { return server->Stats().open == 0; })) << server->Stats().open << " still open";
}

TEST_F(WebServer, ThisComputerOnlyAnswersWithoutAKeyButOnlyToItsOwnName) {
  Serve(false);
  EXPECT_EQ(Exchange(port, Get("/api/status")).status, 200);
  const Reply page = Exchange(port, Get("/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<script src=\"app.js\" defer>"), std::string::npos);
  EXPECT_EQ(page.body.find("<script>"), std::string::npos) << "no inline script";
  EXPECT_EQ(Exchange(port, "GET /api/status HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n").status,
            200);
  // Another site's page whose name was pointed at this computer.
  EXPECT_EQ(Exchange(port, "GET /api/status HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n").status,
            403);
  EXPECT_EQ(Exchange(port, "DELETE /api/status HTTP/1.1\r\n" + host + "\r\n").status, 405);
  EXPECT_EQ(Exchange(port, Get("/%2e%2e/%2e%2e/etc/passwd")).status, 400);
  EXPECT_EQ(Exchange(port, Get("/nothing")).status, 404);
}

TEST_F(WebServer, ThePointListIsSavedUnderTheRunsNameTheMetricsAndTheIconAreThere) {
  Serve(false);
  for (const char* target : {"/points.csv", "/api/points?from=0"}) {
    SCOPED_TRACE(target);
    const Reply r = Exchange(port, Get(target));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Header(r.head, "Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(Header(r.head, "Content-Disposition"), "attachment; filename=\"WEB-1.csv\"");
    EXPECT_EQ(r.body, "file,point\r\n");
  }
  const Reply m = Exchange(port, Get("/metrics"));
  EXPECT_EQ(m.status, 200);
  EXPECT_EQ(Header(m.head, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(m.body.rfind("quirel_run_points 7\n", 0), 0u) << m.body;
  EXPECT_NE(m.body.find("\nquirel_web_clients 0\n"), std::string::npos) << m.body;
  EXPECT_NE(m.body.find("\nquirel_web_connections 1\n"), std::string::npos) << m.body;
  // No data file to give (none here): 404, not an empty file.
  EXPECT_EQ(Exchange(port, Get("/data.cur")).status, 404);
  const Reply icon = Exchange(port, Get("/favicon.ico"));
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(Header(icon.head, "Content-Type"), "image/svg+xml");
  EXPECT_EQ(icon.body.rfind("<svg ", 0), 0u);
}

// An answer the kernel could hold whole (100 KB) to a client that takes
// none of it: cut at the send time all the same.
TEST_F(WebServer, AnAnswerNotTakenIsCutAtTheSendTimeEvenWhenTheKernelHoldsIt) {
  content.points = std::string(100 * 1024, 'x');
  Serve(false);
  const int fd = Connect(port);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(SendAll(fd, Get("/points.csv")));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(Within(3000, [&] { return server->Stats().timedOut >= 1; })) << "never cut";
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("  an answer not taken cut after %.2f s (send limit %.1f s)\n", secs, ShortLimits().sendMs / 1000.0);
  EXPECT_GE(secs, ShortLimits().sendMs / 1000.0 - 0.05);
  // What the client gets now ends in a reset, not the whole answer.
  const auto r = ReadFor(fd, 2000);
  EXPECT_TRUE(r.closed);
  EXPECT_LT(r.bytes.size(), content.points.size());
  ::close(fd);
}

// A client that has its answer but never closes its side holds no place:
// the server closes once everything it sent was taken.
TEST_F(WebServer, AnAnsweredClientThatNeverClosesIsLetGo) {
  Serve(false);
  std::vector<int> fds;
  for (int i = 0; i < 5; ++i) {
    fds.push_back(Connect(port));
    ASSERT_TRUE(SendAll(fds.back(), Get("/api/status")));
  }
  for (const int fd : fds) EXPECT_EQ(testing::Parse_Reply(ReadFor(fd, 1000, 200), true).status, 200);
  EXPECT_TRUE(Within(1500, [&] { return server->Stats().open == 0; })) << server->Stats().open << " still open";
  EXPECT_EQ(server->Stats().timedOut, 0);
  for (const int fd : fds) ::close(fd);
}

TEST_F(WebServer, TheLiveStreamBeatsWithTheRunsAge) {
  web::Limits l = ShortLimits();
  l.heartbeatMs = 200;
  Serve(false, l);
  const int fd = Connect(port);
  ASSERT_TRUE(SendAll(fd, "GET /api/live HTTP/1.1\r\n" + host + "\r\n"));
  const auto r = ReadFor(fd, 700);
  ::close(fd);
  std::size_t beats = 0;
  const std::string beat = "event: beat\ndata: {\"every\":200,\"run\":{\"running\":true}}\n\n";
  for (auto at = r.bytes.find(beat); at != std::string::npos; at = r.bytes.find(beat, at + 1)) ++beats;
  EXPECT_GE(beats, 2u) << r.bytes;
  EXPECT_LE(beats, 4u) << r.bytes;
}

// Times this process's threads of that name went to sleep and were woken
// (their voluntary switches, from the kernel's account).
long Wakeups(const std::string& name) {
  long n = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const std::string dir = "/proc/self/task/" + tid.toStdString();
    std::ifstream comm(dir + "/comm");
    std::string c;
    std::getline(comm, c);
    if (c != name) continue;
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n += std::stol(line.substr(24));
  }
  return n;
}

// At the instrument's pace each change is a message of its own; the
// changes keep the page's stream alive, so no heartbeat goes out between
// them, and only the live pages' feeder wakes for them: the server's own
// thread, with nothing else to watch, sleeps.
TEST_F(WebServer, ChangesComingFasterThanTheHeartbeatAreAllThatIsSentAndWakeOnlyTheFeeder) {
  web::Limits l = ShortLimits();
  // Due 0.9 s after a message: the first change comes 0.7 s after the
  // first message, the others 0.2 s apart.
  l.heartbeatMs = 1000;
  Serve(false, l);
  const int fd = Connect(port);
  ASSERT_TRUE(SendAll(fd, "GET /api/live HTTP/1.1\r\n" + host + "\r\n"));
  const auto first = ReadFor(fd, 500);
  ASSERT_NE(first.bytes.find("data: {\"run\":1}\n\n"), std::string::npos) << first.bytes;
  const long server0 = Wakeups("quirel-web"), feeder0 = Wakeups("quirel-web-live");
  constexpr int kChanges = 8;
  std::thread run([&] {
    for (int i = 1; i <= kChanges; ++i) {
      std::this_thread::sleep_for(200ms);
      content.Change(R"({"run":1,"n":)" + std::to_string(i) + "}");
      server->Changed();
    }
  });
  const auto r = ReadFor(fd, kChanges * 200 + 150);
  run.join();
  const long serverWoke = Wakeups("quirel-web") - server0, feeder = Wakeups("quirel-web-live") - feeder0;
  ::close(fd);
  std::size_t at = 0;
  for (int i = 1; i <= kChanges; ++i) {
    const std::string message = "data: {\"run\":1,\"n\":" + std::to_string(i) + "}\n\n";
    at = r.bytes.find(message, at);
    ASSERT_NE(at, std::string::npos) << message << " missing from " << r.bytes;
  }
  EXPECT_EQ(r.bytes.find("event: beat"), std::string::npos) << r.bytes;
  EXPECT_LE(serverWoke, 1) << "the server's thread woke " << serverWoke << " times for " << kChanges << " changes";
  EXPECT_GE(feeder, kChanges);
  EXPECT_LE(feeder, kChanges + 2) << "the feeder woke " << feeder << " times for " << kChanges << " changes";
}

// A reconnect flood from one address (clients that connect, send nothing
// and connect again as soon as they are closed) against viewers at other
// addresses, each asking for the status every 0.1 s on a new connection:
// the viewers keep their answers; the flood gets its address's share.
struct ViewerFigures {
  int asked = 0, answered = 0;
  double worstMs = 0;
};

ViewerFigures View(int port, const std::string& request, const char* from, std::chrono::milliseconds span) {
  ViewerFigures f;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    const auto t0 = std::chrono::steady_clock::now();
    const Reply r = Exchange(port, request, 2000, from);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++f.asked;
    if (r.status == 200) ++f.answered;
    f.worstMs = std::max(f.worstMs, ms);
    std::this_thread::sleep_for(100ms);
  }
  return f;
}

TEST_F(WebServer, ViewersKeepTheirAnswersUnderAReconnectFloodFromOneAddress) {
  web::Limits l;  // the program's own limits
  Serve(false, l);
  const std::string request = Get("/api/status");
  const ViewerFigures quiet = View(port, request, "127.0.0.2", 1500ms);
  std::atomic<bool> stop{false};
  std::atomic<long> floodConnects{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 32; ++i)
    flood.emplace_back([&] {
      while (!stop.load()) {
        const int fd = Connect(port, "127.0.0.3");
        if (fd < 0) continue;
        ++floodConnects;
        // Held until the server closes it (or the flood ends).
        pollfd p{fd, POLLIN, 0};
        while (!stop.load() && ::poll(&p, 1, 50) == 0) {
        }
        ::close(fd);
      }
    });
  std::this_thread::sleep_for(300ms);
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<ViewerFigures> viewers(4);
  std::vector<std::thread> watching;
  const char* from[] = {"127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"};
  for (std::size_t i = 0; i < viewers.size(); ++i)
    watching.emplace_back([&, i] { viewers[i] = View(port, request, from[i], 4000ms); });
  for (auto& t : watching) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  stop = true;
  for (auto& t : flood) t.join();
  const web::ServerStats st = server->Stats();
  int asked = 0, answered = 0;
  double worst = 0;
  for (const auto& v : viewers) {
    asked += v.asked;
    answered += v.answered;
    worst = std::max(worst, v.worstMs);
  }
  std::printf("  no flood: %d of %d answered (worst %.0f ms)\n", quiet.answered, quiet.asked, quiet.worstMs);
  std::printf("  flood of 32 clients from one address: %ld connections in %.1f s, %lld refused for the address, "
              "%lld at the cap;\n  4 viewers: %d of %d answered (%.1f %%, worst %.0f ms)\n",
              floodConnects.load(), secs, static_cast<long long>(st.refusedAddress),
              static_cast<long long>(st.refusedFull), answered, asked, 100.0 * answered / std::max(1, asked), worst);
  EXPECT_EQ(quiet.answered, quiet.asked);
  EXPECT_GE(answered, asked * 95 / 100);
  EXPECT_GT(st.refusedAddress, 0);
  EXPECT_EQ(st.refusedFull, 0) << "the flood took more than its address's share";
}

TEST_F(WebServer, HeadAnswersTheHeadersAlone) {
  Serve(true);
  const Reply get = Exchange(port, Get("/api/status?key=" + std::string(kKey)));
  const Reply head = Exchange(port, "HEAD /api/status?key=" + std::string(kKey) + " HTTP/1.1\r\n" + host +
                                        "Connection: close\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(Header(head.head, "Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(Header(head.head, "Content-Type"), "application/json; charset=utf-8");
}

TEST_F(WebServer, KeepAliveAndPipelinedRequestsAreAnsweredInOrder) {
  Serve(false);
  const int fd = Connect(port);
  ASSERT_GE(fd, 0);
  const std::string one = "GET /api/status HTTP/1.1\r\n" + host + "\r\n";
  ASSERT_TRUE(SendAll(fd, one + one + Get("/app.css")));
  const auto r = ReadFor(fd, 2000);
  ::close(fd);
  EXPECT_TRUE(r.closed);
  std::size_t answers = 0;
  for (auto at = r.bytes.find("HTTP/1.1 200 OK"); at != std::string::npos; at = r.bytes.find("HTTP/1.1 200 OK", at + 1))
    ++answers;
  EXPECT_EQ(answers, 3u);
}

// Connections held open by a client that sends nothing: at most the cap are
// open at once; a new one makes room by closing the longest idle, so a real
// request still gets through; all of them go after the idle time.
TEST_F(WebServer, AThousandConnectionsHeldStayWithinTheCap) {
  // A thousand client sockets in this process besides the server's.
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  int wanted = 1000;
  if (lim.rlim_cur < 1200) {
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 1200);
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 1200) wanted = static_cast<int>(lim.rlim_cur) - 150;
  }
  web::Limits l = ShortLimits();
  l.idleMs = 1500;
  Serve(false, l);
  std::vector<int> held;
  int maxOpen = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < wanted; ++i) {
    const int fd = Connect(port);
    if (fd >= 0) held.push_back(fd);
    if (i % 50 == 0) maxOpen = std::max(maxOpen, server->Stats().open);
  }
  // Let the server take them all in.
  Within(2000, [&] {
    return server->Stats().accepted + server->Stats().refusedFull + server->Stats().refusedAddress >= wanted;
  });
  maxOpen = std::max(maxOpen, server->Stats().open);
  // A real request while they are held.
  const Reply r = Exchange(port, Get("/api/status"));
  const web::ServerStats st = server->Stats();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("  %d connections held: at most %d open (cap %d), %lld evicted, %lld refused, %.2f s; a request: %d\n",
              static_cast<int>(held.size()), maxOpen, l.maxConnections, static_cast<long long>(st.evictedIdle),
              static_cast<long long>(st.refusedFull), secs, r.status);
  EXPECT_EQ(static_cast<int>(held.size()), wanted);
  EXPECT_LE(maxOpen, l.maxConnections);
  EXPECT_LE(st.open, l.maxConnections);
  EXPECT_GE(st.evictedIdle + st.refusedFull, wanted - l.maxConnections);
  EXPECT_EQ(r.status, 200) << "a request gets through";
  // Held and silent: closed after the idle time.
  EXPECT_TRUE(Within(l.idleMs + 1500, [&] { return server->Stats().open == 0; })) << server->Stats().open;
  for (const int fd : held) ::close(fd);
}

TEST_F(WebServer, AnIdleConnectionIsClosed) {
  Serve(false);
  const int fd = Connect(port);
  const auto r = ReadFor(fd, 10000);
  ::close(fd);
  EXPECT_TRUE(r.closed) << "held open";
  EXPECT_EQ(r.bytes, "");
}

TEST_F(WebServer, AHeadSentAByteAtATimeIsCutOffBeforeItIsComplete) {
  Serve(false);
  const int fd = Connect(port);
  const std::string req = Get("/api/status");
  std::string got;
  bool cut = false;
  std::size_t sent = 0;
  while (sent < req.size() && !cut) {
    cut = !SendAll(fd, req.substr(sent, 1));
    if (cut) break;
    ++sent;
    const auto r = ReadFor(fd, 100);
    got += r.bytes;
    cut = r.closed;
  }
  ::close(fd);
  // The head's time (0.6 s here) runs out long before its last byte.
  EXPECT_TRUE(cut);
  EXPECT_LT(sent, req.size()) << "the whole head went out: it was waited for";
  EXPECT_EQ(got, "") << "nothing answered";
}

// A reader that takes one byte a second of a large answer: the server gives
// up on it after its send time, and holds at most that answer meanwhile.
TEST_F(WebServer, AReaderTakingAByteASecondIsCutOff) {
  content.points = std::string(8 << 20, 'x');
  Serve(false);
  const int fd = Connect(port);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(SendAll(fd, Get("/api/points?from=0")));
  const auto t0 = std::chrono::steady_clock::now();
  bool cut = false;
  char byte = 0;
  for (int s = 0; s < 5 && !cut; ++s) {
    cut = ::recv(fd, &byte, 1, 0) <= 0;
    std::this_thread::sleep_for(1s);
    cut = cut || server->Stats().timedOut > 0;
  }
  const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::close(fd);
  std::printf("  slow reader cut off after %.1f s (send limit %.1f s)\n", secs, ShortLimits().sendMs / 1000.0);
  EXPECT_TRUE(cut);
  EXPECT_GE(server->Stats().timedOut, 1);
  EXPECT_TRUE(Within(1000, [&] { return server->Stats().open == 0; }));
}

// A live stream whose reader never reads: closed once it falls behind by
// the backlog limit or stalls longer than the send time.
TEST_F(WebServer, AStreamNobodyReadsIsClosed) {
  Serve(false);
  const int fd = Connect(port);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(SendAll(fd, "GET /api/live HTTP/1.1\r\n" + host + "\r\n"));
  ASSERT_TRUE(Within(1000, [&] { return server->Stats().streams == 1; }));
  const std::string big = "{\"pad\":\"" + std::string(60000, 'p') + "\"}";
  for (int i = 0; i < 40 && server->Stats().streams > 0; ++i) {
    content.Change(big);
    server->Changed();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(Within(2000, [&] { return server->Stats().streams == 0; }));
  EXPECT_GE(server->Stats().timedOut, 1);
  ::close(fd);
}

TEST_F(WebServer, AStreamCarriesEachChangeAndTalkingClosesIt) {
  Serve(true);
  const int fd = Connect(port);
  ASSERT_TRUE(SendAll(fd, "GET /api/live?key=" + std::string(kKey) + " HTTP/1.1\r\n" + host + "\r\n"));
  auto r = ReadFor(fd, 500);
  EXPECT_EQ(r.bytes.rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_NE(r.bytes.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(r.bytes.find("data: {\"run\":1}\n\n"), std::string::npos);
  content.Change(R"({"run":1,"n":2})");
  server->Changed();
  r = ReadFor(fd, 500);
  EXPECT_NE(r.bytes.find("id: 1:0:0\ndata: {\"run\":1,\"n\":2}\n\n"), std::string::npos) << r.bytes;
  // A stream's reader has nothing to send.
  ASSERT_TRUE(SendAll(fd, "GET / HTTP/1.1\r\n\r\n"));
  EXPECT_TRUE(ReadFor(fd, 1000).closed);
  ::close(fd);
  EXPECT_TRUE(Within(1000, [&] { return server->Stats().streams == 0; }));
}

TEST_F(WebServer, StreamsBeyondTheirCapWaitTheirTurn) {
  web::Limits l = ShortLimits();
  l.maxStreams = 3;
  Serve(false, l);
  std::vector<int> fds;
  for (int i = 0; i < 3; ++i) {
    fds.push_back(Connect(port));
    ASSERT_TRUE(SendAll(fds.back(), "GET /api/live HTTP/1.1\r\n" + host + "\r\n"));
  }
  ASSERT_TRUE(Within(1000, [&] { return server->Stats().streams == 3; }));
  const Reply r = Exchange(port, "GET /api/live HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(Header(r.head, "Retry-After"), "5");
  for (const int fd : fds) ::close(fd);
}

}  // namespace
}  // namespace quirel
