// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/web_snapshot.h"

#include <sys/stat.h>

#include <QDateTime>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/curve_format.h"
#include "link/run_settings.h"
#include "link/temperature_unit.h"
#include "display/curve_overlay.h"
#include "display/plot_model.h"
#include "link/point_record.h"
#include "link/text_format.h"
#include "platform/files.h"

namespace quirel {

namespace {

void AppendJsonString(std::string& out, const std::string& raw) {
  // Names and monitor lines may hold 8-bit Latin-1 bytes: UTF-8 for JSON.
  // Plain ASCII (the usual case, every message) is that already.
  std::string converted;
  std::string_view s = raw;
  // The conversion is paid for only when some byte is 0x80 or above.
  if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    converted = Name_Utf8(raw);
    s = converted;
  }
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the characters taken as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\' && c != '<') continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;  // never markup, wherever it ends up
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out += '"';
}

// 24 bytes hold any long long: at most 19 digits and a sign.
void AppendInteger(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// NaN and infinities have no JSON form and are written null; any other value gets the shortest
// text that reads back as the same float.
void AppendNumber(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void Field(std::string& out, const char* name, const std::string& value) {
  out += '"';
  out += name;
  out += "\":";
  AppendJsonString(out, value);
  out += ',';
}

// Like its string twin, it always ends with a comma; the caller closes the object after its last
// field.
void Field(std::string& out, const char* name, long long value) {
  out += '"';
  out += name;
  out += "\":";
  AppendInteger(out, value);
  out += ',';
}

// Six hex digits from the low 24 bits, highest nibble first: 0xff8000 gives "#ff8000". Any bits
// above the 24th are ignored.
std::string Colour(unsigned rgb) {
  static const char* hex = "0123456789abcdef";
  std::string b = "#";
  for (int shift = 20; shift >= 0; shift -= 4) b += hex[(rgb >> shift) & 15];
  return b;
}

// An absent value is written null, and so is a non-finite one, through AppendNumber.
void OptionalNumber(std::string& out, const char* name, const std::optional<float>& v) {
  out += '"';
  out += name;
  out += "\":";
  if (v)
    AppendNumber(out, *v);
  else
    out += "null";
  out += ',';
}

// Seconds from milliseconds, to a tenth; null when there is no such time.
void Age(std::string& out, const char* name, std::int64_t since, std::int64_t now) {
  out += '"';
  out += name;
  out += "\":";
  if (since < 0) {
    out += "null,";
    return;
  }
  // A negative difference counts as 0, and the milliseconds are truncated to tenths: 12345 ms
  // gives 123 tenths, written "12.3".
  const std::int64_t tenths = std::max<std::int64_t>(0, now - since) / 100;
  AppendInteger(out, tenths / 10);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
  out += ',';
}

// A Prometheus label value: backslash, quote and line end escaped.
std::string LabelValue(const std::string& raw) {
  std::string out;
  for (const char c : Name_Utf8(raw)) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
      out += c;
  }
  return out;
}

// The shortest text that reads back as the same value: a reading (float)
// is not given digits it never had.
template <typename T>
std::string MetricNumber(T v) {
  // Non-finite values become "NaN", which the Prometheus text format accepts.
  if (!std::isfinite(v)) return "NaN";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// "yyyy-MM-dd hh:mm:ss"; empty for no time.
std::string Stamp(const QDateTime& t) {
  if (!t.isValid()) return {};
  const QDate d = t.date();
  const QTime h = t.time();
  const int year = d.year();
  // The fast path below writes exactly four year digits and two digits a field, so a negative year
  // or one beyond 9999 goes through snprintf instead.
  if (year < 0 || year > 9999) {
    char b[48];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", year, d.month(), d.day(), h.hour(), h.minute(),
                  h.second());
    return b;
  }
  // Made for every live message: digits put in place, not printf.
  char b[19];
  const auto two = [&b](int at, int v) {
    b[at] = static_cast<char>('0' + v / 10);
    b[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(0, year / 100);
  two(2, year % 100);
  b[4] = '-';
  two(5, d.month());
  b[7] = '-';
  two(8, d.day());
  b[10] = ' ';
  two(11, h.hour());
  b[13] = ':';
  two(14, h.minute());
  b[16] = ':';
  two(17, h.second());
  // The 19 characters are taken by length, so the buffer needs no terminator.
  return std::string(b, sizeof b);
}

// The text after the last '/'; a path that ends in '/' gives an empty name.
std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The point is stored before the count is published with release, so a reader that loads the count
// with acquire sees every point below it. Blocks are allocated kBlock points at a time when first
// reached and are never moved, so points already written stay in place. At kMaxPoints nothing is
// stored and false is returned.
bool WebSnapshot::Points::Append(const Point& p) {
  const int n = count_.load(std::memory_order_relaxed);
  if (n >= kMaxPoints) return false;
  auto& block = blocks_[static_cast<std::size_t>(n / kBlock)];
  if (!block) block = std::make_unique<Point[]>(kBlock);
  block[n % kBlock] = p;
  count_.store(n + 1, std::memory_order_release);
  return true;
}

// Run numbers start from the wall-clock milliseconds times 100, so a run after a restart is
// numbered above the earlier ones, and a live page that outlasts a restart sees a run it does not
// hold and starts over. Ages use the steady clock, which ignores changes to the system time.
WebSnapshot::WebSnapshot(platform::Clock& clock)
    : clock_(clock), runBase_(QDateTime::currentMSecsSinceEpoch() * 100), monotonic_([] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
      }) {}

WebSnapshot::~WebSnapshot() = default;

std::string WebSnapshot::Now() { return Stamp(clock_.Now()); }

// Called with mutex_ held; LiveUpdate compares version_ with the cursor's version to tell whether
// anything changed.
void WebSnapshot::Touch() {
  ++version_;
}

// Every notifier calls this after its lock is released, so the server's Changed never runs while
// mutex_ is held; with no server set, nothing is told.
void WebSnapshot::Tell() {
  if (web::Server* s = server_.load()) s->Changed();
}

// Example: v = 23.45f (23.4500007...) with "0.0" and width 6: scaled is 234.500007..., n is 235,
// which has 3 digits, plus the point makes 4, which is at most 6, so 23.5f is returned without
// making text. A field too long for its width is written by keeping the rightmost characters, so
// it must take the text path below.
float WebSnapshot::File_Value(float v, const char* pattern, std::size_t width) {
  // As the writer puts it in the file (Format_Dot, right-justified, the
  // rightmost characters kept) and the reader takes it back (trimmed,
  // from_chars).
  //
  // The run's thread asks this three times a point: the usual fields (no
  // or one decimal, a value that fits) are worked out without the text,
  // which was two thirds of the snapshot's work a point. The writer rounds
  // the exact binary value half away from zero; |v| * 10 of a float is
  // exact in a double, and so is adding a half below 2^24. The field reads
  // back as n / 10^decimals, which one float division rounds as the reader
  // does (n is exact in a float).
  const int decimals = std::strcmp(pattern, "0.0") == 0 ? 1 : std::strcmp(pattern, "0") == 0 ? 0 : -1;
  if (decimals >= 0 && std::isfinite(v)) {
    const double scaled = std::fabs(static_cast<double>(v)) * (decimals == 1 ? 10.0 : 1.0);
    if (scaled < 1e7) {
      const double n = std::floor(scaled + 0.5);
      std::size_t length = 1;  // the digits of n, at least one more than the decimals
      // Counts the digits of n: for 235, d is 10 and then 100, both at most 235, so length is 3.
      for (double d = 10; d <= n; d *= 10) ++length;
      // With one decimal, n = 5 is written "0.5": the leading zero makes the length at least 2.
      length = std::max<std::size_t>(length, static_cast<std::size_t>(decimals) + 1);
      const bool minus = std::signbit(v) && n > 0;  // "-0.0" is written "0.0"
      length += (decimals > 0 ? 1 : 0) + (minus ? 1 : 0);  // the point, the sign
      if (length <= width) {
        const float magnitude = decimals == 1 ? static_cast<float>(n) / 10.0f : static_cast<float>(n);
        return minus ? -magnitude : magnitude;
      }
    }
  }
  const std::string field = Str_RJust(Format_Dot(v, pattern), width);
  const auto a = field.find_first_not_of(' ');
  // An all-blank field reads as 0, and so does one that from_chars cannot parse.
  if (a == std::string::npos) return 0;
  float out = 0;
  const auto r = std::from_chars(field.data() + a, field.data() + field.size(), out);
  return r.ec == std::errc() ? out : 0;
}

// Example: "## Timeout: port 2" loses "##", is cut at the colon and trimmed to "Timeout". A kind
// without any letter is "other". The kind is capped at 48 characters, and trailing '!' and '.' are
// dropped.
std::string WebSnapshot::Fault_Kind(const std::string& line) {
  std::string t = line.rfind("##", 0) == 0 ? line.substr(2) : line;
  // What follows a colon or "=" is the case's detail (a file, a number);
  // two blanks start the time stamp.
  const auto stop = t.find_first_of(":=");
  if (stop != std::string::npos) t.resize(stop);
  // The search for two blanks starts after the leading blanks, so the blanks after "##" do not cut
  // the kind to nothing.
  if (const auto two = t.find("  ", t.find_first_not_of(' ')); two != std::string::npos) t.resize(two);
  const auto a = t.find_first_not_of(" \t");
  if (a == std::string::npos) return "other";
  t = t.substr(a, t.find_last_not_of(" \t!.") - a + 1);
  if (t.size() > 48) t.resize(48);
  bool letter = false;
  for (const char c : t) letter = letter || std::isalpha(static_cast<unsigned char>(c));
  return letter ? t : "other";
}

// A cell that starts with =, +, -, @, a tab or a carriage return can be taken by a spreadsheet as
// a formula; a leading quote keeps it as text.
std::string WebSnapshot::Csv_Text(const std::string& text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) return "'" + text;
  return text;
}

// Only lines that begin with one of these prefixes become events; MonitorLine ignores every other
// line.
bool WebSnapshot::Is_Event(const std::string& line) {
  for (const char* start : {"##", "->", "START of measurement", "END of measurement", "Measurement ", "Aborted by",
                            "QUIT"})
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

void WebSnapshot::SetColours(unsigned heating, unsigned cooling) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_.heating = heating;
    state_.cooling = cooling;
    Touch();
  }
  Tell();
}

// lastExchangeMs moves only on a sample that was exchanged; neither the version nor the server is
// touched.
void WebSnapshot::UnitSampled(const UnitSample& sample) {
  const std::int64_t ms = Monotonic();
  const std::lock_guard<std::mutex> lock(mutex_);
  state_.unit = sample;
  if (sample.exchanged) state_.lastExchangeMs = ms;
  // Read by the status and the metrics when asked; the live pages are not
  // woken for it.
}

// The point store is allocated before the lock is taken. The state is reset, but the colours, the
// unit sample, the last exchange and the previous run's summary are carried over. The new store
// replaces the old one; a reader still holding the old shared_ptr keeps its points. The intervals
// are cleared so that the median does not mix runs.
void WebSnapshot::RunStarted(const RunStart& start) {
  auto points = std::make_shared<Points>();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const unsigned heating = state_.heating, cooling = state_.cooling;
    const auto unit = state_.unit;
    const std::int64_t lastExchange = state_.lastExchangeMs;
    const std::int64_t run = state_.run == 0 ? runBase_ + 1 : state_.run + 1;
    std::optional<Summary> last = std::move(state_.summary);
    state_ = State{};
    state_.run = run;
    state_.running = true;
    state_.start = start;
    state_.fileName = BaseName(start.dataFile);
    state_.heating = heating;
    state_.cooling = cooling;
    state_.summary = std::move(last);
    state_.unit = unit;
    state_.lastExchangeMs = lastExchange;
    state_.updated = clock_.Now();
    Heard(state_);
    intervals_.clear();
    points_ = std::move(points);
    Touch();
  }
  Tell();
}

