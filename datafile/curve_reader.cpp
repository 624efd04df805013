// SPDX-License-Identifier: GPL-3.0-or-later
#include "datafile/curve_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "datafile/curve_format.h"
#include "platform/escaped_text.h"

namespace quirel {

namespace {

constexpr std::size_t kTextLength = kCurveRecordLength - 2;  // 77 characters before CR LF
// A curve of nine hours at one point a second is about 2.6 MB.
constexpr std::uintmax_t kMaxFileBytes = 256u * 1024u * 1024u;

struct Column {
  std::size_t at, width;
  const char* name;
};

// The ten fixed-width fields, 0-based offsets.
constexpr Column kTemp{0, 6, "TEMP"};
constexpr Column kTsus{6, 9, "TSUSC"};
constexpr Column kCsusc{15, 10, "CSUSC"};
constexpr Column kNsusc{25, 6, "NSUSC"};
constexpr Column kNorm{31, 12, "BULKS/MASSS"};
constexpr Column kFerrt{43, 9, "FERRT"};
constexpr Column kFerrb{52, 9, "FERRB/FERRM"};
constexpr Column kTime{61, 7, "TIME"};
constexpr Column kParam{68, 9, "parameter"};

std::string_view Field(std::string_view line, const Column& c) { return line.substr(c.at, c.width); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A number as Format_Dot writes it: an optional minus, digits, an optional
// point with digits. Nothing else (no exponent, no comma, no "nan").
bool ParseNumber(std::string_view text, float& out) {
  text = Trim(text);
  if (text.empty()) return false;
  std::size_t i = text.front() == '-' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Bytes of a file shown in a message: everything outside printable ASCII
// escaped, so a binary byte is named, not printed.
std::string Escaped(std::string_view s) {
  return platform::EscapeBytes(s, [](unsigned char c) { return c < 32 || c >= 127; });
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool AllZeroOrBlank(std::string_view s) {
  for (const char c : s)
    if (c != '\0' && c != ' ' && c != '\r') return false;
  return true;
}

// Parses one data line (without its line end, padded to 77 characters).
bool ParseRecord(std::string_view line, int normMode, CurvePoint& p, std::string& reason) {
  auto need = [&](const Column& c, float& out, bool blankOk) {
    const std::string_view f = Field(line, c);
    if (blankOk && Trim(f).empty()) {
      out = 0;
      return true;
    }
    if (ParseNumber(f, out)) return true;
    reason = std::string("the ") + c.name + " column (characters " + std::to_string(c.at + 1) + "-" +
             std::to_string(c.at + c.width) + ") holds \"" + Escaped(f) + "\", not a number";
    return false;
  };
  // With no normalisation named the writer leaves those two columns blank.
  const bool normBlank = normMode == 0;
  if (!need(kTemp, p.temp, false) || !need(kTsus, p.tsus, false) || !need(kCsusc, p.csusc, false) ||
      !need(kNsusc, p.nsusc, false) || !need(kNorm, p.norm, normBlank) || !need(kFerrt, p.ferrt, false) ||
      !need(kFerrb, p.ferrb, normBlank) || !need(kTime, p.time, false))
    return false;
  p.param = std::string(Trim(Field(line, kParam)));
  return true;
}

}  // namespace

std::vector<std::string> CurveData::Params() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < points.size() && i < static_cast<std::size_t>(kCurveParamRecords); ++i)
    out.push_back(points[i].param);
  return out;
}

int CurveData::Ifreq() const {
  if (points.size() < 6) return 0;
  const std::string& t = points[5].param;
  if (t.size() < 3 || t.compare(0, 2, "0/") != 0 || t[2] < '1' || t[2] > '9') return 0;
  return t[2] - '0';
}

int CurveData::Ifield() const {
  if (Ifreq() == 0) return 0;
  const std::string& t = points[5].param;
  int v = 0;
  const auto r = std::from_chars(t.data() + 3, t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() ? v : 0;
}

std::string CurveData::SpecimenText() const {
  // Eight characters on each of lines 20-22, right-aligned: leading blanks
  // of a piece read as padding.
  std::string s;
  for (std::size_t i = 19; i < 22 && i < points.size(); ++i) s += points[i].param;
  return s;
}

PointStore CurveData::ToPointStore() const {
  PointStore s(points.size() + 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const CurvePoint& p = points[i];
    PointRecord& r = s[i + 1];
    r[1] = p.temp;
    r[2] = r[3] = p.tsus;
    r[4] = p.csusc;
    // Fields 5 to 9 and 16 are kept apart from the others, made at their
    // first write: a curve without normalised values needs none of them.
    if (p.norm != 0.0f || std::signbit(p.norm)) r[normMode == 2 ? 6 : 5] = p.norm;
    if (p.ferrt != 0.0f || std::signbit(p.ferrt)) r[7] = p.ferrt;
    if (p.ferrb != 0.0f || std::signbit(p.ferrb)) r[normMode == 2 ? 9 : 8] = p.ferrb;
    if (p.nsusc != 0.0f || std::signbit(p.nsusc)) r[16] = p.nsusc;
    r[22] = r[25] = p.time;
    r.text23 = p.param;
  }
  return s;
}

std::string Printable(std::string_view text) { return platform::ControlsEscaped(text); }

CurveReadResult Curve_Parse(std::string_view bytes, const std::string& name) {
  CurveReadResult res;
  res.data.path = name;
  res.data.name = BaseName(name);
  res.data.unit = &Unit_Of_Curve(name);
  const std::string who = res.data.name;
  auto fail = [&](int line, const std::string& reason) {
    res.ok = false;
    res.errorLine = line;
    res.error = who + ", line " + std::to_string(line) + ": " + reason;
    return res;
  };

  // Zero bytes at the end: blocks allocated but never written before a crash.
  const std::size_t size = bytes.size();
  std::size_t end = size;
  while (end > 0 && bytes[end - 1] == '\0') --end;
  const bool zeroTail = end < bytes.size();
  bytes = bytes.substr(0, end);
  if (bytes.empty()) {
    // Allocated but never written (a crash before the first write), not empty.
    if (zeroTail)
      return fail(1, "the file holds " + std::to_string(size) + " zero bytes and nothing else, not a curve file");
    return fail(1, "the file is empty, not a curve file");
  }

  // Split into lines; remember whether the last one had its line end.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  bool lastTerminated = true;
  while (pos < bytes.size()) {
    const std::size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(bytes.substr(pos));
      lastTerminated = false;
      break;
    }
    lines.push_back(bytes.substr(pos, nl - pos));
    pos = nl + 1;
  }
  for (auto& l : lines)
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);

