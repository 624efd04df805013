// SPDX-License-Identifier: GPL-3.0-or-later
// What the web view shows, kept from what the run announced: a snapshot the
// run's thread writes and the web server's thread reads.
//
// The run's side (RunObserver, MonitorObserver) only copies values in and
// never waits on the network: a point costs a few microseconds and one
// wake-up of the server, whatever the watchers do. The server's side
// (web::Content) formats from the snapshot on its own threads. Memory is
// bounded: at most kMaxPoints points a run (in blocks that never move, so
// that readers need no lock for them) and the last kMaxEvents events.
#pragma once

#include <QDateTime>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
  // The monotonic milliseconds the ages are told in (tests give their own).
  void SetMonotonic(std::function<std::int64_t()> ms) { monotonic_ = std::move(ms); }

  // The link and the temperature unit as the program last knew them,
  // sampled on the program's thread every second or so (between runs too:
  // the monitoring's "heating on while no run" and "link down").
  struct UnitSample {
    bool linked = false;     // the link to the instrument is up
    bool unit = false;       // a temperature unit answers
    float temp = 0, heatVolts = 0, heatAmps = 0, water = 0;
    bool exchanged = false;  // an exchange with the instrument since the last sample
  };
  void UnitSampled(const UnitSample& sample);

  // RunObserver and MonitorObserver: the program's thread.
  void RunStarted(const RunStart& start) override;
  void PointAdded(const RunPoint& point) override;
  void PhaseChanged(RunPhase phase) override;
  void StatusLine(const std::string& text) override;
  void RunEnded(const RunEnd& end) override;
  void RunFinished() override {}
  void RunReported(const RunReport&) override {}
  // The page keeps what the run was started with.
  void SettingsChanged(const RunSettings& settings) override;
  void CycleStarted(const RunCycle&) override {}
  // Faults reach the page as the monitor lines that tell them.
  void FaultMet(const RunFault&) override {}
  void MonitorLine(bool dataFolder, const std::string& line) override;

  // web::Content: the server's thread.
  std::string StatusJson() override;
  std::string PointsCsv(std::int64_t from) override;
  std::string LiveUpdate(web::LiveCursor& cursor) override;
  std::string Heartbeat() override;
  std::string Metrics() override;
  std::string PointsFileName() override;
  bool DataFile(std::string* bytes, std::string* name) override;
  // The largest data file served (100,000 points are 7.9 MB).
  static constexpr std::int64_t kMaxDataFileBytes = 32LL << 20;

  // A monitor line that the page lists as an event.
  static bool Is_Event(const std::string& line);
  // The value a data-file field of this pattern and width reads back as.
  static float File_Value(float v, const char* pattern, std::size_t width);
  // What a fault line ("## ...") is counted as: its words up to the first
  // colon or number, at most 48 characters.
  static std::string Fault_Kind(const std::string& line);
  // A text field of the point list that a spreadsheet would take for a
  // formula ("=", "+", "-", "@", tab, CR at its start) gets a "'" before it.
  static std::string Csv_Text(const std::string& text);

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
    std::string phase, statusLine;
    // By the program's clock; formatted when asked for, on the server's
    // thread (the run's thread only copies the time).
    QDateTime lastPointAt, updated;
    std::optional<float> temp;
    float runSeconds = 0;
    int points = 0;
    bool full = false;  // points beyond kMaxPoints are not kept
    unsigned heating = 0xFF0000, cooling = 0x0000FF;
    std::optional<Summary> summary;
    // The unit's readings with the last point.
    std::optional<float> k, heatVolts, heatAmps, heatPower, water;
    // Monotonic milliseconds: the last point, the last news of any kind
    // (point, phase, status line, monitor line); -1: none yet.
    std::int64_t lastPointMs = -1, lastNewsMs = -1;
    // The expected time between points: the median of the last few.
    std::int64_t intervalMs = -1;
    // The last sample of the link and the unit; -1: none yet.
    std::optional<UnitSample> unit;
    std::int64_t lastExchangeMs = -1;
  };

  // Under the lock: a change was made.
  void Touch();
  void Tell();
  std::string Now();
  std::int64_t Monotonic() const { return monotonic_(); }
  void Heard(State& s) { s.lastNewsMs = Monotonic(); }
  static std::string StateJson(const State& s, std::int64_t nowMs);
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
  std::function<std::int64_t()> monotonic_;
  std::deque<std::int64_t> intervals_;  // between the last points, ms
  std::map<std::string, std::int64_t> faults_;  // "##" lines by kind, since the program started

  // The last live message: every stream at the same place gets the same bytes.
  std::mutex cacheMutex_;
  struct Cached {
    web::LiveCursor in, out;
    std::int64_t version = -1, points = -1, events = -1;
    std::string message;
  } cache_;
};

}  // namespace quirel