// The file values are worked out before the lock is taken. The interval is the median of the last
// nine gaps at most: with gaps of 1000, 1010 and 5000 ms, nth_element picks 1010, so one slow gap
// does not move it. No gap is counted before the run's second point.
void WebSnapshot::PointAdded(const RunPoint& p) {
  Point w;
  w.temp = p.temp;
  w.k = p.susIn * 1000000.0f;
  w.runSeconds = p.runSeconds;
  // The data file's fields 1, 3 and 22 (see RunEngine::Point_Measure and
  // Curve_AppendRecord).
  w.fileTemp = File_Value(p.temp, "0.0", 6);
  w.fileTsus = File_Value(p.susIn * 1000000.0f, "0.0", 9);
  w.fileTime = File_Value(p.cycleSeconds, "0", 7);
  const QDateTime now = clock_.Now();
  const std::int64_t ms = Monotonic();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!points_) points_ = std::make_shared<Points>();
    if (state_.lastPointMs >= 0 && p.index > 1) {
      intervals_.push_back(ms - state_.lastPointMs);
      if (intervals_.size() > 9) intervals_.pop_front();
      std::array<std::int64_t, 9> sorted{};
      const auto n = static_cast<std::ptrdiff_t>(intervals_.size());
      std::copy(intervals_.begin(), intervals_.end(), sorted.begin());
      std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.begin() + n);
      state_.intervalMs = sorted[static_cast<std::size_t>(n / 2)];
    }
    state_.lastPointMs = ms;
    state_.lastNewsMs = ms;
    state_.k = w.k;
    state_.heatVolts = p.heatVolts;
    state_.heatAmps = p.heatAmps;
    state_.heatPower = p.heatPower;
    state_.water = p.water;
    // The point's index is the run's; a store that is full keeps counting.
    if (p.index == points_->size() + 1 && !points_->Append(w)) state_.full = true;
    state_.points = p.index;
    state_.temp = p.temp;
    state_.runSeconds = p.runSeconds;
    state_.lastPointAt = now;
    state_.updated = now;
    Touch();
  }
  Tell();
}

