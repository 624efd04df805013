// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/server/live_feeder.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <deque>

namespace quirel::web {

namespace {
// What a page behind gets at most in one send: about its socket's room.
constexpr std::size_t kMostBytesInOneSend = 256 * 1024;
}  // namespace

std::string Live_Frame(const LiveCursor& to, const std::string& message) {
  std::string out;
  out.reserve(message.size() + 64);
  out += "id: ";
  out += std::to_string(to.run);
  out += ':';
  out += std::to_string(to.points);
  out += ':';
  out += std::to_string(to.events);
  out += "\ndata: ";
  out += message;
  out += "\n\n";
  return out;
}

LiveFeeder::LiveFeeder(Content& content, int heartbeatMs, Hooks hooks)
    : content_(content), heartbeatMs_(std::max(1, heartbeatMs)), hooks_(std::move(hooks)) {}

LiveFeeder::~LiveFeeder() { Stop(); }

bool LiveFeeder::Start(int wakeFd, std::atomic<bool>* pending, std::string* problem) {
  stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd_ < 0) {
    *problem = "no event for the live pages";
    return false;
  }
  wakeFd_ = wakeFd;
  pending_ = pending;
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void LiveFeeder::Stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Page& p : pages_) ::close(p.fd);
    pages_.clear();
    wakeFd_ = -1;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(stopFd_, &one, sizeof one);
  thread_.join();
  ::close(stopFd_);
  stopFd_ = -1;
}

bool LiveFeeder::Add(std::uint64_t id, int fd, const LiveCursor& cursor, std::int64_t lastMessageMs) {
  // A descriptor of its own: Qt may close its own on a lost connection
  // before the server's thread hears of it, and that number may then be
  // given to another file at once; this one stays the page's socket until
  // the feeder lets go of it.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pages_.push_back({id, own, cursor, lastMessageMs});
  }
  // A change may have come between the page's last message and now; the
  // next beat is due at another time too: the thread looks again.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(stopFd_, &one, sizeof one);
  return true;
}

bool LiveFeeder::Remove(std::uint64_t id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find_if(pages_.begin(), pages_.end(), [id](const Page& p) { return p.id == id; });
  if (it == pages_.end()) return false;
  ::close(it->fd);
  pages_.erase(it);
  return true;
}

int LiveFeeder::NextBeatMs(std::int64_t now) {
  if (pages_.empty()) return -1;
  std::int64_t due = INT_MAX;
  for (const Page& p : pages_) due = std::min(due, p.lastMessageMs + heartbeatMs_ - now);
  return static_cast<int>(std::clamp<std::int64_t>(due, 0, INT_MAX));
}

void LiveFeeder::Loop() {
  // Named beside the server's thread ("quirel-web"), whose time it shares.
  ::pthread_setname_np(::pthread_self(), "quirel-web-live");
  for (;;) {
    int timeout = -1, wake = -1;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      wake = wakeFd_;
      if (wake < 0) return;
      timeout = NextBeatMs(hooks_.now());
    }
    pollfd fds[2] = {{wake, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
    bool round = false;
    if (fds[1].revents & POLLIN) {
      std::uint64_t n = 0;
      [[maybe_unused]] const auto r = ::read(stopFd_, &n, sizeof n);
      round = true;
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t expiries = 0;
      [[maybe_unused]] const auto r = ::read(wake, &expiries, sizeof expiries);
      // Before the snapshot is read: a change made from now on arms the
      // timer again, a gap after this round.
      timespec t{};
      ::clock_gettime(CLOCK_MONOTONIC, &t);
      lastRoundNs_.store(std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec, std::memory_order_release);
      pending_->store(false);
      round = true;
    }
    std::vector<Returned> back;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (wakeFd_ < 0) return;
      if (round) Round();
      Beat(hooks_.now());
      back.swap(returned_);
    }
    for (Returned& r : back) hooks_.giveBack(std::move(r));
  }
}

void LiveFeeder::Round() {
  if (pages_.empty()) return;
  const std::int64_t now = hooks_.now();
  // One message for all pages at the same place (usually all of them).
  struct Made {
    LiveCursor from, to;
    std::string bytes;  // empty: nothing new from there
  };
  std::deque<Made> made;
  int sent = 0;
  for (std::size_t i = 0; i < pages_.size();) {
    Page& p = pages_[i];
    // A page behind by more than one message's points gets them all, in
    // order, with one send (the page's reader takes the events apart); the
    // socket's room bounds them (a full socket hands it back).
    const std::string* only = nullptr;  // one message: its bytes as made
    std::string several;
    LiveCursor at = p.cursor;
    int count = 0;
    while (count < 64 && several.size() < kMostBytesInOneSend) {
      auto m = std::find_if(made.begin(), made.end(), [&at](const Made& x) { return x.from == at; });
      if (m == made.end()) {
        LiveCursor to = at;
        const std::string message = content_.LiveUpdate(to);
        made.push_back({at, to, message.empty() ? std::string() : Live_Frame(to, message)});
        m = std::prev(made.end());
      }
      if (m->bytes.empty()) break;
      if (count == 1) several = *only;
      if (count >= 1) several += m->bytes;
      only = &m->bytes;  // a deque's elements stay where they are as it grows
      at = m->to;
      ++count;
    }
    const bool kept = count == 0 || Send(p, count == 1 ? *only : several, at, now);
    if (kept) {
      sent += count;
      ++i;
    } else {
      ::close(p.fd);
      pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (sent > 0) hooks_.sent(sent);
}

void LiveFeeder::Beat(std::int64_t now) {
  // Pages due within a tenth of the period beat together.
  const std::int64_t early = std::min(heartbeatMs_ / 10, 100);
  std::string beat;
  for (std::size_t i = 0; i < pages_.size();) {
    Page& p = pages_[i];
    if (now - p.lastMessageMs + early < heartbeatMs_) {
      ++i;
      continue;
    }
    // The page's proof that the program still answers, with how old the
    // run's news is.
    if (beat.empty())
      beat = "event: beat\ndata: {\"every\":" + std::to_string(heartbeatMs_) + ",\"run\":" + content_.Heartbeat() +
             "}\n\n";
    if (Send(p, beat, p.cursor, now)) {
      ++i;
    } else {
      ::close(p.fd);
      pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

bool LiveFeeder::Send(Page& p, const std::string& bytes, const LiveCursor& after, std::int64_t now) {
  const ssize_t n = ::send(p.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n == static_cast<ssize_t>(bytes.size())) {
    p.cursor = after;
    p.lastMessageMs = now;
    return true;
  }
  // The socket took part or nothing (its reader is behind) or failed: the
  // rest goes to the server's thread, which keeps it, bounds it and sees a
  // lost connection.
  Returned r;
  r.id = p.id;
  r.cursor = after;
  r.unsent = bytes.substr(n > 0 ? static_cast<std::size_t>(n) : 0);
  r.lastMessageMs = now;
  returned_.push_back(std::move(r));
  return false;
}

}  // namespace quirel::web
