// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/server/http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>

#include "remote/server/http_request.h"
#include "remote/server/live_feeder.h"
#include "remote/server/web_page.h"

namespace quirel::web {

namespace {

// A live stream is topped up only while less than this waits unsent.
constexpr qint64 kStreamRefill = 64 * 1024;
// Point lists (CSV) being sent at once; more wait for their turn (503).
constexpr int kMaxBulk = 2;
// Bytes the kernel may hold unsent for one connection (it doubles it).
constexpr int kKernelSendBuffer = 64 * 1024;

const char* Reason(int code) {
  switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// In network mode a connection that has not shown the key yet must send its
// first bytes within this time.
constexpr int kFirstBytesMs = 5000;

// The client's IPv4 address of a connected socket (0 when not IPv4).
std::uint32_t PeerAddress(int fd) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohl(reinterpret_cast<const sockaddr_in*>(&a)->sin_addr.s_addr);
  if (a.ss_family == AF_INET6) {
    const auto* b = reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr.s6_addr;
    return (static_cast<std::uint32_t>(b[12]) << 24) | (static_cast<std::uint32_t>(b[13]) << 16) |
           (static_cast<std::uint32_t>(b[14]) << 8) | b[15];
  }
  return 0;
}

// Closes with a reset: nothing the kernel still holds for the client is
// sent, and no time-wait is left behind.
void ResetClose(int fd) {
  const linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

// Bytes the kernel holds that the client has not taken (acknowledged) yet.
int KernelUnsent(int fd) {
  int n = 0;
  return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

// A listening socket that looks at each connection before Qt makes a
// socket object of it: one a client address may not have now is closed
// there, at the cost of a system call or two.
class Listener : public QTcpServer {
 public:
  explicit Listener(QObject* parent) : QTcpServer(parent) {}
  std::function<bool(int fd)> admit;

 protected:
  void incomingConnection(qintptr fd) override {
    if (admit && !admit(static_cast<int>(fd))) {
      ResetClose(static_cast<int>(fd));
      return;
    }
    QTcpServer::incomingConnection(fd);
  }
};

}  // namespace

std::string Security_Headers() {
  return "Cache-Control: no-store\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
         "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
         "Referrer-Policy: no-referrer\r\n"
         "X-Frame-Options: DENY\r\n"
         "Cross-Origin-Resource-Policy: same-origin\r\n"
         "Cross-Origin-Opener-Policy: same-origin\r\n";
}

class ServerCore : public QObject {
 public:
  ServerCore(const ServeOptions& options, Content& content, std::atomic<bool>& pending, std::atomic<int>& streams)
      : o_(options), content_(content), pending_(pending), streamsOpen_(streams) {}

  // On the server's thread.
  int Listen(std::string* problem) {
    clock_.start();
    auto* listener = new Listener(this);
    listener->admit = [this](int fd) { return Admit(fd); };
    tcp_ = listener;
    // Qt's own queue of accepted connections stays small; the cap is ours.
    tcp_->setMaxPendingConnections(8);
    // A burst of connections waits in the kernel, not dropped: each is then
    // taken and, beyond the cap, closed at once.
    tcp_->setListenBacklogSize(512);
    const QHostAddress where = o_.network ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::LocalHost);
    if (!tcp_->listen(where, static_cast<quint16>(o_.port))) {
      *problem = (o_.network ? "port " : "127.0.0.1 port ") + std::to_string(o_.port) + ": " +
                 tcp_->errorString().toStdString();
      return 0;
    }
    connect(tcp_, &QTcpServer::newConnection, this, [this] { Accept(); });
    // The run's thread arms this timer at a change; its expiry is the one
    // wake-up of this thread for that change and those made meanwhile.
    pushTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (pushTimer_ < 0) {
      *problem = "no timer for the live pages";
      return 0;
    }
    // Its expiry wakes the live pages' feeder, not this thread.
    LiveFeeder::Hooks hooks;
    hooks.now = [this] { return Now(); };
    hooks.giveBack = [this](LiveFeeder::Returned r) {
      QMetaObject::invokeMethod(
          this, [this, r = std::move(r)]() mutable { TakeBack(std::move(r)); }, Qt::QueuedConnection);
    };
    hooks.sent = [this](int n) { Count([n](ServerStats& s) { s.streamMessages += n; }); };
    feeder_ = std::make_unique<LiveFeeder>(content_, o_.limits.heartbeatMs, std::move(hooks));
    if (!feeder_->Start(pushTimer_, &pending_, problem)) return 0;
    ticker_ = new QTimer(this);
    const int shortest = std::min({o_.limits.headMs, o_.limits.idleMs, o_.limits.sendMs, o_.limits.heartbeatMs});
    // It runs while there are connections to watch: nothing wakes this
    // thread when nobody is connected.
    ticker_->setInterval(std::clamp(shortest / 2, 10, 1000));
    connect(ticker_, &QTimer::timeout, this, [this] { Tick(); });
    port_ = tcp_->serverPort();
    return port_;
  }

  void Shutdown() {
    // The feeder writes to the live pages' sockets: it stops first.
    if (feeder_) feeder_->Stop();
    if (tcp_) tcp_->close();
    for (auto& c : conns_) {
      c->sock->disconnect(this);
      c->sock->abort();
      delete c->sock;
    }
    conns_.clear();
    delete ticker_;
    ticker_ = nullptr;
    delete tcp_;
    tcp_ = nullptr;
    if (pushTimer_ >= 0) ::close(pushTimer_);
    pushTimer_ = -1;
    // Sockets closed just before go now, not with the thread's end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    UpdateOpen();
  }

  // The content changed (any thread): the streams are brought up to date a
  // moment later, so that a point and what comes with it (its status line,
  // a new phase) go out as one message; and not sooner than the gap after
  // their last round, so that news coming faster than that (a fast run, a
  // burst of events) costs a round and a send a page for all of it, not
  // for each. At the instrument's pace (a point every second or more) each
  // point goes out the delay after it came.
  void Arm() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t delay = std::max<std::int64_t>(1, o_.limits.pushDelayMs) * 1000000;
    const std::int64_t due = std::max(std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec + delay,
                                      feeder_->LastRoundNs() + std::int64_t{o_.limits.pushGapMs} * 1000000);
    itimerspec t{};
    t.it_value.tv_sec = static_cast<time_t>(due / 1000000000);
    t.it_value.tv_nsec = static_cast<long>(due % 1000000000);
    ::timerfd_settime(pushTimer_, TFD_TIMER_ABSTIME, &t, nullptr);
  }

