// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "link/text_format.h"
#include "platform/files.h"

namespace quirel {

namespace {

// Lines of a file written by the program (CR LF) or by hand (LF only, or CR
// only in a file without any LF); a line end never belongs to a record. A
// stray CR elsewhere stays in its line, where it reads as garbled: taking it
// for a line end would shift every later record.
std::vector<std::string> SplitLines(const std::string& text) {
  const char end = text.find('\n') == std::string::npos ? '\r' : '\n';
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == end) {
      if (end == '\n' && !cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// A text editor may put a byte order mark in front of the first record.
std::string WithoutBom(const std::string& text) {
  return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

// The two fields of a record line, each read where it is rather than at
// fixed columns, so that a hand-edited line with a character more or less,
// or with blanks in front of its value, reads as its neighbours do.
struct RecordFields {
  std::string value;  // the value text as written (at most 25 characters)
  std::string name;   // the record name, without padding and record mark
};

RecordFields SplitRecord(std::string_view line) {
  // The record mark "|" ends the record: what an editor left after it
  // (blanks, a comment) is no part of it.
  if (const auto bar = line.find('|'); bar != std::string_view::npos) line = line.substr(0, bar);
  RecordFields f;
  const auto b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return f;
  std::size_t rest = b;
  // A word that starts in the name's columns is the name: the value is blank.
  if (b < 25) {
    std::size_t e = line.find_first_of(" \t", b);
    if (e == std::string_view::npos) e = line.size();
    // A value of 25 characters may touch the name without a blank.
    e = std::min(e, b + 25);
    f.value = std::string(line.substr(b, e - b));
    rest = e;
  }
  f.name = Trim(line.substr(rest));
  return f;
}

// A line (without its line end) in the exact record layout: the value in
// columns 1-25, the name in 26-47, the record mark; each field as read, so
// the file reads the same before and after.
std::string Relayout(std::string_view line) {
  const RecordFields f = SplitRecord(line);
  // A name cut to its columns loses the blanks it then ends in.
  return PadRight(f.value, 25) + PadRight(Trim(f.name.substr(0, std::min<std::size_t>(22, f.name.size()))), 22) +
         "|\r\n";
}

// Bytes that never occur in a record written by hand or by the program.
bool Garbled(std::string_view line) {
  for (unsigned char c : line)
    if ((c < 32 && c != '\t') || c == 127) return true;
  return false;
}

// The value as read back: its first 20 characters.
std::string ValueText(const RecordFields& f) { return f.value.substr(0, std::min<std::size_t>(20, f.value.size())); }

// The calibration date of a gain record: the word after "GB Fn" in its
// name; a name of other words gives its last one, a name of one word none.
std::string DateText(const std::string& name) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = name.find_first_not_of(" \t", at)) != std::string::npos) {
    const std::size_t e = std::min(name.find_first_of(" \t", at), name.size());
    words.push_back(name.substr(at, e - at));
    at = e;
  }
  auto upper = [](std::string w) {
    for (auto& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w;
  };
  if (words.size() >= 2 && upper(words[0]) == "GB" && !words[1].empty() && (words[1][0] == 'F' || words[1][0] == 'f'))
    return words.size() >= 3 ? words[2] : std::string();
  return words.size() >= 2 ? words.back() : std::string();
}

std::optional<int> Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::nullopt;
}

}  // namespace

std::string DataPath_Parse(const std::string& text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  // A control character (a zero byte above all, which ends the name the
  // system sees) is damage, not part of a folder's name.
  if (Garbled(line)) return {};
  const auto b = line.find_first_not_of(" \t");
  const auto e = line.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : line.substr(b, e - b + 1);
}

std::string Date_Text(const QDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d.month(), d.day(), d.year());
  return buf;
}

QDate Date_Parse(const std::string& text) {
  const std::string t = Trim(text);
  const std::string_view v(t);
  auto part = [&v](std::size_t pos, std::size_t len) {
    return pos < v.size() ? v.substr(pos, len) : std::string_view();
  };
  // Month, day and year: the fields of mm-dd-yyyy by their places, as
  // Date_Text writes them; in a date typed by hand with fields of other
  // widths ("5-12-2026"), the parts between the hyphens.
  std::string_view fields[3] = {part(0, 2), part(3, 2), part(6, 4)};
  const bool written = v.size() >= 6 && v[2] == '-' && v[5] == '-';
  const auto first = v.find('-', 1);
  const auto second = first == std::string_view::npos ? first : v.find('-', first + 1);
  if (!written && second != std::string_view::npos) {
    fields[0] = v.substr(0, first);
    fields[1] = v.substr(first + 1, second - first - 1);
    fields[2] = v.substr(second + 1, v.find('-', second + 1) - second - 1);
  }
  // Each field is its leading number; one far beyond any calendar gives no
  // date, like a blank one.
  long n[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const double x = Val(fields[i]);
    if (!(std::fabs(x) <= 100000.0)) return QDate(2000, 1, 1);
    n[i] = static_cast<long>(x);
  }
  const long month = n[0], day = n[1], year = n[2];
  if (month == 0 && day == 0 && year == 0) return QDate(2000, 1, 1);
  // Month 13 of 2016 is January 2017; day 32 of January is 1 February.
  QDate base(static_cast<int>(year), 1, 1);
  if (!base.isValid()) return QDate(2000, 1, 1);
  // Years of four digits, as Date_Text writes them.
  const QDate d = base.addMonths(static_cast<int>(month - 1)).addDays(day - 1);
  return d.isValid() && d.year() >= 1 && d.year() <= 9999 ? d : QDate(2000, 1, 1);
}

