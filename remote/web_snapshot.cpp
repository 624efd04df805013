#include "remote/web_snapshot.h"

#include <QDateTime>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "datafile/curve_format.h"
#include "display/curve_overlay.h"
#include "display/plot_model.h"
#include "link/point_record.h"
#include "link/text_format.h"

namespace quirel {

namespace {

void AppendJsonString(std::string& out, const std::string& raw) {
  // Names and monitor lines may hold 8-bit Latin-1 bytes: UTF-8 for JSON.
  const std::string s = Name_Utf8(raw);
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;  // never markup, wherever it ends up
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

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

void Field(std::string& out, const char* name, long long value) {
  out += '"';
  out += name;
  out += "\":" + std::to_string(value) + ",";
}

std::string Colour(unsigned rgb) {
  char b[8];
  std::snprintf(b, sizeof b, "#%06x", rgb & 0xFFFFFF);
  return b;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool WebSnapshot::Points::Append(const Point& p) {
  const int n = count_.load(std::memory_order_relaxed);
  if (n >= kMaxPoints) return false;
  auto& block = blocks_[static_cast<std::size_t>(n / kBlock)];
  if (!block) block = std::make_unique<Point[]>(kBlock);
  block[n % kBlock] = p;
  count_.store(n + 1, std::memory_order_release);
  return true;
}

WebSnapshot::WebSnapshot(platform::Clock& clock)
    : clock_(clock), runBase_(QDateTime::currentMSecsSinceEpoch() * 100) {}

WebSnapshot::~WebSnapshot() = default;

std::string WebSnapshot::Now() {
  return clock_.Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
}

void WebSnapshot::Touch() {
  ++version_;
}

void WebSnapshot::Tell() {
  if (web::Server* s = server_.load()) s->Changed();
}

float WebSnapshot::File_Value(float v, const char* pattern, std::size_t width) {
  // As the writer puts it in the file (Format_Dot, right-justified, the
  // rightmost characters kept) and the reader takes it back (trimmed,
  // from_chars).
  const std::string field = Str_RJust(Format_Dot(v, pattern), width);
  const auto a = field.find_first_not_of(' ');
  if (a == std::string::npos) return 0;
  float out = 0;
  const auto r = std::from_chars(field.data() + a, field.data() + field.size(), out);
  return r.ec == std::errc() ? out : 0;
}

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

void WebSnapshot::RunStarted(const RunStart& start) {
  auto points = std::make_shared<Points>();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const unsigned heating = state_.heating, cooling = state_.cooling;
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
    state_.updated = Now();
    points_ = std::move(points);
    Touch();
  }
  Tell();
}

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
  const std::string now = Now();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!points_) points_ = std::make_shared<Points>();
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
    state_.updated = Now();
    Touch();
  }
  Tell();
}

void WebSnapshot::StatusLine(const std::string& text) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_.statusLine = text;
    Touch();
  }
  Tell();
}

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
    s.ended = Now();
    state_.summary = std::move(s);
    state_.running = false;
    state_.phase.clear();
    state_.statusLine.clear();
    state_.updated = state_.summary->ended;
    Touch();
  }
  Tell();
}

void WebSnapshot::MonitorLine(bool, const std::string& line) {
  if (!Is_Event(line)) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The same line in both monitor files is one event.
    if (line == lastEventText_) return;
    lastEventText_ = line;
    events_.push_back({++eventSeq_, Now(), line});
    while (events_.size() > static_cast<std::size_t>(kMaxEvents)) events_.pop_front();
    Touch();
  }
  Tell();
}

std::string WebSnapshot::StateJson(const State& s) {
  std::string out = "{";
  Field(out, "state", s.running ? "running" : "idle");
  Field(out, "run", s.run);
  Field(out, "specimen", s.start.specimen);
  Field(out, "unit", s.run == 0 ? "" : s.start.cryo ? "cryostat" : "furnace");
  Field(out, "phase", s.phase);
  Field(out, "statusLine", s.statusLine);
  out += "\"temperature\":";
  if (s.temp)
    AppendNumber(out, *s.temp);
  else
    out += "null";
  out += ",\"target\":";
  if (s.run != 0 && s.running) {
    const bool toMin = !s.start.cryo && s.phase == RunPhase_Text(RunPhase::Cooling);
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
  Field(out, "dataFile", s.start.dataFile);
  Field(out, "fileName", s.fileName);
  Field(out, "started", s.start.started);
  out += "\"runSeconds\":";
  AppendNumber(out, s.runSeconds);
  out += ',';
  Field(out, "lastPoint", s.lastPointAt);
  Field(out, "updated", s.updated);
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

std::string WebSnapshot::StatusJson() {
  State s;
  std::deque<Event> events;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    s = state_;
    const std::size_t keep = std::min(events_.size(), static_cast<std::size_t>(kEventsInStatus));
    events.assign(events_.end() - static_cast<std::ptrdiff_t>(keep), events_.end());
  }
  std::string out = StateJson(s);
  out.pop_back();
  out += ",\"events\":" + EventsJson(events, 0) + "}";
  return out;
}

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
  for (int i = 0; i < count; ++i) raw[static_cast<std::size_t>(i) + 1][1] = (*points)[i].fileTemp;
  const std::vector<const char*> branch = Csv_Branch_Names(raw, count);
  const std::string field = Csv_Field(name);
  out.reserve(out.size() + static_cast<std::size_t>(count - from) * (field.size() + 40));
  for (int i = static_cast<int>(std::max<std::int64_t>(from, 0)); i < count; ++i) {
    const Point& p = (*points)[i];
    out += field;
    out += ',' + std::to_string(i + 1) + ',' + branch[static_cast<std::size_t>(i) + 1] + ',' + Csv_Number(p.fileTemp) +
           ',' + Csv_Number(p.fileTsus) + ',' + Csv_Number(p.fileTime) + "\r\n";
  }
  return out;
}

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
    for (const Event& e : events_)
      if (e.seq > cursor.events) events.push_back(e);
  }
  const std::int64_t count = points ? points->size() : 0;
  const bool reset = cursor.run != s.run || cursor.points > count;
  const std::int64_t from = reset ? 0 : cursor.points;
  const std::int64_t to = std::min<std::int64_t>(count, from + kPointsPerMessage);
  const web::LiveCursor in = cursor;
  std::string out = "{\"run\":" + std::to_string(s.run) + ",\"reset\":" + (reset ? "true" : "false") + ",\"status\":";
  out += StateJson(s);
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

}  // namespace quirel