  ServerStats Stats() {
    const std::lock_guard<std::mutex> lock(statsMutex_);
    return stats_;
  }

 private:
  enum class Phase { Reading, Writing, Streaming, Closing };
  struct Conn {
    QTcpSocket* sock = nullptr;
    std::string in;          // the request head received so far
    Phase phase = Phase::Reading;
    qint64 headStart = -1;   // first byte of the head in progress
    qint64 idleSince = 0;    // since when nothing is in progress
    qint64 pendingSince = -1;  // since when bytes wait unsent (Qt's buffer)
    qint64 closingSince = 0;
    qint64 lastMessage = 0;  // streams: the last message or heartbeat
    bool closeAfter = false;
    bool bulk = false;       // a point list being sent
    bool keyShown = false;   // network mode: a request with the key came
    std::uint32_t address = 0;  // the client's
    qint64 answerStart = -1;    // an answer being taken since (its last byte acknowledged ends it)
    LiveCursor cursor;
    std::uint64_t id = 0;  // never reused, unlike a socket's address
    bool fed = false;      // a live page the feeder holds: this thread does not write to it
  };

  // A client address's share: connections open, and a bucket of accepts
  // refilled at the rate allowed.
  struct Share {
    int open = 0;
    double tokens = 0;
    qint64 filled = 0;
  };

