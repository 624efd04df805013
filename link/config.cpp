#include "link/config.h"

#include <cerrno>
#include <cmath>
#include <optional>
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

// A line (without its line end) in the exact record layout. The columns that
// are read back (value 1-20, date 32-46) keep their place, so the file reads
// the same before and after; what a hand-edited line holds beyond column 47
// is dropped, and its own record mark "|" is not taken for text.
std::string Relayout(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (!line.empty() && line.back() == '|') line.pop_back();
  line.resize(47, ' ');
  return line + "|\r\n";
}

// Bytes that never occur in a record written by hand or by the program.
bool Garbled(const std::string& line) {
  for (unsigned char c : line)
    if (c < 32 && c != '\t') return true;
  return false;
}

std::string ValueField(const std::string& line) { return Trim(line.substr(0, std::min<std::size_t>(20, line.size()))); }

std::optional<int> Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::nullopt;
}

}  // namespace

std::string Date_Text(const QDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d.month(), d.day(), d.year());
  return buf;
}

QDate Date_Parse(const std::string& text) {
  const std::string t = Trim(text);
  auto field = [&t](std::size_t pos, std::size_t len) -> long {
    if (pos >= t.size()) return 0;
    return static_cast<long>(Val(t.substr(pos, len)));
  };
  const long month = field(0, 2);
  const long day = field(3, 2);
  const long year = field(6, 4);
  if (month == 0 && day == 0 && year == 0) return QDate(2000, 1, 1);
  // Month 13 of 2016 is January 2017; day 32 of January is 1 February.
  QDate base(static_cast<int>(year), 1, 1);
  if (!base.isValid()) return QDate(2000, 1, 1);
  return base.addMonths(static_cast<int>(month - 1)).addDays(day - 1);
}

std::string Config::Record(int recno, float value, const std::string& name) {
  std::string valueText = (recno == 1 || recno == 11) ? std::to_string(RoundHalfEven(value)) : Shortest(value);
  std::string upper = name;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return PadRight(valueText, 25) + PadRight(upper, 22) + "|\r\n";
}

bool Config::Config_Read(const std::string& path) {
  error_.clear();
  std::string why;
  const auto raw = platform::ReadFile(path, nullptr, &why);
  if (!raw) {
    error_ = "cannot be read: " + why;
    return false;
  }
  const std::string content = WithoutBom(*raw);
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
  auto value = [&lines](int n) { return ValueField(lines[static_cast<std::size_t>(n - 1)]); };
  auto num = [&](int n) { return Val(value(n)); };
  auto whole = [&](int n) { return static_cast<int>(RoundHalfEven(num(n))); };
  auto gainDate = [&lines](int n) {
    const std::string& l = lines[static_cast<std::size_t>(n - 1)];
    return Date_Parse(l.size() > 31 ? l.substr(31, 15) : std::string());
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

  s_.comport = static_cast<int>(RoundHalfEven(com));
  s_.etalb = static_cast<float>(num(2));
  s_.gainb[1] = static_cast<float>(num(3));
  s_.caldate[1] = gainDate(3);
  s_.itmax = whole(4);
  s_.itmin = whole(5);
  s_.iheat = whole(6);
  s_.linger = static_cast<float>(num(7));
  s_.irepenb = whole(8);
  s_.tref = static_cast<float>(num(9));
  s_.tminlow = whole(10);
  s_.tmaxlow = whole(11);
  s_.exitenb = whole(12);
  s_.logenb = whole(13) == -1;
  s_.facsetsav = facsetsav;
  s_.hwsav = hwsav;
  s_.ifurmax = std::clamp(whole(15), 1, 8);
  s_.gainb[2] = static_cast<float>(num(16));
  s_.caldate[2] = gainDate(16);
  s_.gainb[3] = static_cast<float>(num(17));
  s_.caldate[3] = gainDate(17);

  const float furnaceMax = std::min(100.0f * static_cast<float>(s_.ifurmax), 700.0f);
  if (static_cast<float>(s_.itmax) > furnaceMax) s_.itmax = static_cast<int>(furnaceMax);
  s_.tmedium = 10 * static_cast<int>(RoundHalfEven((0.7 * (s_.itmax - s_.itmin) + s_.itmin) / 10.0));
  if (s_.tmedium > s_.itmax - 30) s_.tmedium = s_.itmax - 30;
  return true;
}

bool Config::Config_Write(int recno, float value, const std::string& name, std::string* error) {
  if (recno < 1 || recno > 18) return true;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Record n is line n. Every record goes back in the exact 50-byte layout,
  // so record n is again at byte (n-1)*50 even after a hand edit. A file that
  // exists but cannot be read is never rewritten: that would replace every
  // setting and calibration with blank records.
  int err = 0;
  std::string why;
  const auto content = platform::ReadFile(s_.cfgfile, &err, &why);
  if (!content && err != ENOENT) return fail(why + " (the file was not rewritten)");
  std::vector<std::string> lines = SplitLines(WithoutBom(content.value_or(std::string())));
  while (lines.size() > 17 && lines.size() > static_cast<std::size_t>(recno) &&
         lines.back().find_first_not_of(" \t") == std::string::npos)
    lines.pop_back();
  if (lines.size() < static_cast<std::size_t>(recno)) lines.resize(static_cast<std::size_t>(recno));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    out += i + 1 == static_cast<std::size_t>(recno) ? Record(recno, value, name) : Relayout(lines[i]);
  if (!platform::WriteFileAtomic(s_.cfgfile, out, &why)) return fail(why);
  return true;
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