void WebSnapshot::PhaseChanged(RunPhase phase) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_.phase = RunPhase_Text(phase);
    state_.updated = clock_.Now();
    Heard(state_);
    Touch();
  }
  Tell();
}

void WebSnapshot::SettingsChanged(const RunSettings& settings) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Between runs, settings changes are ignored: the version is not changed and nothing is told.
    if (!state_.running) return;
    // The status shows the settings in force, as the run's start told them.
    state_.start.tmax = state_.start.unit->RunTmax(settings);
    state_.start.tmin = state_.start.unit->RunTmin(settings);
    state_.start.heatRate = settings.iheat;
    state_.start.lingerMinutes = settings.linger;
    state_.updated = clock_.Now();
    Heard(state_);
    Touch();
  }
  Tell();
}

void WebSnapshot::StatusLine(const std::string& text) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_.statusLine = text;
    Heard(state_);
    Touch();
  }
  Tell();
}

// The summary outlives this run: RunStarted carries it into the next run's state until the next
// RunEnded replaces it.
void WebSnapshot::RunEnded(const RunEnd& end) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    Summary s;
    s.report = end.report;
    s.points = end.points;
    s.pointsOnDisk = end.pointsOnDisk;
    s.stopped = end.stopped;
    s.specimen = state_.start.specimen;
    s.fileName = state_.fileName;
    s.started = state_.start.started;
    const QDateTime ended = clock_.Now();
    s.ended = Stamp(ended);
    state_.summary = std::move(s);
    state_.running = false;
    state_.phase.clear();
    state_.statusLine.clear();
    state_.updated = ended;
    Heard(state_);
    Touch();
  }
  Tell();
}