  // Whether a new connection from fd's address may come in now.
  bool Admit(int fd) {
    const std::uint32_t a = PeerAddress(fd);
    const qint64 now = Now();
    const double rate = std::max(1, o_.limits.acceptsPerSecond);
    auto it = shares_.find(a);
    if (it == shares_.end()) {
      // Addresses that came and went are forgotten once their bucket is full.
      if (shares_.size() >= 4096) {
        for (auto i = shares_.begin(); i != shares_.end();)
          i = i->second.open == 0 ? shares_.erase(i) : std::next(i);
      }
      it = shares_.emplace(a, Share{0, 2 * rate, now}).first;
    }
    Share& sh = it->second;
    sh.tokens = std::min(2 * rate, sh.tokens + static_cast<double>(now - sh.filled) * rate / 1000.0);
    sh.filled = now;
    if (sh.open >= o_.limits.maxPerAddress || sh.tokens < 1) {
      Count([](ServerStats& st) { ++st.refusedAddress; });
      return false;
    }
    sh.tokens -= 1;
    ++sh.open;
    return true;
  }

  void Release(std::uint32_t address) {
    const auto it = shares_.find(address);
    if (it != shares_.end() && it->second.open > 0) --it->second.open;
  }

  qint64 Now() const { return clock_.elapsed(); }

  template <typename F>
  void Count(F f) {
    const std::lock_guard<std::mutex> lock(statsMutex_);
    f(stats_);
  }

  void UpdateOpen() {
    int streams = 0;
    for (auto& c : conns_) streams += c->phase == Phase::Streaming ? 1 : 0;
    const int open = static_cast<int>(conns_.size());
    streamsOpen_.store(streams);
    Count([&](ServerStats& s) {
      s.open = open;
      s.streams = streams;
    });
  }

  Conn* Find(QTcpSocket* sock) {
    for (auto& c : conns_)
      if (c->sock == sock) return c.get();
    return nullptr;
  }

  Conn* FindId(std::uint64_t id) {
    for (auto& c : conns_)
      if (c->id == id) return c.get();
    return nullptr;
  }

  // Before a socket is closed: the feeder lets go of it.
  void Unfeed(QTcpSocket* sock) {
    if (Conn* c = Find(sock); c && c->fed) {
      feeder_->Remove(c->id);
      c->fed = false;
    }
  }

  // A live page up to date with nothing waiting in Qt's buffer goes to the
  // feeder.
  void HandOver(Conn& c) {
    if (c.fed || c.phase != Phase::Streaming || c.sock->bytesToWrite() > 0) return;
    c.fed = feeder_->Add(c.id, static_cast<int>(c.sock->socketDescriptor()), c.cursor, c.lastMessage);
  }

  // A page the feeder handed back, with the rest of its message.
  void TakeBack(LiveFeeder::Returned r) {
    Count([](ServerStats& st) { ++st.streamsBehind; });
    Conn* c = FindId(r.id);
    if (!c || c->phase != Phase::Streaming) return;
    c->fed = false;
    if (!ticker_->isActive()) ticker_->start();
    c->cursor = r.cursor;
    c->lastMessage = r.lastMessageMs;
    if (!r.unsent.empty()) Write(*c, r.unsent);
    Feed(*c);
  }

