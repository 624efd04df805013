// SPDX-License-Identifier: GPL-3.0-or-later
#include "datafile/curve_format.h"

#include <stdexcept>

#include "link/text_format.h"

namespace quirel {

namespace {

// A function-local static empty string, so that Nam can return a reference for an out-of-range
// index without handing back a temporary.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

// A longer text keeps its rightmost width bytes, so "12345.6" at width 6 becomes "2345.6". A
// shorter text is padded on the left with spaces. Either way exactly width bytes are appended.
void AppendRJust(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() >= width) {
    out.append(text.substr(text.size() - width));
  } else {
    out.append(width - text.size(), ' ');
    out.append(text);
  }
}

void AppendNumber(std::string& out, float value, std::string_view pattern, std::size_t width) {
  AppendRJust(out, Format_Dot(value, pattern), width);
}

// Characters first..first+7 (1-based) of text, shorter or empty past its end.
std::string Mid8(const std::string& text, std::size_t first) {
  // A first position past the end gives an empty text. A text reaching only partway gives the
  // rest: a 10-character text from position 9 yields characters 9 and 10.
  if (text.size() < first) return {};
  return text.substr(first - 1, 8);
}

}  // namespace

std::string Str_RJust(std::string_view text, std::size_t width) {
  std::string out;
  out.reserve(width);
  AppendRJust(out, text, width);
  return out;
}

float CurveParams::Par(int i) const {
  // Negative or past-end indices read as 0, so a short specpar span never throws.
  if (i < 0 || static_cast<std::size_t>(i) >= specpar.size()) return 0.0f;
  return specpar[static_cast<std::size_t>(i)];
}

const std::string& CurveParams::Nam(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= specnam.size()) return EmptyText();
  return specnam[static_cast<std::size_t>(i)];
}

std::string Curve_Header(const CurveParams& params) {
  std::string h;
  h.reserve(kCurveRecordLength);
  h += "  TEMP";
  h += "    TSUSC";
  h += "     CSUSC";
  h += " NSUSC";
  const float norm = params.NormMode();
  // The field widths 6, 9, 10, 6, 12, 9, 9, 7 and 9 add up to 77, and CR LF makes the 79-byte
  // record. The two normalisation titles are chosen by specpar(52), or else they are left as
  // blanks of the same width.
  h += norm == 1.0f ? "       BULKS" : norm == 2.0f ? "       MASSS" : "            ";
  h += "    FERRT";
  h += norm == 1.0f ? "    FERRB" : norm == 2.0f ? "    FERRM" : "         ";
  h += "   TIME";
  const float holder = params.Par(51);
  // The holder name is right-justified to 9 bytes, so a longer name keeps only its last 9
  // characters.
  AppendRJust(h, holder == 1.0f ? std::string_view(params.Nam(1)) : holder == 2.0f ? "EMPTY" : "", 9);
  h += "\r\n";
  return h;
}

std::string Curve_ParamText(const CurveParams& params, int r) {
  const float v = params.Par(r);
  if (r == 1) return Format_Dot(v, "0.0");
  if (r <= 4) return Format_Dot(v, "0.000");
  if (r == 5) return Shortest(v);
  // ifreq and ifield are joined with no separator: ifreq 2 and ifield 300 give "0/2300".
  if (r == 6) return "0/" + std::to_string(params.ifreq) + std::to_string(params.ifield);
  if (r <= 9) return Shortest(v);
  if (r <= 19) return Format_Dot(v, "0.00");
  // Rows 20, 21 and 22 take characters 1-8, 9-16 and 17-24 of specnam(2). A shorter name leaves
  // the later rows short or empty.
  if (r <= 22) return Mid8(params.Nam(2), static_cast<std::size_t>(8 * (r - 20) + 1));
  if (r <= 24) return Format_Dot(v, "0.000");
  if (r == 25) return Format_Dot(v, "0");
  if (r == 26) return Format_Dot(v, "0.00");
  if (r <= 29) return Format_Dot(v, "0");
  if (r <= 31) return Format_Dot(v, "0.000");
  if (r == 32) return Format_Dot(v, "0");
  if (r == 33) return Format_Dot(v, "0.00");
  if (r <= 37) return Format_Dot(v, "0");
  if (r <= kCurveParamRecords) return Format_Dot(v, "0.0");
  return {};
}

void Curve_FillParams(PointStore& curdat, const CurveParams& params) {
  // Only grows the store, so existing points are kept. There are 48 elements because element 0 is
  // unused.
  if (curdat.size() < kCurveParamRecords + 1) curdat.resize(kCurveParamRecords + 1);
  for (int r = 1; r <= kCurveParamRecords; ++r) curdat[static_cast<std::size_t>(r)].text23 = Curve_ParamText(params, r);
}

void Curve_AppendRecord(std::string& out, const PointRecord& p, float normMode) {
  const bool bulk = normMode == 1.0f;
  const bool mass = normMode == 2.0f;
  AppendNumber(out, p[1], "0.0", 6);
  AppendNumber(out, p[3], "0.0", 9);
  AppendNumber(out, p[4], "0.00", 10);
  AppendNumber(out, p[16], "0.000", 6);
  // Bulk mode writes field 5 and mass mode field 6. Any other mode writes 12 blanks, so the record
  // stays 79 bytes long.
  if (bulk || mass) {
    AppendNumber(out, p[bulk ? 5 : 6], "0.0", 12);
  } else {
    out.append(12, ' ');
  }
  AppendNumber(out, p[7], "0.0", 9);
  if (bulk || mass) {
    AppendNumber(out, p[bulk ? 8 : 9], "0.0", 9);
  } else {
    out.append(9, ' ');
  }
  AppendNumber(out, p[22], "0", 7);
  AppendRJust(out, p.text23, 9);
  out += "\r\n";
}

// The parameter column is filled before the bound check, so any count up to 47 passes. A count
// must be below size() because element 0 is unused.
std::string Curve_Compose(PointStore& curdat, int count, const CurveParams& params) {
  Curve_FillParams(curdat, params);
  if (count < 0 || static_cast<std::size_t>(count) >= curdat.size())
    throw std::out_of_range("Curve_Compose: count " + std::to_string(count) + " exceeds the point store");
  std::string out = Curve_Header(params);
  // Reserves room for the header plus one 79-byte record per point, so appending never
  // reallocates.
  out.reserve(kCurveRecordLength * (static_cast<std::size_t>(count) + 1));
  const float norm = params.NormMode();
  for (int i = 1; i <= count; ++i) Curve_AppendRecord(out, curdat[static_cast<std::size_t>(i)], norm);
  return out;
}

}  // namespace quirel