// Only consecutive identical lines are merged. Fault counts keep at most 32 distinct kinds; later
// new kinds are added to "other". Events are numbered from 1, and the oldest are dropped beyond
// kMaxEvents.
void WebSnapshot::MonitorLine(bool, const std::string& line) {
  if (!Is_Event(line)) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The same line in both monitor files is one event.
    if (line == lastEventText_) return;
    lastEventText_ = line;
    if (line.rfind("##", 0) == 0) {
      const std::string kind = Fault_Kind(line);
      // A bounded number of kinds: the rest are counted together.
      if (faults_.count(kind) || faults_.size() < 32)
        ++faults_[kind];
      else
        ++faults_["other"];
    }
    Heard(state_);
    events_.push_back({++eventSeq_, Now(), line});
    while (events_.size() > static_cast<std::size_t>(kMaxEvents)) events_.pop_front();
    Touch();
  }
  Tell();
}

// A run of 0 means no run has started, so start.unit is dereferenced only when run is not 0.
std::string WebSnapshot::StateJson(const State& s, std::int64_t nowMs) {
  std::string out;
  // Room for the usual status at once (about 650 bytes), not grown a field
  // at a time.
  out.reserve(1024 + s.statusLine.size() + s.start.specimen.size());
  out += '{';
  Field(out, "state", s.running ? "running" : "idle");
  Field(out, "run", s.run);
  Field(out, "specimen", s.start.specimen);
  Field(out, "unit", s.run == 0 ? "" : s.start.unit->word());
  Field(out, "phase", s.phase);
  Field(out, "statusLine", s.statusLine);
  out += "\"temperature\":";
  if (s.temp)
    AppendNumber(out, *s.temp);
  else
    out += "null";
  out += ",\"target\":";
  // The target is given only while a run is on.
  if (s.run != 0 && s.running) {
    // Only a cooling run heads for its minimum.
    const bool toMin = s.phase == RunPhase_Text(RunPhase::Cooling);
    out += std::to_string(toMin ? s.start.tmin : s.start.tmax);
  } else {
    out += "null";
  }
  out += ',';
  if (s.run != 0) {
    Field(out, "tmax", s.start.tmax);
    Field(out, "tmin", s.start.tmin);
  } else {
    out += "\"tmax\":null,\"tmin\":null,";
  }
  Field(out, "points", s.points);
  out += "\"pointsKept\":" + std::string(s.full ? "false" : "true") + ",";
  // The file's name only: where it lies in the operator's home is nobody's
  // business on the network.
  Field(out, "fileName", s.fileName);
  // The unit's readings with the last point.
  OptionalNumber(out, "heatVolts", s.heatVolts);
  OptionalNumber(out, "heatAmps", s.heatAmps);
  OptionalNumber(out, "water", s.water);
  Field(out, "started", s.start.started);
  out += "\"runSeconds\":";
  AppendNumber(out, s.runSeconds);
  out += ',';
  const std::string lastPoint = Stamp(s.lastPointAt);
  Field(out, "lastPoint", lastPoint);
  // A point's own news: the same time, made once.
  Field(out, "updated", s.updated == s.lastPointAt ? lastPoint : Stamp(s.updated));
  // How old the news is (seconds), and how far apart points have come.
  Age(out, "lastPointAge", s.lastPointMs, nowMs);
  Age(out, "updatedAge", s.lastNewsMs, nowMs);
  // Called with since 0 and now equal to the interval, this writes the interval itself in seconds;
  // with no interval, since is -1 and the field is null.
  Age(out, "pointInterval", s.intervalMs < 0 ? -1 : 0, s.intervalMs);
  out += "\"colours\":{\"heating\":\"" + Colour(s.heating) + "\",\"cooling\":\"" + Colour(s.cooling) + "\"},";
  out += "\"summary\":";
  if (s.summary) {
    out += '{';
    Field(out, "report", s.summary->report);
    Field(out, "specimen", s.summary->specimen);
    Field(out, "fileName", s.summary->fileName);
    Field(out, "started", s.summary->started);
    Field(out, "ended", s.summary->ended);
    Field(out, "points", s.summary->points);
    Field(out, "pointsOnDisk", s.summary->pointsOnDisk);
    out += "\"stopped\":" + std::string(s.summary->stopped ? "true" : "false") + "}";
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

std::string WebSnapshot::EventsJson(const std::deque<Event>& events, std::size_t first) {
  std::string out = "[";
  for (std::size_t i = first; i < events.size(); ++i) {
    if (i > first) out += ',';
    out += "{\"time\":";
    AppendJsonString(out, events[i].time);
    out += ",\"text\":";
    AppendJsonString(out, events[i].text);
    out += '}';
  }
  out += ']';
  return out;
}

// The state and the last kEventsInStatus events are copied under the lock and turned into JSON
// outside it. The closing brace is removed so that the events can be added as a last field.
std::string WebSnapshot::StatusJson() {
  State s;
  std::deque<Event> events;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    s = state_;
    const std::size_t keep = std::min(events_.size(), static_cast<std::size_t>(kEventsInStatus));
    events.assign(events_.end() - static_cast<std::ptrdiff_t>(keep), events_.end());
  }
  std::string out = StateJson(s, Monotonic());
  out.pop_back();
  out += ",\"events\":" + EventsJson(events, 0) + "}";
  return out;
}

// from is the number of points the caller already has: from at or past count gives only the
// header, and a negative from starts at the first point. Points are numbered from 1 in the CSV.
std::string WebSnapshot::PointsCsv(std::int64_t from) {
  std::shared_ptr<Points> points;
  std::string name;
  int count = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    points = points_;
    name = state_.fileName;
  }
  if (points) count = points->size();
  std::string out = kCsvPointsHeader;
  if (from >= count) return out;
  // The branches need every point so far: as the export splits the file now.
  PointStore raw(static_cast<std::size_t>(count) + 1);
  // The branch names need the whole curve, so every point's file temperature is put into a
  // PointStore indexed from 1, in field 1, even when only the last few points are sent.
  for (int i = 0; i < count; ++i) raw[static_cast<std::size_t>(i) + 1][1] = (*points)[i].fileTemp;
  const std::vector<const char*> branch = Csv_Branch_Names(raw, count);
  const std::string field = Csv_Field(Csv_Text(name));
  out.reserve(out.size() + static_cast<std::size_t>(count - from) * (field.size() + 40));
  for (int i = static_cast<int>(std::max<std::int64_t>(from, 0)); i < count; ++i) {
    const Point& p = (*points)[i];
    out += field;
    out += ',' + std::to_string(i + 1) + ',' + branch[static_cast<std::size_t>(i) + 1] + ',' + Csv_Number(p.fileTemp) +
           ',' + Csv_Number(p.fileTsus) + ',' + Csv_Number(p.fileTime) + "\r\n";
  }
  return out;
}