  // What is not text, or text of another system's line ends, is said so
  // before its first line is measured against a header.
  for (std::size_t i = 0; i < lines[0].size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(lines[0][i]);
    if (c == '\r' && lines.size() == 1)
      return fail(1, "not a curve file as it is: its lines end in CR alone, a curve file's in CR LF");
    if ((c < 32 && c != '\t') || c == 127)
      return fail(1, "not a curve file: byte " + std::to_string(i + 1) + " is " + Escaped(lines[0].substr(i, 1)) +
                         ", binary data rather than text");
  }

  // Header.
  std::string header(lines[0]);
  if (header.size() > kTextLength)
    return fail(1, "not a curve file: its first line holds " + std::to_string(header.size()) +
                       " characters, a curve-file header " + std::to_string(kTextLength));
  header.resize(kTextLength, ' ');
  static constexpr std::string_view kHead = "  TEMP    TSUSC     CSUSC NSUSC";
  if (header.compare(0, kHead.size(), kHead) != 0 || Field(header, kFerrt) != "    FERRT" ||
      Field(header, kTime) != "   TIME")
    return fail(1, "not the header of a curve file (it begins \"" + Escaped(lines[0].substr(0, 40)) +
                       "\", a curve file's begins \"" + std::string(kHead) + "\")");
  const std::string_view norm = Field(header, kNorm), ferr = Field(header, kFerrb);
  if (norm == "       BULKS" && ferr == "    FERRB") {
    res.data.normMode = 1;
  } else if (norm == "       MASSS" && ferr == "    FERRM") {
    res.data.normMode = 2;
  } else if (!(Trim(norm).empty() && Trim(ferr).empty())) {
    return fail(1, "the normalisation columns read \"" + Escaped(Trim(norm)) + "\" and \"" +
                       Escaped(Trim(ferr)) + "\" (BULKS and FERRB, or MASSS and FERRM)");
  }
  res.data.holderName = std::string(Trim(Field(header, kParam)));
  res.data.holderMode = res.data.holderName.empty() ? 0 : res.data.holderName == "EMPTY" ? 2 : 1;

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    const bool last = i + 1 == lines.size();
    std::string_view raw = lines[i];
    // The record the program was writing when it stopped.
    const bool unfinished = last && !lastTerminated;
    if (raw.size() > kTextLength)
      return fail(lineNo, "longer than a curve-file record (" + std::to_string(raw.size()) + " characters, at most " +
                              std::to_string(kTextLength) + ")");
    if (raw.empty() && !unfinished) {
      // A blank last line (an editor's extra line end) ends the data.
      if (last) break;
      return fail(lineNo, "an empty line inside the data");
    }
    if (raw.find('\0') != std::string_view::npos && (!unfinished || !AllZeroOrBlank(raw.substr(raw.find('\0')))))
      return fail(lineNo, "holds zero bytes, not text");
    std::string line(raw);
    line.resize(kTextLength, ' ');
    CurvePoint p;
    std::string reason;
    const bool parsed = ParseRecord(line, res.data.normMode, p, reason);
    if (unfinished && (raw.size() < kTextLength || !parsed)) {
      res.data.cutShort = true;
      res.data.cutNote = "line " + std::to_string(lineNo) + " is incomplete (" + std::to_string(raw.size()) +
                         " of " + std::to_string(kTextLength) + " characters) and was left out";
      break;
    }
    if (!parsed) return fail(lineNo, reason);
    if (unfinished) {
      res.data.cutShort = true;
      res.data.cutNote = "line " + std::to_string(lineNo) + " has no line end";
    }
    res.data.points.push_back(std::move(p));
  }
  if (zeroTail && !res.data.cutShort) {
    res.data.cutShort = true;
    res.data.cutNote = "zero bytes after the last record were ignored";
  }
  res.ok = true;
  return res;
}

CurveReadResult Curve_Read(const std::string& path) {
  CurveReadResult res;
  res.data.path = path;
  res.data.name = BaseName(path);
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    res.error = path + ": not a file";
    return res;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    res.error = path + ": cannot be opened: " + std::strerror(errno);
    return res;
  }
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0) {
    res.error = path + ": cannot be read (not a regular file?)";
    return res;
  }
  if (static_cast<std::uintmax_t>(size) > kMaxFileBytes) {
    res.error = path + ": " + std::to_string(static_cast<long long>(size)) + " bytes, far larger than any curve file";
    return res;
  }
  in.seekg(0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), size);
  if (in.gcount() != size) {
    res.error = path + ": cannot be read: " + std::strerror(errno);
    return res;
  }
  CurveReadResult parsed = Curve_Parse(bytes, path);
  if (!parsed.ok) parsed.error = path.substr(0, path.size() - parsed.data.name.size()) + parsed.error;
  return parsed;
}

}  // namespace quirel
