// SPDX-License-Identifier: GPL-3.0-or-later
// The seam between the program and its web server module (quirel-web.so):
// what the server serves (Content, made by the program from what the run
// announced) and what the program asks of the server (Server). Plain C++ on
// both sides, no Qt: the module is loaded only when the web view is turned
// on, so that the network libraries stay out of the program's memory on the
// days it is off (as the audio module does for sound).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quirel::web {

// Bounds on what a client may make the server hold or wait for. The
// defaults are the program's; tests shorten the times.
struct Limits {
  int maxConnections = 32;        // open at once; a new one beyond evicts the longest idle or is refused
  int maxStreams = 16;            // live-page streams among them
  int maxRequestLine = 2048;      // bytes of "GET /path?query HTTP/1.1"
  int maxHeadBytes = 8192;        // the whole request head, request line included
  int maxHeaderLines = 48;
  int headMs = 10000;             // a request head must be complete this long after its first byte
  int idleMs = 20000;             // a connection with no request in progress is closed after this
  int sendMs = 30000;             // a response (not a stream) must have been taken by then
  int streamBacklogBytes = 256 * 1024;  // a stream whose reader falls this far behind is closed
  int heartbeatMs = 2000;         // a stream's heartbeat: the page's proof that the program still answers
  int maxPerAddress = 8;          // connections open at once from one client address
  int acceptsPerSecond = 50;      // new connections a second from one address (a burst of twice that)
  int pushDelayMs = 20;           // a change goes to the streams this much later, with the changes made meanwhile
  int pushGapMs = 90;             // and at least this long after the streams' last round: faster news goes out together
};

struct ServeOptions {
  bool network = false;  // false: this computer only (127.0.0.1)
  int port = 0;          // 0: any free port
  std::string key;       // every request must carry it in network mode
  Limits limits;
};

// Where the live page stands: the run it shows, the points and events it has.
struct LiveCursor {
  std::int64_t run = -1;      // -1: nothing yet
  std::int64_t points = 0;    // points of that run it has
  std::int64_t events = 0;    // the last event it has (events are numbered from 1)
  std::int64_t version = -1;  // the content's version its status is of
  bool operator==(const LiveCursor&) const = default;
};

// What the server serves. The program implements it; the server calls it
// from its own threads, never from the program's, and it never waits for the
// run: it answers from what the run last announced.
class Content {
 public:
  virtual ~Content() = default;
  // GET /api/status: the run's state as JSON.
  virtual std::string StatusJson() = 0;
  // GET /api/points?from=N: the points after N as CSV, the export's format.
  virtual std::string PointsCsv(std::int64_t from) = 0;
  // GET /api/live: one message of the live page's stream: what changed since
  // `cursor` (JSON), which it then moves on; empty when nothing did.
  virtual std::string LiveUpdate(LiveCursor& cursor) = 0;
  // The live stream's heartbeat (JSON): how old the run's news is now.
  virtual std::string Heartbeat() { return "{}"; }
  // GET /metrics: the Prometheus text format, without the server's own
  // lines (the server adds its clients).
  virtual std::string Metrics() { return {}; }
  // The name a downloaded point list is saved under (no folder, no quote).
  virtual std::string PointsFileName() { return "points.csv"; }
  // GET /data.cur: the run's data file as it is on disk now (whole records
  // only), and the name to save it under; false when there is none.
  virtual bool DataFile(std::string* bytes, std::string* name) {
    (void)bytes;
    (void)name;
    return false;
  }
};

// Counters of what the server did, for the tests and the benchmark.
struct ServerStats {
  std::int64_t accepted = 0;
  std::int64_t refusedFull = 0;     // connections refused at the cap
  std::int64_t evictedIdle = 0;     // idle connections closed to make room
  std::int64_t timedOut = 0;        // closed for a slow head, idleness or a response not taken
  std::int64_t tooLarge = 0;        // request line or head beyond the limits
  std::int64_t requests = 0;        // complete request heads
  std::int64_t streamMessages = 0;  // live messages written
  std::int64_t refusedAddress = 0;  // connections refused for their address's share (count or rate)
  std::int64_t streamsBehind = 0;   // live pages whose socket was full: the rest was kept for them
  int open = 0;                     // connections open now
  int streams = 0;                  // of which live streams
};

// The running server (the module's side).
class Server {
 public:
  virtual ~Server() = default;
  // The content changed: the live streams are brought up to date on the
  // server's thread. Cheap and safe from any thread; never waits.
  virtual void Changed() = 0;
  virtual int Port() const = 0;
  // This computer's addresses on the laboratory network (IPv4, not loopback).
  virtual std::vector<std::string> NetworkAddresses() const = 0;
  virtual ServerStats Stats() const = 0;
};

}  // namespace quirel::web

#define QUIREL_WEB_MODULE_FILE "quirel-web.so"

extern "C" {
// The module's one entry: starts serving content (which outlives the server)
// on its own thread. Null with *problem set when it cannot listen.
using QuirelWebOpen = quirel::web::Server* (*)(const quirel::web::ServeOptions* options,
                                               quirel::web::Content* content, std::string* problem);
}
