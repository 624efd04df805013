// SPDX-License-Identifier: GPL-3.0-or-later
// What the web view keeps of a run, fed by the real run engine in fake time
// (the scripted furnace): the status, the points as the export writes them,
// the live page's messages and the events; and the run itself, whose data
// file is the same byte for byte with the view serving hostile clients as
// without the view.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <chrono>
#include <thread>

#include "datafile/curve_format.h"
#include "datafile/curve_reader.h"
#include "display/curve_overlay.h"
#include "link/text_format.h"
#include "platform/files.h"
#include "remote/server/http_server.h"
#include "remote/web_snapshot.h"
#include "tests/remote/fake_run.h"
#include "tests/remote/http_client.h"
#include "tests/support/bridge_access.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::FakeRun;

// The export's CSV of a data file, as "quirel --export OUT.csv FILE" writes it.
std::string ExportCsv(const std::string& file) {
  std::vector<OverlayCurve> curves;
  std::string error;
  EXPECT_TRUE(Overlay_Load({file}, curves, &error)) << error;
  return Csv_Text(curves);
}

struct Watch {
  WebSnapshot snap;
  explicit Watch(FakeRun& run) : snap(run.clock) {
    run.engine.AddObserver(snap);
    run.link.AddMonitorObserver(snap);
  }
};

TEST(WebSnapshot, FileValuesAreWhatTheDataFileReadsBackAs) {
  EXPECT_EQ(WebSnapshot::File_Value(25.25f, "0.0", 6), 25.3f);
  EXPECT_EQ(WebSnapshot::File_Value(-0.04f, "0.0", 6), 0.0f);
  EXPECT_EQ(WebSnapshot::File_Value(699.96f, "0.0", 6), 700.0f);
  EXPECT_EQ(WebSnapshot::File_Value(12.5f, "0", 7), 13.0f);
  EXPECT_EQ(WebSnapshot::File_Value(-192.04f, "0.0", 6), -192.0f);
}

// What the data file's writer puts in the field and its reader takes back,
// made through their own text: the reference for the values worked out
// without it.
float ThroughTheFile(float v, const char* pattern, std::size_t width) {
  const std::string field = Str_RJust(Format_Dot(v, pattern), width);
  const auto a = field.find_first_not_of(' ');
  float out = 0;
  if (a == std::string::npos || std::from_chars(field.data() + a, field.data() + field.size(), out).ec != std::errc())
    return 0;
  return out;
}

TEST(WebSnapshot, FileValuesMatchTheFilesOwnTextOverTheirWholeRange) {
  const struct {
    const char* pattern;
    std::size_t width;
  } fields[] = {{"0.0", 6}, {"0.0", 9}, {"0", 7}};
  // Halves and their neighbours (where rounding turns), fields that just
  // fit or overflow, tiny and negative values, and a seeded spread of bit
  // patterns over the fields' ranges.
  std::vector<float> values = {0.0f,     -0.0f,    0.05f,    0.25f,     0.45f,      0.5f,      0.95f,     -0.05f,
                               -0.25f,   -0.5f,    1e-30f,   -1e-30f,   2.5f,       12.5f,     -12.5f,    99.95f,
                               999.95f,  9999.94f, 9999.95f, -999.94f,  -999.96f,   99999.5f,  999999.5f, 1234567.5f,
                               9999999.f, 1e7f,    -1e7f,    3.4e38f,   -3.4e38f,   699.96f,   -192.04f,  25.25f};
  for (float v : std::vector<float>(values)) {
    values.push_back(std::nextafter(v, 1e9f));
    values.push_back(std::nextafter(v, -1e9f));
  }
  std::uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float unit = static_cast<float>(seed >> 8) / 16777216.0f;  // [0, 1)
    const float magnitude = std::pow(10.0f, -3.0f + 11.0f * unit);
    values.push_back((seed & 1) ? -magnitude : magnitude);
    values.push_back(std::round(magnitude * 20.0f) / 20.0f);  // on or beside a half
  }
  int compared = 0;
  for (const auto& f : fields)
    for (const float v : values) {
      const float want = ThroughTheFile(v, f.pattern, f.width);
      const float got = WebSnapshot::File_Value(v, f.pattern, f.width);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
          << v << " as \"" << f.pattern << "\" in " << f.width << ": " << got << " against " << want;
      ++compared;
    }
  EXPECT_GT(compared, 1000000);
}