  void Accept() {
    while (QTcpSocket* sock = tcp_->nextPendingConnection()) {
      const std::uint32_t address = PeerAddress(static_cast<int>(sock->socketDescriptor()));
      if (static_cast<int>(conns_.size()) >= o_.limits.maxConnections && !EvictIdle()) {
        // Full of requests in progress and streams: this one is turned away
        // at once, without reading it.
        Count([](ServerStats& s) { ++s.refusedFull; });
        Release(address);
        sock->abort();
        sock->deleteLater();
        continue;
      }
      Count([](ServerStats& s) { ++s.accepted; });
      auto c = std::make_unique<Conn>();
      c->sock = sock;
      c->id = ++lastId_;
      c->address = address;
      c->idleSince = Now();
      // Qt reads no more than one head ahead; the rest waits in the kernel.
      sock->setReadBufferSize(o_.limits.maxHeadBytes);
      sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      // The kernel holds little for a reader that does not read: the rest
      // waits in Qt's buffer, where the send time and the stream's backlog
      // limit see it.
      sock->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kKernelSendBuffer);
      connect(sock, &QTcpSocket::readyRead, this, [this, sock] {
        if (Conn* cn = Find(sock)) Read(*cn);
      });
      connect(sock, &QTcpSocket::bytesWritten, this, [this, sock] {
        if (Conn* cn = Find(sock)) Written(*cn);
      });
      connect(sock, &QTcpSocket::disconnected, this, [this, sock] { Drop(sock); });
      connect(sock, &QTcpSocket::errorOccurred, this, [this, sock](QAbstractSocket::SocketError) {
        if (sock->state() != QAbstractSocket::ConnectedState) Drop(sock);
      });
      conns_.push_back(std::move(c));
      if (!ticker_->isActive()) ticker_->start();
      UpdateOpen();
      if (sock->bytesAvailable() > 0) Read(*conns_.back());
    }
  }

  // Makes room for a new connection: the one waiting longest for a request
  // goes (a keep-alive connection at rest or a head arriving slowly).
  bool EvictIdle() {
    // An answered connection waiting for its client to close goes first.
    for (auto& c : conns_)
      if (c->phase == Phase::Closing) {
        Count([](ServerStats& s) { ++s.evictedIdle; });
        Close(c->sock);
        return true;
      }
    Conn* oldest = nullptr;
    for (auto& c : conns_) {
      if (c->phase != Phase::Reading) continue;
      const qint64 since = c->headStart >= 0 ? c->headStart : c->idleSince;
      const qint64 best = oldest ? (oldest->headStart >= 0 ? oldest->headStart : oldest->idleSince) : 0;
      if (!oldest || since < best) oldest = c.get();
    }
    if (!oldest) return false;
    Count([](ServerStats& s) { ++s.evictedIdle; });
    Kill(oldest->sock);
    return true;
  }

