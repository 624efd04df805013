// What the web view shows, kept from what the run announced: a snapshot the
// run's thread writes and the web server's thread reads.
//
// The run's side (RunObserver, MonitorObserver) only copies values in and
// never waits on the network: a point costs a few microseconds and one
// wake-up of the server, whatever the watchers do. The server's side
// (web::Content) formats from the snapshot on its own thread. Memory is
// bounded: at most kMaxPoints points a run (in blocks that never move, so
// that readers need no lock for them) and the last kMaxEvents events.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/monitor_writer.h"
#include "platform/clock.h"
#include "remote/web_content.h"
#include "run/run_observer.h"

namespace quirel {

class WebSnapshot : public RunObserver, public MonitorObserver, public web::Content {
 public:
  static constexpr int kBlock = 4096;
  static constexpr int kBlocks = 64;
  static constexpr int kMaxPoints = kBlock * kBlocks;  // 262,144: a nine-hour run has 32,400
  static constexpr int kMaxEvents = 100;
  static constexpr int kEventsInStatus = 20;
  static constexpr int kPointsPerMessage = 2000;

  explicit WebSnapshot(platform::Clock& clock);
  ~WebSnapshot() override;
  WebSnapshot(const WebSnapshot&) = delete;
  WebSnapshot& operator=(const WebSnapshot&) = delete;

  // Who hears of each change (the server), or none. Program's thread.
  void SetServer(web::Server* server) { server_.store(server); }
  // The plot's heating and cooling colours (0xRRGGBB), as on the screen.
  void SetColours(unsigned heating, unsigned cooling);

  // RunObserver and MonitorObserver: the program's thread.
  void RunStarted(const RunStart& start) override;
  void PointAdded(const RunPoint& point) override;
  void PhaseChanged(RunPhase phase) override;
  void StatusLine(const std::string& text) override;
  void RunEnded(const RunEnd& end) override;
  void MonitorLine(bool dataFolder, const std::string& line) override;

  // web::Content: the server's thread.
  std::string StatusJson() override;
  std::string PointsCsv(std::int64_t from) override;
  std::string LiveUpdate(web::LiveCursor& cursor) override;

  // A monitor line that the page lists as an event.
  static bool Is_Event(const std::string& line);
  // The value a data-file field of this pattern and width reads back as.
  static float File_Value(float v, const char* pattern, std::size_t width);

 private:
  // One point as the page and the CSV need it: the run's values and the
  // data file's (rounded as the file holds them, for the export's CSV).
  struct Point {
    float temp = 0, k = 0, runSeconds = 0;
    float fileTemp = 0, fileTsus = 0, fileTime = 0;
  };
  // Points of one run: appended by the run's thread, read by any thread
  // without a lock up to size().
  class Points {
   public:
    bool Append(const Point& p);
    int size() const { return count_.load(std::memory_order_acquire); }
    const Point& operator[](int i) const { return blocks_[static_cast<std::size_t>(i / kBlock)][i % kBlock]; }

   private:
    std::array<std::unique_ptr<Point[]>, kBlocks> blocks_;
    std::atomic<int> count_{0};
  };
  struct Event {
    std::int64_t seq = 0;
    std::string time, text;
  };
  struct Summary {
    std::string report, specimen, fileName, started, ended;
    int points = 0, pointsOnDisk = 0;
    bool stopped = false;
  };
  // Everything but the points and events, copied out under the lock.
  struct State {
    std::int64_t run = 0;  // 0: no run since the program started
    bool running = false;
    RunStart start;
    std::string fileName;  // the data file's name without its folder
    std::string phase, statusLine, lastPointAt, updated;
    std::optional<float> temp;
    float runSeconds = 0;
    int points = 0;
    bool full = false;  // points beyond kMaxPoints are not kept
    unsigned heating = 0xFF0000, cooling = 0x0000FF;
    std::optional<Summary> summary;
  };

  // Under the lock: a change was made.
  void Touch();
  void Tell();
  std::string Now();
  static std::string StateJson(const State& s);
  static std::string EventsJson(const std::deque<Event>& events, std::size_t first);

  platform::Clock& clock_;
  std::atomic<web::Server*> server_{nullptr};
  const std::int64_t runBase_;  // run ids are unique across program starts

  std::mutex mutex_;
  State state_;
  std::shared_ptr<Points> points_;
  std::deque<Event> events_;
  std::int64_t eventSeq_ = 0;
  std::string lastEventText_;
  std::int64_t version_ = 0;

  // The last live message: every stream at the same place gets the same bytes.
  std::mutex cacheMutex_;
  struct Cached {
    web::LiveCursor in, out;
    std::int64_t version = -1, points = -1, events = -1;
    std::string message;
  } cache_;
};

}  // namespace quirel