std::string Config::Record(int recno, float value, const std::string& name) {
  std::string valueText = (recno == 1 || recno == 11) ? std::to_string(RoundHalfEven(value)) : Shortest(value);
  std::string upper = name;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return PadRight(valueText, 25) + PadRight(upper, 22) + "|\r\n";
}

bool Config::Config_Read(const std::string& path) {
  path_ = path;
  error_.clear();
  std::string why;
  const auto raw = platform::ReadFile(path, nullptr, &why);
  if (!raw) {
    error_ = "cannot be read: " + why;
    return false;
  }
  return Config_Parse(*raw);
}

bool Config::Config_Parse(const std::string& text) {
  error_.clear();
  const std::string content = WithoutBom(text);
  const auto lines = SplitLines(content);
  if (lines.size() < 17) {
    error_ = lines.empty() ? std::string("the file is empty; 17 records are needed")
                           : "the file ends in record " + std::to_string(lines.size()) + "; 17 records are needed";
    return false;
  }
  // A file cut short inside its last record (no line end, no record end)
  // is a truncated file, not a value.
  if (lines.size() == 17 && content.back() != '\n' && content.back() != '\r' &&
      lines[16].find('|') == std::string::npos) {
    error_ = "record 17 is cut short";
    return false;
  }
  for (int i = 0; i < 17; ++i) {
    if (Garbled(lines[static_cast<std::size_t>(i)])) {
      error_ = "record " + std::to_string(i + 1) + " holds control characters";
      return false;
    }
  }
  // Each field is read from its own record, wherever a hand edit put it.
  std::vector<RecordFields> records;
  records.reserve(17);
  for (int i = 0; i < 17; ++i) records.push_back(SplitRecord(lines[static_cast<std::size_t>(i)]));
  auto value = [&records](int n) { return ValueText(records[static_cast<std::size_t>(n - 1)]); };
  auto gainDate = [&records](int n) { return Date_Parse(DateText(records[static_cast<std::size_t>(n - 1)].name)); };
  // Whole-number settings are 16-bit integers and a real setting is a
  // 32-bit float: a value beyond that is refused like one that is no
  // number, so that nothing computed from the settings can overflow.
  auto outOfRange = [&](int n, const char* range) {
    error_ = "record " + std::to_string(n) + ": \"" + value(n) + "\" is out of range (" + range + ")";
    return false;
  };
  auto whole = [&](int n, int& out) {
    const double x = std::nearbyint(Val(value(n)));
    if (!(x >= -32768.0 && x <= 32767.0)) return outOfRange(n, "-32768 to 32767");
    out = static_cast<int>(x);
    return true;
  };
  auto real = [&](int n, float& out) {
    const double x = Val(value(n));
    if (!(std::fabs(x) <= static_cast<double>(std::numeric_limits<float>::max())))
      return outOfRange(n, "a 32-bit floating-point number");
    out = static_cast<float>(x);
    return true;
  };

  // Everything is parsed before anything is stored: a file that fails
  // half-way must not leave the program with a mix of old and new settings.
  double com = 0;
  if (!ParseNumber(value(1), &com) || std::fabs(com) > 32767) {
    error_ = "record 1: port number \"" + value(1) + "\"";
    return false;
  }
  int facsetsav = 0;
  int hwsav = 0;
  const std::string fs = value(14);
  if (fs.size() < 2) {
    double hw = 0;
    if (!fs.empty() && !ParseNumber(fs, &hw)) {
      error_ = "record 14: factory set \"" + fs + "\"";
      return false;
    }
    hwsav = static_cast<int>(RoundHalfEven(hw));
  } else {
    const auto a = Digit(fs[0]);
    const auto b = Digit(fs[1]);
    if (!a || !b) {
      error_ = "record 14: factory set \"" + fs + "\"";
      return false;
    }
    facsetsav = *a;
    hwsav = *b;
  }
  float etalb = 0, gain1 = 0, linger = 0, tref = 0, gain2 = 0, gain3 = 0;
  int itmax = 0, itmin = 0, iheat = 0, irepenb = 0, tminlow = 0, tmaxlow = 0, exitenb = 0, log = 0, ifurmax = 0;
  if (!real(2, etalb) || !real(3, gain1) || !whole(4, itmax) || !whole(5, itmin) || !whole(6, iheat) ||
      !real(7, linger) || !whole(8, irepenb) || !real(9, tref) || !whole(10, tminlow) || !whole(11, tmaxlow) ||
      !whole(12, exitenb) || !whole(13, log) || !whole(15, ifurmax) || !real(16, gain2) || !real(17, gain3))
    return false;

  s_.comport = static_cast<int>(RoundHalfEven(com));
  s_.etalb = etalb;
  s_.gainb[1] = gain1;
  s_.caldate[1] = gainDate(3);
  s_.settings.itmax = itmax;
  s_.settings.itmin = itmin;
  s_.settings.iheat = iheat;
  s_.settings.linger = linger;
  s_.settings.irepenb = irepenb;
  s_.tref = tref;
  s_.settings.tminlow = tminlow;
  s_.settings.tmaxlow = tmaxlow;
  s_.settings.exitenb = exitenb;
  if (log_ != nullptr) log_->Enable(log == -1);
  s_.facsetsav = facsetsav;
  s_.hwsav = hwsav;
  s_.settings.ifurmax = std::clamp(ifurmax, 1, 8);
  s_.gainb[2] = gain2;
  s_.caldate[2] = gainDate(16);
  s_.gainb[3] = gain3;
  s_.caldate[3] = gainDate(17);

  ConfiguredSettings& set = s_.settings;
  const float furnaceMax = std::min(100.0f * static_cast<float>(set.ifurmax), 700.0f);
  if (static_cast<float>(set.itmax) > furnaceMax) set.itmax = static_cast<int>(furnaceMax);
  set.tmedium = 10 * static_cast<int>(RoundHalfEven((0.7 * (set.itmax - set.itmin) + set.itmin) / 10.0));
  if (set.tmedium > set.itmax - 30) set.tmedium = set.itmax - 30;
  return true;
}

