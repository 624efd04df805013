// SPDX-License-Identifier: GPL-3.0-or-later
// The live pages' feeder: a plain thread (no event loop) that brings every
// live page it holds up to date when the run's timer expires, and sends
// the heartbeat when it is due.
//
// Why a thread of its own: a point with ten pages watching cost the
// server's Qt thread 0.19-0.25 ms, of which the wake-up of its event loop
// alone was about 0.06 ms, and each page's message was made and copied
// again before its send. Here a wake-up is one read of the timer; a change
// is made into one message (with its "id:" line) for all pages at the same
// place, and each page gets those bytes with one send straight to its
// socket.
//
// The server's Qt thread owns the connections: it hands a page here once
// nothing of it waits in Qt's buffer, and takes it back (Remove) before it
// closes the socket. A page whose socket does not take a message whole (a
// slow reader, a lost connection) is handed back with the rest of that
// message, and the Qt thread's buffer, send time and backlog bound take
// over, as for any answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/web_content.h"

namespace quirel::web {

// One message of a live stream as the page's EventSource reads it: the
// place it brings the page to (its Last-Event-ID when it comes back), then
// the message.
std::string Live_Frame(const LiveCursor& to, const std::string& message);

class LiveFeeder {
 public:
  // A page handed back: where it stands once `unsent` went out.
  struct Returned {
    std::uint64_t id = 0;
    LiveCursor cursor;
    std::string unsent;
    std::int64_t lastMessageMs = 0;
  };
  struct Hooks {
    std::function<std::int64_t()> now;           // the server's milliseconds
    std::function<void(Returned)> giveBack;      // on the feeder's thread
    std::function<void(int messages)> sent;      // messages written in one round
  };

  LiveFeeder(Content& content, int heartbeatMs, Hooks hooks);
  ~LiveFeeder();
  LiveFeeder(const LiveFeeder&) = delete;
  LiveFeeder& operator=(const LiveFeeder&) = delete;

  // Starts the thread; wakeFd is the run's timer (a timerfd), pending the
  // flag the run's side sets when it arms it.
  bool Start(int wakeFd, std::atomic<bool>* pending, std::string* problem);
  void Stop();

  // The server's thread: a page up to date at cursor, whose last message
  // or heartbeat went out at lastMessageMs; false when it cannot be taken
  // (no descriptor left), and the server's thread keeps feeding it.
  bool Add(std::uint64_t id, int fd, const LiveCursor& cursor, std::int64_t lastMessageMs);
  // The server's thread, before it closes the socket: false when the page
  // is not fed here (never was, or was handed back).
  bool Remove(std::uint64_t id);
  // When the run's timer last woke this thread (CLOCK_MONOTONIC
  // nanoseconds; any thread): the timer is armed no sooner than a gap
  // after it.
  std::int64_t LastRoundNs() const { return lastRoundNs_.load(std::memory_order_acquire); }

 private:
  struct Page {
    std::uint64_t id = 0;
    int fd = -1;
    LiveCursor cursor;
    std::int64_t lastMessageMs = 0;
  };
  void Loop();
  void Round();
  void Beat(std::int64_t now);
  // Sends bytes whole to the page, or hands it back with the rest; false
  // when handed back.
  bool Send(Page& p, const std::string& bytes, const LiveCursor& after, std::int64_t now);
  int NextBeatMs(std::int64_t now);

  Content& content_;
  const int heartbeatMs_;
  Hooks hooks_;
  int wakeFd_ = -1;
  int stopFd_ = -1;
  std::atomic<bool>* pending_ = nullptr;
  std::atomic<std::int64_t> lastRoundNs_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Page> pages_;
  std::vector<Returned> returned_;  // handed back in this round, told after it
};

}  // namespace quirel::web