// Returns empty when the cursor already has this version. A cursor equal to the cached one, at the
// same version, point count and last event, gets the cached message. mutex_ is taken before
// cacheMutex_, and the later cache update takes cacheMutex_ alone. A message carries at most
// kPointsPerMessage points. Points are numbered from 1, as the run numbers them.
std::string WebSnapshot::LiveUpdate(web::LiveCursor& cursor) {
  State s;
  std::shared_ptr<Points> points;
  std::int64_t version = 0, lastEvent = 0;
  std::deque<Event> events;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    version = version_;
    lastEvent = eventSeq_;
    if (cursor.version == version) return {};
    const std::int64_t count = points_ ? points_->size() : 0;
    // Ten pages at the same place: the message made for the first.
    {
      const std::lock_guard<std::mutex> cached(cacheMutex_);
      if (cache_.in == cursor && cache_.version == version && cache_.points == count && cache_.events == lastEvent) {
        cursor = cache_.out;
        return cache_.message;
      }
    }
    s = state_;
    points = points_;
    // Every kept event numbered after the cursor's last is sent.
    for (const Event& e : events_)
      if (e.seq > cursor.events) events.push_back(e);
  }
  const std::int64_t count = points ? points->size() : 0;
  // A different run, or a cursor ahead of the store (as with a new run's store), starts the page
  // over from the first point, with reset true.
  const bool reset = cursor.run != s.run || cursor.points > count;
  const std::int64_t from = reset ? 0 : cursor.points;
  const std::int64_t to = std::min<std::int64_t>(count, from + kPointsPerMessage);
  const web::LiveCursor in = cursor;
  const std::string status = StateJson(s, Monotonic());
  std::string out;
  out.reserve(status.size() + 64 + static_cast<std::size_t>(to - from) * 48);
  out += "{\"run\":";
  AppendInteger(out, s.run);
  out += reset ? ",\"reset\":true,\"status\":" : ",\"reset\":false,\"status\":";
  out += status;
  out += ",\"points\":[";
  for (std::int64_t i = from; i < to; ++i) {
    const Point& p = (*points)[static_cast<int>(i)];
    if (i > from) out += ',';
    out += '[' + std::to_string(i + 1) + ',';
    AppendNumber(out, p.temp);
    out += ',';
    AppendNumber(out, p.k);
    out += ',';
    AppendNumber(out, p.runSeconds);
    out += ']';
  }
  out += "],\"events\":" + EventsJson(events, 0) + "}";
  cursor.run = s.run;
  cursor.points = to;
  cursor.events = lastEvent;
  // Still behind: the version is not taken yet, so the next call goes on.
  cursor.version = to == count ? version : -1;
  {
    const std::lock_guard<std::mutex> lock(cacheMutex_);
    cache_.in = in;
    cache_.out = cursor;
    cache_.version = version;
    cache_.points = count;
    cache_.events = lastEvent;
    cache_.message = out;
  }
  return out;
}