  // Closes at once, whatever is unsent.
  void Kill(QTcpSocket* sock) {
    Unfeed(sock);
    sock->disconnect(this);
    const linger l{1, 0};
    ::setsockopt(static_cast<int>(sock->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    sock->abort();
    sock->deleteLater();
    Remove(sock);
  }

  // Closes in order: what was sent is still delivered.
  void Close(QTcpSocket* sock) {
    Unfeed(sock);
    sock->disconnect(this);
    sock->close();
    sock->deleteLater();
    Remove(sock);
  }

  void Drop(QTcpSocket* sock) {
    if (!Find(sock)) return;
    Unfeed(sock);
    sock->disconnect(this);
    sock->deleteLater();
    Remove(sock);
  }

  void Remove(QTcpSocket* sock) {
    if (Conn* c = Find(sock)) Release(c->address);
    conns_.erase(std::remove_if(conns_.begin(), conns_.end(), [sock](const auto& c) { return c->sock == sock; }),
                 conns_.end());
    UpdateOpen();
  }

  void Read(Conn& c) {
    if (c.phase == Phase::Closing) {
      // Nothing more is answered: what comes is read and dropped, so that
      // the client's close is seen.
      c.sock->readAll();
      return;
    }
    if (c.phase == Phase::Streaming) {
      // A stream's reader has nothing to say: talking is not how it is used.
      if (c.sock->bytesAvailable() > 0) Kill(c.sock);
      return;
    }
    // A response in progress: the next request waits in the buffers.
    if (c.phase != Phase::Reading) return;
    const qint64 room = o_.limits.maxHeadBytes + 1 - static_cast<qint64>(c.in.size());
    if (room > 0) {
      const QByteArray got = c.sock->read(room);
      if (!got.isEmpty() && c.in.empty()) c.headStart = Now();
      c.in.append(got.constData(), static_cast<std::size_t>(got.size()));
    }
    if (c.in.empty()) return;
    if (o_.network && !c.keyShown) {
      // A wrong key in the request line is refused there, before the rest
      // of the head is waited for.
      const std::size_t lineEnd = c.in.find('\n');
      const std::string_view line = std::string_view(c.in).substr(0, lineEnd);
      const std::string_view key = Key_In_Line(line);
      if (lineEnd != std::string::npos && !key.empty() && !Key_Matches(key, o_.key)) return Refuse(c, 403);
    }
    Request r;
    std::size_t used = 0;
    switch (Parse_Head(c.in, o_.limits, &r, &used)) {
      case HeadStatus::Incomplete: return;
      case HeadStatus::LineTooLong:
        Count([](ServerStats& s) { ++s.tooLarge; });
        return Refuse(c, 414);
      case HeadStatus::HeadTooLarge:
        Count([](ServerStats& s) { ++s.tooLarge; });
        return Refuse(c, 431);
      case HeadStatus::Malformed: return Refuse(c, 400);
      case HeadStatus::Complete: break;
    }
    c.in.erase(0, used);
    c.headStart = c.in.empty() ? -1 : Now();
    Count([](ServerStats& s) { ++s.requests; });
    Answer(c, r);
  }

  // An answer after which the connection closes (nothing more is read).
  void Refuse(Conn& c, int code, const std::string& extra = {}) {
    Respond(c, code, "text/plain; charset=utf-8", std::string(Reason(code)) + "\n", extra, true, false, false);
  }

  bool HostIsLocal(const std::string& host) const {
    std::string h;
    for (const char ch : host) h += Lower(ch);
    const std::string port = ":" + std::to_string(port_);
    return h == "127.0.0.1" + port || h == "localhost" + port;
  }

  void Answer(Conn& c, const Request& r) {
    Query q;
    const bool queryOk = Parse_Query(r.query, &q);
    if (o_.network) {
      // Without the key nothing else is told: not the methods, not the routes.
      const std::string& presented = q.hasKey ? q.key : r.bearer;
      if (!Key_Matches(presented, o_.key)) return Refuse(c, 403);
      c.keyShown = true;
    } else if (!HostIsLocal(r.host)) {
      // A page of another site that made its name point at this computer
      // (DNS rebinding) is not this view's page.
      return Refuse(c, 403);
    }
    if (r.method != "GET" && r.method != "HEAD") return Refuse(c, 405, "Allow: GET, HEAD\r\n");
    const bool head = r.method == "HEAD";
    if (r.hasBody || !queryOk || Path_Suspicious(r.path)) return Refuse(c, 400);
    const Route route = Route_Of(r.path);
    const bool close = !r.keepAlive;
    const std::string keyQuery = o_.network ? "?key=" + o_.key : std::string();
    switch (route) {
      case Route::Page:
        return Respond(c, 200, "text/html; charset=utf-8", Page_Html(keyQuery), {}, close, head, false);
      case Route::Script:
        return Respond(c, 200, "text/javascript; charset=utf-8", Page_Script(), {}, close, head, false);
      case Route::Style:
        return Respond(c, 200, "text/css; charset=utf-8", Page_Style(), {}, close, head, false);
      case Route::Status:
        return Respond(c, 200, "application/json; charset=utf-8", content_.StatusJson(), {}, close, head, false);
      case Route::Points: {
        int bulk = 0;
        for (auto& other : conns_) bulk += other->bulk ? 1 : 0;
        if (bulk >= kMaxBulk) return Refuse(c, 503, "Retry-After: 1\r\n");
        // Saved under the run's own name: whose points they are, also
        // between runs.
        const std::string saveAs = "Content-Disposition: attachment; filename=\"" + content_.PointsFileName() + "\"\r\n";
        return Respond(c, 200, "text/csv; charset=utf-8", content_.PointsCsv(q.from), saveAs, close, head, true);
      }
      case Route::Metrics:
        return Respond(c, 200, "text/plain; version=0.0.4; charset=utf-8", content_.Metrics() + ServerMetrics(), {},
                       close, head, false);
      case Route::DataFile: {
        int bulk = 0;
        for (auto& other : conns_) bulk += other->bulk ? 1 : 0;
        if (bulk >= kMaxBulk) return Refuse(c, 503, "Retry-After: 1\r\n");
        std::string bytes, name;
        if (!content_.DataFile(&bytes, &name)) return Refuse(c, 404);
        return Respond(c, 200, "application/octet-stream", bytes,
                       "Content-Disposition: attachment; filename=\"" + name + "\"\r\n", close, head, true);
      }
      case Route::Icon:
        return Respond(c, 200, "image/svg+xml", Page_Icon(), {}, close, head, false);
      case Route::Live: return StartStream(c, r, head);
      case Route::None: return Refuse(c, 404);
    }
  }

  void Respond(Conn& c, int code, const char* type, const std::string& body, const std::string& extra, bool close,
               bool head, bool bulk) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + Reason(code) + "\r\n";
    out += "Content-Type: ";
    out += type;
    out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    out += Security_Headers();
    out += extra;
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (!head) out += body;
    c.phase = Phase::Writing;
    c.closeAfter = close;
    c.bulk = bulk;
    c.answerStart = Now();
    Write(c, out);
    if (c.sock->bytesToWrite() == 0) WrittenLater(c);
  }

  void StartStream(Conn& c, const Request& r, bool head) {
    int streams = 0;
    for (auto& other : conns_) streams += other->phase == Phase::Streaming ? 1 : 0;
    if (streams >= o_.limits.maxStreams) return Refuse(c, 503, "Retry-After: 5\r\n");
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n" + Security_Headers();
    if (head) {
      out += "Content-Length: 0\r\nConnection: close\r\n\r\n";
      c.phase = Phase::Writing;
      c.closeAfter = true;
      Write(c, out);
      if (c.sock->bytesToWrite() == 0) WrittenLater(c);
      return;
    }
    out += "Connection: keep-alive\r\n\r\n";
    // The browser's EventSource asks again after a lost connection with the
    // last message's id ("run:points:events"): the stream goes on from there.
    LiveCursor cursor;
    long long run = 0, points = 0, events = 0;
    if (std::sscanf(r.lastEventId.c_str(), "%lld:%lld:%lld", &run, &points, &events) == 3 && points >= 0 && events >= 0) {
      cursor.run = run;
      cursor.points = points;
      cursor.events = events;
    }
    c.cursor = cursor;
    c.phase = Phase::Streaming;
    c.answerStart = -1;
    c.in.clear();
    c.headStart = -1;
    // The reconnection delay the browser keeps.
    out += "retry: 2000\n\n";
    Write(c, out);
    UpdateOpen();
    Feed(c);
  }

  // Tops up a stream: what changed since its cursor, while its reader
  // keeps up; once it is up to date, the feeder has it.
  void Feed(Conn& c) {
    if (c.fed) return;
    while (c.phase == Phase::Streaming && c.sock->bytesToWrite() < kStreamRefill) {
      const std::string msg = content_.LiveUpdate(c.cursor);
      if (msg.empty()) break;
      Write(c, Live_Frame(c.cursor, msg));
      c.lastMessage = Now();
      Count([](ServerStats& s) { ++s.streamMessages; });
    }
    if (c.phase == Phase::Streaming && c.sock->bytesToWrite() > o_.limits.streamBacklogBytes) {
      Count([](ServerStats& s) { ++s.timedOut; });
      Kill(c.sock);
      return;
    }
    HandOver(c);
  }

  void Write(Conn& c, const std::string& bytes) {
    std::size_t sent = 0;
    if (c.sock->bytesToWrite() == 0) {
      // Nothing waits in Qt's buffer: straight to the kernel, one system
      // call and no round of the event loop (ten pages, each point).
      const ssize_t n = ::send(static_cast<int>(c.sock->socketDescriptor()), bytes.data(), bytes.size(),
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent = static_cast<std::size_t>(n);
    }
    if (sent == bytes.size()) return;
    // The rest waits in Qt's buffer, which reports a lost connection.
    const bool wasEmpty = c.sock->bytesToWrite() == 0;
    c.sock->write(bytes.data() + sent, static_cast<qint64>(bytes.size() - sent));
    if (wasEmpty && c.sock->bytesToWrite() > 0) c.pendingSince = Now();
  }

  // Everything went to the kernel: what follows an answer runs from the
  // event loop, as when Qt reports the bytes written.
  void WrittenLater(Conn& c) {
    QMetaObject::invokeMethod(
        this,
        [this, sock = c.sock] {
          if (Conn* cn = Find(sock)) Written(*cn);
        },
        Qt::QueuedConnection);
  }

  void Written(Conn& c) {
    if (c.sock->bytesToWrite() > 0) return;
    c.pendingSince = -1;
    if (c.phase == Phase::Streaming) {
      Feed(c);
      return;
    }
    if (c.phase != Phase::Writing) return;
    c.bulk = false;
    if (c.closeAfter) {
      c.phase = Phase::Closing;
      c.closingSince = Now();
      // The client gets the end after the answer's last byte and closes;
      // the socket stays ours until then, so that a client that does not
      // take the answer is cut at the answer's time, not left to the kernel.
      ::shutdown(static_cast<int>(c.sock->socketDescriptor()), SHUT_WR);
      if (c.sock->bytesAvailable() > 0) c.sock->readAll();
      return;
    }
    c.phase = Phase::Reading;
    c.idleSince = Now();
    // A request that came while the answer went out.
    if (!c.in.empty() || c.sock->bytesAvailable() > 0) {
      if (c.headStart < 0) c.headStart = Now();
      Read(c);
    }
  }

  void Tick() {
    const qint64 now = Now();
    const Limits& l = o_.limits;
    std::string beat;
    std::vector<QTcpSocket*> late, done, unfed;
    for (auto& c : conns_) {
      bool drop = false;
      switch (c->phase) {
        case Phase::Reading: {
          // On the network, a connection that has not shown the key yet has
          // a short time for its first bytes.
          const int idle = o_.network && !c->keyShown ? std::min(l.idleMs, kFirstBytesMs) : l.idleMs;
          drop = c->headStart >= 0 ? now - c->headStart > l.headMs : now - c->idleSince > idle;
          break;
        }
        case Phase::Writing:
        case Phase::Streaming:
          drop = c->pendingSince >= 0 && now - c->pendingSince > l.sendMs;
          break;
        case Phase::Closing:
          drop = now - c->closingSince > l.sendMs;
          // Everything taken: the client has had its answer.
          if (!drop && KernelUnsent(static_cast<int>(c->sock->socketDescriptor())) == 0) done.push_back(c->sock);
          break;
      }
      // An answer must be taken whole within the send time, the part the
      // kernel holds included.
      if (!drop && c->answerStart >= 0 && c->phase != Phase::Streaming) {
        if (c->sock->bytesToWrite() == 0 && KernelUnsent(static_cast<int>(c->sock->socketDescriptor())) == 0)
          c->answerStart = -1;
        else
          drop = now - c->answerStart > l.sendMs;
      }
      if (drop) {
        late.push_back(c->sock);
      } else if (c->phase == Phase::Streaming && !c->fed && now - c->lastMessage + ticker_->interval() / 2 >= l.heartbeatMs) {
        // The page's proof that the program still answers, with how old
        // the run's news is.
        if (beat.empty())
          beat = "event: beat\ndata: {\"every\":" + std::to_string(l.heartbeatMs) + ",\"run\":" + content_.Heartbeat() +
                 "}\n\n";
        Write(*c, beat);
        c->lastMessage = now;
      }
      // A page the feeder could not take (no descriptor left) is fed from
      // here, a tick at a time.
      if (!drop && c->phase == Phase::Streaming && !c->fed && c->sock->bytesToWrite() == 0) unfed.push_back(c->sock);
    }
    for (QTcpSocket* sock : unfed)
      if (Conn* c = Find(sock)) Feed(*c);
    for (QTcpSocket* sock : late) {
      Count([](ServerStats& s) { ++s.timedOut; });
      Kill(sock);
    }
    for (QTcpSocket* sock : done)
      if (Find(sock)) Close(sock);
    // Live pages the feeder holds have nothing to watch here: with only
    // those, this thread sleeps until a connection comes or a page comes
    // back.
    if (std::all_of(conns_.begin(), conns_.end(), [](const auto& c) { return c->fed; })) ticker_->stop();
  }

  // The server's own lines of /metrics.
  std::string ServerMetrics() {
    const ServerStats st = Stats();
    return "# HELP quirel_web_clients Live pages watching now.\n# TYPE quirel_web_clients gauge\nquirel_web_clients " +
           std::to_string(st.streams) +
           "\n# HELP quirel_web_connections Connections open now.\n# TYPE quirel_web_connections gauge\n"
           "quirel_web_connections " +
           std::to_string(st.open) +
           "\n# HELP quirel_web_refused_total Connections turned away, by reason.\n"
           "# TYPE quirel_web_refused_total counter\n"
           "quirel_web_refused_total{reason=\"full\"} " +
           std::to_string(st.refusedFull) + "\nquirel_web_refused_total{reason=\"address\"} " +
           std::to_string(st.refusedAddress) + "\n";
  }

  ServeOptions o_;
  Content& content_;
  std::atomic<bool>& pending_;
  std::atomic<int>& streamsOpen_;
  QTcpServer* tcp_ = nullptr;
  QTimer* ticker_ = nullptr;
  int pushTimer_ = -1;
  std::unique_ptr<LiveFeeder> feeder_;
  std::uint64_t lastId_ = 0;
  QElapsedTimer clock_;
  int port_ = 0;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::map<std::uint32_t, Share> shares_;
  std::mutex statsMutex_;
  ServerStats stats_;
};

HttpServer::HttpServer(const ServeOptions& options, Content& content) {
  thread_.setObjectName(QStringLiteral("quirel-web"));
  core_ = new ServerCore(options, content, pending_, streams_);
  core_->moveToThread(&thread_);
  thread_.start();
  int port = 0;
  std::string problem;
  QMetaObject::invokeMethod(
      core_, [&] { port = core_->Listen(&problem); }, Qt::BlockingQueuedConnection);
  port_ = port;
  problem_ = problem;
}

HttpServer::~HttpServer() {
  QMetaObject::invokeMethod(core_, [this] { core_->Shutdown(); }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
  delete core_;
}

void HttpServer::Changed() {
  // Nobody watching live: nothing to wake for (a new page gets what is
  // there when it comes).
  if (streams_.load() == 0) return;
  // One wake-up however many changes come before the server's thread runs.
  if (pending_.exchange(true)) return;
  core_->Arm();
}

std::vector<std::string> HttpServer::NetworkAddresses() const {
  std::vector<std::string> out;
  for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
    const auto flags = nif.flags();
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& e : nif.addressEntries())
      if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
        out.push_back(e.ip().toString().toStdString());
  }
  return out;
}

ServerStats HttpServer::Stats() const { return core_->Stats(); }

}  // namespace quirel::web