TEST(WebSnapshot, TextThatASpreadsheetWouldTakeForAFormulaIsNeutralised) {
  const struct {
    const char* in;
    const char* out;
  } table[] = {
      {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"}, {"+1", "'+1"},           {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},                    {"\tTAB", "'\tTAB"},     {"\rCR", "'\rCR"},
      {"MAGNETITE-1", "MAGNETITE-1"},               {"", ""},                 {"a=b", "a=b"},
  };
  for (const auto& c : table) EXPECT_EQ(WebSnapshot::Csv_Text(c.in), c.out) << c.in;
}

TEST(WebSnapshot, FaultLinesAreCountedByKind) {
  const struct {
    std::string line;
    const char* kind;
  } table[] = {
      {"## RS-232 Communication Error  12:00:01", "RS-232 Communication Error"},
      {"## Data file not written: /home/x/A.cur: disk full", "Data file not written"},
      {"## Up/Down MOTOR ERROR !  12:00:02", "Up/Down MOTOR ERROR"},
      {"## Exit: Err.NUMBER= 5", "Exit"},
      {"## QXK Maximun Field Error", "QXK Maximun Field Error"},
      {"##", "other"},
      {"## 12:00:03", "other"},
      {"## " + std::string(80, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {"## Communication port COM3 not found", "Communication port COM3 not found"},
  };
  for (const auto& c : table) EXPECT_EQ(WebSnapshot::Fault_Kind(c.line), c.kind) << c.line;
}

// The news' ages and the point interval, in the status, the heartbeat and
// the metrics, by a clock the test moves.
TEST(WebSnapshot, TheAgesOfTheNewsAreTold) {
  testing::FakeClock clock;
  WebSnapshot snap(clock);
  std::int64_t ms = 1000000;
  snap.SetMonotonic([&ms] { return ms; });
  EXPECT_EQ(snap.Heartbeat(), R"({"running":false,"lastPointAge":null,"updatedAge":null,"pointInterval":null})");
  RunStart start;
  start.specimen = "=BAD()";
  start.dataFile = "/home/operator/QXKData/=BAD().cur";
  start.tmax = 700;
  start.tmin = 40;
  snap.RunStarted(start);
  snap.PhaseChanged(RunPhase::Heating);
  // Points 2.0, 2.0, 3.0 and 2.5 s apart: the median is 2.5 s.
  int n = 0;
  for (const std::int64_t gap : std::initializer_list<std::int64_t>{0, 2000, 2000, 3000, 2500}) {
    ms += gap;
    RunPoint p;
    p.index = ++n;
    p.temp = -12.5f;
    p.susIn = 250e-6f;
    p.heatVolts = 40.0f;
    p.heatAmps = 3.5f;
    p.water = 1.5f;
    snap.PointAdded(p);
  }
  ms += 4300;
  EXPECT_EQ(snap.Heartbeat(), R"({"running":true,"lastPointAge":4.3,"updatedAge":4.3,"pointInterval":2.5})");
  const std::string status = snap.StatusJson();
  EXPECT_NE(status.find(R"("lastPointAge":4.3,"updatedAge":4.3,"pointInterval":2.5,)"), std::string::npos) << status;
  EXPECT_NE(status.find(R"("heatVolts":40,"heatAmps":3.5,"water":1.5,)"), std::string::npos) << status;
  // The file's name, never where it lies.
  EXPECT_EQ(status.find("/home/operator"), std::string::npos) << status;
  EXPECT_NE(status.find(R"("fileName":"=BAD().cur")"), std::string::npos) << status;
  EXPECT_EQ(snap.PointsFileName(), "_BAD__.csv");
  // The text field neutralised; the negative temperature still a number.
  const std::string csv = snap.PointsCsv(0);
  EXPECT_NE(csv.find("\r\n'=BAD().cur,1,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",-12.5,"), std::string::npos) << csv;

  snap.MonitorLine(false, "## RS-232 Communication Error  12:00:01");
  snap.MonitorLine(true, "## RS-232 Communication Error  12:00:01");  // the same line in both files: once
  snap.MonitorLine(false, "## USB DISCONNECTED  12:00:05");
  ms += 500;
  const std::string m = snap.Metrics();
  for (const char* line : {
           "\nquirel_run_active 1\n",
           "\nquirel_run_phase{phase=\"heating\"} 1\n",
           "\nquirel_run_phase{phase=\"cooling\"} 0\n",
           "\nquirel_run_info{specimen=\"=BAD()\",file=\"=BAD().cur\"} 1\n",
           "\nquirel_run_points 5\n",
           "\nquirel_temperature_celsius -12.5\n",
           "\nquirel_susceptibility_1e6_si 250.0000",
           "\nquirel_heater_volts 40\n",
           "\nquirel_heater_amperes 3.5\n",
           "\nquirel_water_litres_per_minute 1.5\n",
           "\nquirel_seconds_since_last_point 4.8\n",
           "\nquirel_seconds_since_last_news 0.5\n",
           "\nquirel_seconds_since_last_exchange NaN\n",
           "\nquirel_link_up NaN\n",
           "\nquirel_point_interval_seconds 2.5\n",
           "\nquirel_faults_total{kind=\"RS-232 Communication Error\"} 1\n",
           "\nquirel_faults_total{kind=\"USB DISCONNECTED\"} 1\n",
       })
    EXPECT_NE(m.find(line), std::string::npos) << line << "\n" << m;
  // Every line a comment or "name{labels} value".
  std::size_t at = 0;
  while (at < m.size()) {
    const std::size_t end = m.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = m.substr(at, end - at);
    if (line[0] != '#') {
      const auto sp = line.rfind(' ');
      ASSERT_NE(sp, std::string::npos) << line;
      EXPECT_EQ(line.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789"), line.find_first_of("{ ")) << line;
    }
    at = end + 1;
  }
  RunEnd end;
  end.points = 5;
  end.pointsOnDisk = 5;
  snap.RunEnded(end);
  EXPECT_NE(snap.Metrics().find("\nquirel_run_active 0\n"), std::string::npos);
  EXPECT_NE(snap.Metrics().find("\nquirel_run_phase{phase=\"heating\"} 0\n"), std::string::npos);
  // Between runs the unit's sampled readings stand for it.
  WebSnapshot::UnitSample u;
  u.linked = true;
  u.unit = true;
  u.temp = 310.5f;
  u.heatVolts = 45.0f;
  u.heatAmps = 2.0f;
  u.water = 0.25f;
  u.exchanged = true;
  snap.UnitSampled(u);
  ms += 1200;
  const std::string idle = snap.Metrics();
  for (const char* line : {"\nquirel_link_up 1\n", "\nquirel_temperature_celsius 310.5\n", "\nquirel_heater_volts 45\n",
                           "\nquirel_heater_amperes 2\n", "\nquirel_water_litres_per_minute 0.25\n",
                           "\nquirel_seconds_since_last_exchange 1.2\n"})
    EXPECT_NE(idle.find(line), std::string::npos) << line << idle;
  u.linked = false;
  u.exchanged = false;
  snap.UnitSampled(u);
  EXPECT_NE(snap.Metrics().find("\nquirel_link_up 0\n"), std::string::npos);
}

// SETTINGS during a run: the status shows what the run follows from its next
// point on, not what START gave it.
TEST(WebSnapshot, TheStatusShowsTheSettingsInForceAfterAChange) {
  FakeRun run;
  Watch w(run);
  run.engine.Start(run.specimen);
  for (int i = 0; i < 3; ++i) run.Tick();
  EXPECT_NE(w.snap.StatusJson().find(R"("target":700,"tmax":700,"tmin":40,)"), std::string::npos);
  RunSettings next = run.engine.run()->settings;
  next.itmax = 650;
  next.itmin = 55;
  run.engine.ChangeSettings(next);
  run.Tick();
  const std::string changed = w.snap.StatusJson();
  EXPECT_NE(changed.find(R"("target":650,"tmax":650,"tmin":55,)"), std::string::npos) << changed;
  testing::InPlan(run.exec, [&] { run.engine.Stop_Ask(); });
  // A change heard between runs leaves the last run's figures alone.
  w.snap.SettingsChanged(RunSettings{});
  EXPECT_NE(w.snap.StatusJson().find(R"("tmax":650,"tmin":55,)"), std::string::npos) << w.snap.StatusJson();
}

TEST(WebSnapshot, StatusPointsAndEventsOfARun) {
  FakeRun run;
  Watch w(run);
  EXPECT_NE(w.snap.StatusJson().find(R"("state":"idle","run":0,)"), std::string::npos) << w.snap.StatusJson();
  run.engine.Start(run.specimen);
  for (int i = 0; i < 40; ++i) run.Tick();
  const std::string running = w.snap.StatusJson();
  EXPECT_NE(running.find(R"("state":"running")"), std::string::npos) << running;
  EXPECT_NE(running.find(R"("specimen":"WEB-1","unit":"furnace","phase":"heating")"), std::string::npos) << running;
  EXPECT_NE(running.find(R"("target":700,"tmax":700,"tmin":40,"points":40,)"), std::string::npos) << running;
  EXPECT_NE(running.find(R"("fileName":"WEB-1.cur")"), std::string::npos);
  EXPECT_NE(running.find(R"("colours":{"heating":"#ff0000","cooling":"#0000ff"})"), std::string::npos);
  EXPECT_NE(running.find(R"("summary":null)"), std::string::npos);
  EXPECT_NE(running.find("START of measurement at"), std::string::npos) << "the monitor's start is an event";

  // The live page's first message holds every point; the next nothing new.
  web::LiveCursor cursor;
  const std::string first = w.snap.LiveUpdate(cursor);
  EXPECT_NE(first.find(R"("reset":true)"), std::string::npos);
  EXPECT_NE(first.find("[1,"), std::string::npos);
  EXPECT_NE(first.find("[40,"), std::string::npos);
  EXPECT_EQ(cursor.points, 40);
  EXPECT_EQ(w.snap.LiveUpdate(cursor), "");
  run.Tick();
  web::LiveCursor other = cursor;
  const std::string next = w.snap.LiveUpdate(cursor);
  EXPECT_NE(next.find(R"("reset":false)"), std::string::npos);
  EXPECT_NE(next.find("\"points\":[[41,"), std::string::npos) << next;
  EXPECT_EQ(next.find("[40,"), std::string::npos);
  // Watchers at the same place get the same bytes.
  EXPECT_EQ(w.snap.LiveUpdate(other), next);
  EXPECT_EQ(other, cursor);

  testing::InPlan(run.exec, [&] { run.engine.Stop_Ask(); });
  const std::string ended = w.snap.StatusJson();
  EXPECT_NE(ended.find(R"("state":"idle")"), std::string::npos);
  EXPECT_NE(ended.find(R"("report":"TEMPERATURE VARIATION CURVE WAS ABORTED.)"), std::string::npos) << ended;
  EXPECT_NE(ended.find(R"("stopped":true)"), std::string::npos);
  EXPECT_NE(ended.find("END of measurement at"), std::string::npos);
  EXPECT_EQ(ended.find("END of measurement at  10:"), ended.rfind("END of measurement at  10:"))
      << "the line of both monitor files is one event";

  // The CSV is the export's of the data file, and its tail the export's tail.
  const std::string csv = w.snap.PointsCsv(0);
  EXPECT_EQ(csv, ExportCsv(run.specimen.dataFile));
  const std::string tail = w.snap.PointsCsv(39);
  EXPECT_EQ(tail.substr(tail.find("\r\n") + 2), csv.substr(csv.find("\r\nWEB-1.cur,40,") + 2));
  EXPECT_EQ(w.snap.PointsCsv(1000), kCsvPointsHeader);
}

// A sensor that fails during the run: the page's events name it with its
// time, and the summary says how the run ended.
TEST(WebSnapshot, ASensorFaultIsAnEventAndEndsTheRunInTheSummary) {
  FakeRun run;
  Watch w(run);
  bool broken = false;
  run.port.SetResponder([&](const std::string& cmd, testing::FakePort& p) {
    if (broken && cmd[0] == 'T')
      p.Deliver("** S.TEMP     0 dOhm\n");
    else
      run.furnace.Answer(cmd, p);
  });
  run.engine.Start(run.specimen);
  for (int i = 0; i < 10; ++i) run.Tick();
  broken = true;
  for (int i = 0; i < 5 && run.engine.running(); ++i) run.Tick();
  ASSERT_FALSE(run.engine.running());
  const std::string st = w.snap.StatusJson();
  EXPECT_NE(st.find(R"({"time":"2026-12-12 10:00:)"), std::string::npos) << st;
  EXPECT_NE(st.find(R"(,"text":"## Missing or temperature sensor error  10:00:)"), std::string::npos) << st;
  EXPECT_NE(st.find(R"("text":"Measurement terminated due to: ## TEMPERATURE SENSOR ERROR")"), std::string::npos) << st;
  EXPECT_NE(st.find(R"("text":"END of measurement at  )"), std::string::npos) << st;
  EXPECT_NE(st.find(R"("report":"TEMPERATURE VARIATION CURVE WAS TERMINATED DUE TO:\r\n\r\n## TEMPERATURE SENSOR ERROR)"),
            std::string::npos)
      << st;
  EXPECT_NE(st.find(R"("points":10,"pointsOnDisk":10,"stopped":false)"), std::string::npos) << st;
}

TEST(WebSnapshot, TextsFromTheRunAreJsonNeverMarkup) {
  FakeRun run;
  run.specimen.title = "K\xFChl <script>\"x\"\\\n";
  Watch w(run);
  run.engine.Start(run.specimen);
  run.link.Mon("## Sensor \x01 <b>");
  const std::string st = w.snap.StatusJson();
  EXPECT_NE(st.find("K\xC3\xBChl \\u003cscript>\\\"x\\\"\\\\\\n"), std::string::npos) << st;
  EXPECT_NE(st.find("## Sensor \\u0001 \\u003cb>"), std::string::npos) << st;
  testing::InPlan(run.exec, [&] { run.engine.Stop_Ask(); });
}

// Every live message carries these: the texts escaped character by
// character as JSON wants them (and never markup), the times to the second,
// the colours in hex.
TEST(WebSnapshot, TextsTimesAndColoursAreWrittenExactly) {
  struct Case {
    const char* name;
    std::string raw, json;
  };
  const Case cases[] = {
      {"plain", "MAGNETITE-A1", "\"MAGNETITE-A1\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line ends and tab", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {"other control bytes", std::string("\x01x\x1f", 3) + "\x7f", "\"\\u0001x\\u001f\\u007f\""},
      {"markup", "<b>x</b>", "\"\\u003cb>x\\u003c/b>\""},
      {"Latin-1 byte", "K\xFChl", "\"K\xC3\xBChl\""},
      {"UTF-8 kept", "K\xC3\xBChl <", "\"K\xC3\xBChl \\u003c\""},
      {"escapes at both ends", "\"x\"", "\"\\\"x\\\"\""},
  };
  for (const Case& c : cases) {
    testing::FakeClock clock(36000.0 + 3 * 3600 + 4 * 60 + 5);  // 13:04:05
    WebSnapshot snap(clock);
    snap.SetColours(0x0a0b0c, 0xabcdef);
    RunStart start;
    start.specimen = c.raw;
    snap.RunStarted(start);
    RunPoint p;
    p.index = 1;
    snap.PointAdded(p);
    clock.Advance(61);
    snap.PhaseChanged(RunPhase::Heating);
    const std::string st = snap.StatusJson();
    EXPECT_NE(st.find("\"specimen\":" + c.json + ","), std::string::npos) << c.name << ": " << st;
    EXPECT_NE(st.find(R"("lastPoint":"2026-12-12 13:04:05","updated":"2026-12-12 13:05:06",)"), std::string::npos)
        << c.name << ": " << st;
    EXPECT_NE(st.find(R"("colours":{"heating":"#0a0b0c","cooling":"#abcdef"})"), std::string::npos) << st;
    web::LiveCursor cursor;
    const std::string live = snap.LiveUpdate(cursor);
    EXPECT_NE(live.find("\"specimen\":" + c.json + ","), std::string::npos) << c.name << ": " << live;
  }
}

// The point numbers of a live stream's messages, in the order they came,
// and the id of each message.
struct Streamed {
  std::vector<int> points;
  std::vector<std::string> ids;
};
Streamed PointsOf(const std::string& bytes) {
  Streamed out;
  std::size_t at = 0;
  while ((at = bytes.find("\ndata: {\"run\":", at)) != std::string::npos) {
    const auto idAt = bytes.rfind("id: ", at);
    if (idAt != std::string::npos) out.ids.push_back(bytes.substr(idAt + 4, at - idAt - 4));
    const auto from = bytes.find("\"points\":[", at);
    const auto to = bytes.find("],\"events\":", from);
    if (from == std::string::npos || to == std::string::npos) break;
    for (auto p = bytes.find('[', from + 10); p != std::string::npos && p < to; p = bytes.find('[', p + 1))
      out.points.push_back(std::atoi(bytes.c_str() + p + 1));
    at = to;
  }
  return out;
}

// Ten pages watching a run that goes faster than any real one, one of them
// not reading until the end (its socket full: the server's thread keeps
// the rest for it): every page gets every point once, in order; a page that
// comes back with the last id it had goes on from there.
TEST(WebSnapshot, TenPagesGetEveryPointInOrderAndOneComingBackGoesOnFromItsLastId) {
  testing::FakeClock clock;
  WebSnapshot snap(clock);
  web::ServeOptions o;
  o.limits.maxPerAddress = 100;
  o.limits.acceptsPerSecond = 100000;
  o.limits.pushDelayMs = 1;
  o.limits.pushGapMs = 0;  // a round for nearly every point: the most chances to lose one
  web::HttpServer server(o, snap);
  ASSERT_TRUE(server.ok()) << server.problem();
  snap.SetServer(&server);
  RunStart start;
  start.specimen = "TEN-PAGES";
  snap.RunStarted(start);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  constexpr int kPages = 10, kPoints = 400;
  std::vector<int> fds;
  for (int i = 0; i < kPages; ++i) {
    fds.push_back(testing::Connect(server.Port()));
    ASSERT_TRUE(testing::SendAll(fds.back(), "GET /api/live HTTP/1.1\r\n" + host + "\r\n"));
  }
  for (int i = 0; i < 200 && server.Stats().streams < kPages; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.Stats().streams, kPages);
  // The first nine pages are read as the points come.
  std::vector<std::string> got(kPages);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char buf[65536];
    while (!done.load()) {
      std::vector<pollfd> p;
      for (int i = 0; i < kPages - 1; ++i) p.push_back({fds[static_cast<std::size_t>(i)], POLLIN, 0});
      if (::poll(p.data(), p.size(), 20) <= 0) continue;
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got[i].append(buf, static_cast<std::size_t>(n));
      }
    }
  });
  // A long status line: the last page's socket fills (a few hundred KB
  // unread).
  const std::string padding(1500, 'x');
  for (int i = 1; i <= kPoints; ++i) {
    RunPoint p;
    p.index = i;
    p.temp = 20.0f + static_cast<float>(i);
    snap.PointAdded(p);
    snap.StatusLine("Heating " + std::to_string(i) + " " + padding);
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(300ms);
  done = true;
  reader.join();
  got.back() = testing::ReadFor(fds.back(), 1500).bytes;
  for (int i = 0; i < kPages - 1; ++i) got[static_cast<std::size_t>(i)] += testing::ReadFor(fds[static_cast<std::size_t>(i)], 100).bytes;
  std::vector<int> all(kPoints);
  for (int i = 0; i < kPoints; ++i) all[static_cast<std::size_t>(i)] = i + 1;
  Streamed first;
  for (int i = 0; i < kPages; ++i) {
    const Streamed page = PointsOf(got[static_cast<std::size_t>(i)]);
    std::size_t same = 0;
    while (same < page.points.size() && same < all.size() && page.points[same] == all[same]) ++same;
    EXPECT_EQ(page.points, all) << "page " << i << " of " << kPages << ": " << page.points.size()
                                << " points, the same as the run's up to point " << same << " then "
                                << (same < page.points.size() ? page.points[same] : -1) << "; "
                                << got[static_cast<std::size_t>(i)].size() << " bytes, ending "
                                << got[static_cast<std::size_t>(i)].substr(got[static_cast<std::size_t>(i)].size() > 300 ? got[static_cast<std::size_t>(i)].size() - 300 : 0);
    if (i == 0) first = page;
  }
  EXPECT_EQ(server.Stats().streams, kPages) << "no page was cut off";
  EXPECT_GE(server.Stats().streamsBehind, 1) << "the last page's socket never filled";
  // Messages went to the pages together: far fewer than a message a point.
  ASSERT_GE(first.ids.size(), 3u);
  EXPECT_LT(static_cast<int>(first.ids.size()), kPoints);

  // A page back after a lost connection, with the id of a message in the
  // middle: the points after it, and no other.
  const std::string middle = first.ids[first.ids.size() / 2];
  const int had = std::atoi(middle.substr(middle.find(':') + 1).c_str());
  ASSERT_GT(had, 0);
  ASSERT_LT(had, kPoints);
  const int back = testing::Connect(server.Port());
  ASSERT_TRUE(testing::SendAll(back, "GET /api/live HTTP/1.1\r\n" + host + "Last-Event-ID: " + middle + "\r\n\r\n"));
  const Streamed resumed = PointsOf(testing::ReadFor(back, 500).bytes);
  EXPECT_EQ(resumed.points, std::vector<int>(all.begin() + had, all.end())) << "from " << middle;
  ::close(back);
  for (const int fd : fds) ::close(fd);
  snap.SetServer(nullptr);
}

// News coming faster than the streams' gap goes to a page together: after
// a quiet spell a point goes out the short delay after it came; the points
// that follow at once wait for the gap after that round and come as one
// message, every one of them, in order, none twice.
TEST(WebSnapshot, NewsComingFasterThanTheGapGoesToAPageInOneMessage) {
  testing::FakeClock clock;
  WebSnapshot snap(clock);
  web::ServeOptions o;
  o.limits.pushDelayMs = 5;
  o.limits.pushGapMs = 400;
  web::HttpServer server(o, snap);
  ASSERT_TRUE(server.ok()) << server.problem();
  snap.SetServer(&server);
  snap.RunStarted(RunStart{});
  const int fd = testing::Connect(server.Port());
  ASSERT_TRUE(
      testing::SendAll(fd, "GET /api/live HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n"));
  for (int i = 0; i < 200 && server.Stats().streams < 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.Stats().streams, 1);
  std::string bytes = testing::ReadFor(fd, 100).bytes;  // the stream's head and the run so far
  const auto point = [&snap](int i) {
    RunPoint p;
    p.index = i;
    p.temp = 100.0f + static_cast<float>(i);
    snap.PointAdded(p);
    snap.StatusLine("Heating " + std::to_string(i));
  };
  // Reads until the page has had point `last` (or 2 s); the milliseconds
  // since `from`.
  const auto until = [&](int last, std::chrono::steady_clock::time_point from) {
    const auto end = from + 2s;
    while (std::chrono::steady_clock::now() < end) {
      const Streamed s = PointsOf(bytes);
      if (!s.points.empty() && s.points.back() >= last) break;
      bytes += testing::ReadFor(fd, 10).bytes;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
  };
  std::this_thread::sleep_for(500ms);  // quiet for longer than the gap
  const auto first = std::chrono::steady_clock::now();
  point(1);
  EXPECT_LT(until(1, first), 300) << "a point after a quiet spell waits for the short delay only";
  const std::size_t messages = PointsOf(bytes).ids.size();
  for (int i = 2; i <= 6; ++i) point(i);
  // Its round came at least the delay after the first point; the next one
  // comes no sooner than the gap after that.
  const double together = until(6, first);
  EXPECT_GE(together, 400) << "the points that followed at once went out before the gap";
  EXPECT_LT(together, 1500);
  const Streamed s = PointsOf(bytes);
  EXPECT_EQ(s.points, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(s.ids.size(), messages + 1) << "points 2 to 6 came in more than one message";
  ::close(fd);
  snap.SetServer(nullptr);
}

TEST(WebSnapshot, ALongRunComesInMessagesOfBoundedSize) {
  testing::FakeClock clock;
  WebSnapshot snap(clock);
  snap.RunStarted(RunStart{});
  for (int i = 1; i <= 4500; ++i) {
    RunPoint p;
    p.index = i;
    p.temp = 25.0f + 0.1f * static_cast<float>(i);
    p.susIn = 3.0e-4f;
    p.runSeconds = static_cast<float>(i);
    snap.PointAdded(p);
  }
  web::LiveCursor cursor;
  std::vector<std::size_t> sizes;
  for (std::string m = snap.LiveUpdate(cursor); !m.empty(); m = snap.LiveUpdate(cursor)) sizes.push_back(m.size());
  EXPECT_EQ(cursor.points, 4500);
  EXPECT_EQ(sizes.size(), 3u);
  for (const std::size_t s : sizes) EXPECT_LT(s, 2000u * 60 + 4096);
}

// The run as it would be without the view: the same data file, byte for
// byte, while the view serves the hostile clients of the server's table and
// ten live pages.
TEST(WebSnapshot, TheRunIsUnaffectedByTheViewAndItsClients) {
  constexpr int kPoints = 600;
  std::string without;
  {
    FakeRun run;
    run.Run(kPoints);
    without = platform::ReadFile(run.specimen.dataFile).value_or("");
  }
  ASSERT_EQ(without.size(), (kPoints + 1) * kCurveRecordLength);

  FakeRun run;
  Watch w(run);
  web::ServeOptions o;
  o.network = true;
  o.key = "00112233445566778899aabbccddeeff";
  o.limits.idleMs = o.limits.headMs = 300;
  o.limits.sendMs = 500;
  // Every client here is at 127.0.0.1: the address's share is not what
  // this test is about.
  o.limits.maxPerAddress = 1000;
  o.limits.acceptsPerSecond = 100000;
  web::HttpServer server(o, w.snap);
  ASSERT_TRUE(server.ok()) << server.problem();
  w.snap.SetServer(&server);
  const int port = server.Port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0}, forbidden{0}, statusOk{0};
  std::atomic<long> liveBytes{0};
  std::vector<std::thread> clients;
  // Ten pages watching.
  for (int i = 0; i < 10; ++i)
    clients.emplace_back([&] {
      const int fd = testing::Connect(port);
      testing::SendAll(fd, "GET /api/live?key=" + o.key + " HTTP/1.1\r\n" + host + "\r\n");
      while (!done) liveBytes += static_cast<long>(testing::ReadFor(fd, 100).bytes.size());
      ::close(fd);
    });
  // Hostile and ordinary requests, over and over.
  clients.emplace_back([&] {
    const std::string big(1 << 20, 'a');
    std::vector<int> held;
    while (!done) {
      forbidden += testing::Exchange(port, "GET /api/status HTTP/1.1\r\n" + host + "\r\n", 500).status == 403;
      testing::Exchange(port, "POST /api/status?key=" + o.key + " HTTP/1.1\r\n" + host + "\r\n", 500);
      testing::Exchange(port, "GET /%2e%2e/etc/passwd?key=" + o.key + " HTTP/1.1\r\n" + host + "\r\n", 500);
      testing::Exchange(port, "GET /?key=" + o.key + " HTTP/1.1\r\n" + host + "X-Big: " + big + "\r\n\r\n", 500);
      testing::Exchange(port, "GET /?" + std::string(100000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 500);
      statusOk += testing::Exchange(port, "GET /api/status?key=" + o.key + " HTTP/1.1\r\n" + host + "\r\n", 500).status == 200;
      testing::Exchange(port, "GET /api/points?from=0&key=" + o.key + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 500);
      for (int i = 0; i < 50; ++i) held.push_back(testing::Connect(port));
      if (held.size() > 200) {
        for (const int fd : held) ::close(fd);
        held.clear();
      }
      ++rounds;
    }
    for (const int fd : held) ::close(fd);
  });
  run.Run(kPoints);
  // The clients go on a little after the run's end too.
  std::this_thread::sleep_for(200ms);
  done = true;
  for (auto& t : clients) t.join();
  w.snap.SetServer(nullptr);
  const std::string with = platform::ReadFile(run.specimen.dataFile).value_or("");
  std::printf("  %d rounds of hostile requests, %d refused without the key, %d status answers, %ld bytes to ten pages\n",
              rounds.load(), forbidden.load(), statusOk.load(), liveBytes.load());
  EXPECT_GE(rounds.load(), 1);
  EXPECT_GE(forbidden.load(), 1);
  EXPECT_GT(liveBytes.load(), 10 * 1000);
  EXPECT_EQ(with, without) << "the data file made with the view differs";
  // The data file itself, as the page's link gives it.
  std::string bytes, name;
  ASSERT_TRUE(w.snap.DataFile(&bytes, &name));
  EXPECT_EQ(name, "WEB-1.cur");
  EXPECT_EQ(bytes, with);
  // A record being appended is left out: whole records only.
  {
    std::FILE* f = std::fopen(run.specimen.dataFile.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("   12.5  half a rec", f);
    std::fclose(f);
  }
  ASSERT_TRUE(w.snap.DataFile(&bytes, &name));
  EXPECT_EQ(bytes, with);
  EXPECT_EQ(w.snap.PointsCsv(0), ExportCsv(run.specimen.dataFile));
}

}  // namespace
}  // namespace quirel