std::string Config_Rewritten(const std::string& text, int recno, const std::string& record) {
  // Record n is line n. Every record goes back in the exact 50-byte layout,
  // so record n is again at byte (n-1)*50 even after a hand edit.
  std::vector<std::string> lines = SplitLines(WithoutBom(text));
  while (lines.size() > 17 && lines.size() > static_cast<std::size_t>(recno) &&
         lines.back().find_first_not_of(" \t") == std::string::npos)
    lines.pop_back();
  if (recno >= 1 && lines.size() < static_cast<std::size_t>(recno)) lines.resize(static_cast<std::size_t>(recno));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    if (n == recno) {
      out += record;
    } else if (n == 3 || n == 16 || n == 17) {
      // A gain record's name is the program's own, with the date as read:
      // a hand-written name too long for the name's columns keeps its date.
      const RecordFields f = SplitRecord(lines[i]);
      const QDate date = Date_Parse(DateText(f.name));
      const std::string name = std::string("GB F") + (n == 3 ? "1" : n == 16 ? "2" : "3") +
                               (date == QDate(2000, 1, 1) ? std::string() : " " + Date_Text(date));
      out += PadRight(f.value, 25) + PadRight(name, 22) + "|\r\n";
    } else {
      out += Relayout(lines[i]);
    }
  }
  return out;
}

bool Config::Config_Write(int recno, float value, const std::string& name, std::string* error) {
  if (recno < 1 || recno > 18) return true;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // A file that exists but cannot be read is never rewritten: that would
  // replace every setting and calibration with blank records.
  int err = 0;
  std::string why;
  const auto content = platform::ReadFile(path_, &err, &why);
  if (!content && err != ENOENT) return fail(why + " (the file was not rewritten)");
  const std::string out = Config_Rewritten(content.value_or(std::string()), recno, Record(recno, value, name));
  if (!platform::WriteFileAtomic(path_, out, &why)) return fail(why);
  return true;
}

void Config::Defaults() {
  s_.ifreq = 1;
  s_.fieldmax = {0, 700, 350, 200};
  s_.fielddef = {0, 200, 200, 200};
  s_.freqhz = {0, 976, 3904, 15616};
  s_.tref = 16.0f;
}

void Config::InitValues() {
  s_.ifield = s_.fielddef[1];
  s_.ifreq = 1;
  s_.settings.rephea = false;
  s_.settings.ncycles = 1;
  s_.settings.tmaxinc = 100;
}

bool Config::Calib_Reset(std::string* error) {
  for (int f = 1; f <= 3; ++f) {
    s_.gainb[static_cast<std::size_t>(f)] = 0;
    s_.caldate[static_cast<std::size_t>(f)] = QDate(2000, 1, 1);
  }
  const std::pair<int, const char*> records[] = {{3, "GB F1"}, {16, "GB F2"}, {17, "GB F3"}};
  for (const auto& [recno, recname] : records)
    if (!Config_Write(recno, 0, recname, error)) return false;
  return true;
}

}  // namespace quirel