// Only the four fields it needs are copied under the lock. The last Age leaves a trailing comma,
// which is replaced by the closing brace.
std::string WebSnapshot::Heartbeat() {
  State s;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    s.running = state_.running;
    s.lastPointMs = state_.lastPointMs;
    s.lastNewsMs = state_.lastNewsMs;
    s.intervalMs = state_.intervalMs;
  }
  std::string out = "{";
  out += std::string("\"running\":") + (s.running ? "true," : "false,");
  const std::int64_t now = Monotonic();
  Age(out, "lastPointAge", s.lastPointMs, now);
  Age(out, "updatedAge", s.lastNewsMs, now);
  Age(out, "pointInterval", s.intervalMs < 0 ? -1 : 0, s.intervalMs);
  out.back() = '}';
  return out;
}

// The extension is dropped unless the dot is the first character. Every character other than a
// letter, digit, '-', '_' or '.' becomes '_': "run 7.cur" gives "run_7.csv". A name of nothing but
// dots and underscores, or an empty one, becomes "points".
std::string WebSnapshot::PointsFileName() {
  std::string name;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    name = state_.fileName;
  }
  // The data file's name with ".csv" for its extension, in plain characters.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  std::string out;
  for (const char c : name)
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
  if (out.empty() || out.find_first_not_of("._") == std::string::npos) out = "points";
  return out + ".csv";
}

bool WebSnapshot::DataFile(std::string* bytes, std::string* name) {
  std::string path, file;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    path = state_.start.dataFile;
    file = state_.fileName;
  }
  // The run's own file (the request names nothing), read on the server's
  // thread; the program appends to it meanwhile, so a record being written
  // is left out.
  struct stat st {};
  // The file must be a regular file and no larger than kMaxDataFileBytes.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxDataFileBytes)
    return false;
  auto text = platform::ReadFile(path);
  if (!text) return false;
  // Only whole records are kept: any bytes beyond the last multiple of kCurveRecordLength are cut
  // off.
  text->resize(text->size() - text->size() % kCurveRecordLength);
  *bytes = std::move(*text);
  std::string safe;
  // The same character rule as PointsFileName, but the extension is kept; an empty name becomes
  // "data.cur".
  for (const char c : file)
    safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
  *name = safe.empty() ? "data.cur" : safe;
  return true;
}

// The state and the fault counts are copied under the lock; the text is built outside it.
std::string WebSnapshot::Metrics() {
  State s;
  std::map<std::string, std::int64_t> faults;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    s = state_;
    faults = faults_;
  }
  const std::int64_t now = Monotonic();
  std::string out;
  auto gauge = [&out](const char* name, const char* help, const std::string& value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" + name + " " + value + "\n";
  };
  auto optional = [&](const char* name, const char* help, const std::optional<float>& v) {
    gauge(name, help, v ? MetricNumber(*v) : "NaN");
  };
  const std::string specimen = LabelValue(s.start.specimen);
  gauge("quirel_run_active", "1 while a run is on, 0 between runs.", s.running ? "1" : "0");
  out += "# HELP quirel_run_phase The run's phase: 1 for the phase it is in.\n# TYPE quirel_run_phase gauge\n";
  // One line for each of the five phases: 1 only for the phase the run is in while it is on, 0 for
  // all the others.
  for (const RunPhase p : {RunPhase::Heating, RunPhase::Holding, RunPhase::Cooling, RunPhase::Warming,
                           RunPhase::WaitingNitrogen})
    out += std::string("quirel_run_phase{phase=\"") + RunPhase_Text(p) + "\"} " +
           (s.running && s.phase == RunPhase_Text(p) ? "1" : "0") + "\n";
  out += "# HELP quirel_run_info The run shown: its specimen and data file.\n# TYPE quirel_run_info gauge\n";
  out += "quirel_run_info{specimen=\"" + specimen + "\",file=\"" + LabelValue(s.fileName) + "\"} 1\n";
  gauge("quirel_run_points", "Points of the run so far (of the last run between runs).", std::to_string(s.points));
  // The unit's readings as last sampled (between runs too), else those of
  // the last point.
  const bool sampled = s.unit && s.unit->linked && s.unit->unit;
  gauge("quirel_link_up", "1 while the program has its link to the instrument.",
        s.unit ? (s.unit->linked ? "1" : "0") : "NaN");
  optional("quirel_temperature_celsius", "Temperature of the unit (degC).",
           sampled ? std::optional<float>(s.unit->temp) : s.temp);
  optional("quirel_susceptibility_1e6_si", "Bulk susceptibility with the last point (1e-6 SI).", s.k);
  optional("quirel_heater_volts", "Heating voltage (V).", sampled ? std::optional<float>(s.unit->heatVolts) : s.heatVolts);
  optional("quirel_heater_amperes", "Heating current (A).", sampled ? std::optional<float>(s.unit->heatAmps) : s.heatAmps);
  optional("quirel_heater_power", "Heating power with the last point.", s.heatPower);
  optional("quirel_water_litres_per_minute", "Cooling water flow (l/min).",
           sampled ? std::optional<float>(s.unit->water) : s.water);
  // Seconds from the steady-clock milliseconds; a time that never happened gives NaN.
  auto age = [&](std::int64_t since) {
    return since < 0 ? std::string("NaN") : MetricNumber(static_cast<double>(std::max<std::int64_t>(0, now - since)) / 1000.0);
  };
  gauge("quirel_seconds_since_last_point", "Seconds since the run's last point.", age(s.lastPointMs));
  gauge("quirel_seconds_since_last_exchange",
        "Seconds since the program's last exchange with the instrument (sampled each second).",
        age(s.lastExchangeMs));
  gauge("quirel_seconds_since_last_news", "Seconds since the run's last news (a point, a phase, a status or monitor line).",
        age(s.lastNewsMs));
  gauge("quirel_point_interval_seconds", "The run's recent time between points (median).",
        s.intervalMs < 0 ? "NaN" : MetricNumber(static_cast<double>(s.intervalMs) / 1000.0));
  out += "# HELP quirel_faults_total Fault lines (\"##\") in the monitor file since the program started, by kind.\n"
         "# TYPE quirel_faults_total counter\n";
  // One counter line for each kind, in the map's key order.
  for (const auto& [kind, n] : faults)
    out += "quirel_faults_total{kind=\"" + LabelValue(kind) + "\"} " + std::to_string(n) + "\n";
  return out;
}

}  // namespace quirel
