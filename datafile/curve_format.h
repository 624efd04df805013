// SPDX-License-Identifier: GPL-3.0-or-later
// Measured-curve data file (".cur" furnace, ".clw" cryostat): the byte layout.
//
// The file is a run of 79-byte records, each a text line ending in CR LF:
// record 1 is the header, record i + 1 holds point i. Ten fixed-width
// fields, no separators; the ninth field of the first 47 point records
// carries the specimen and run parameters (the "parameter column").
// Text is 8-bit (Windows ANSI / Latin-1) and handled as raw bytes.
//
// Everything here is pure: it composes bytes and never touches a file.
// Writing (atomic replacement, appending) lives in curve_file_writer.h.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "link/point_record.h"

namespace quirel {

inline constexpr std::size_t kCurveRecordLength = 79;  // 77 characters + CR LF
inline constexpr int kCurveParamRecords = 47;          // rows of the parameter column

// Right-justifies text in width bytes: a shorter text gets leading spaces,
// a longer one keeps only its rightmost width bytes.
std::string Str_RJust(std::string_view text, std::size_t width);

// The specimen parameters as the writer reads them. specpar is indexed from
// 0 (indices 1..47, 51 and 52 are read), specnam from 1 (1 = empty-holder
// file name, 2 = a text of up to 24 characters). Missing entries read as 0
// or empty text.
struct CurveParams {
  std::span<const float> specpar;
  std::span<const std::string> specnam;
  int ifreq = 0;
  int ifield = 0;

  float Par(int i) const;
  const std::string& Nam(int i) const;
  // specpar(52): 1 = bulk normalisation, 2 = mass; anything else leaves
  // the BULKS/MASSS and FERRB/FERRM columns blank.
  float NormMode() const { return Par(52); }
};

// The 79-byte header record. specpar(51) = 1 puts the empty-holder name
// specnam(1) in field 9, 2 puts "EMPTY", anything else leaves it blank.
std::string Curve_Header(const CurveParams& params);

// Text r (1..47) of the parameter column.
std::string Curve_ParamText(const CurveParams& params, int r);

// Extends curdat (element 0 unused) to at least 47 points, keeping the
// existing ones, and stores the parameter column in field 23 of points 1..47.
void Curve_FillParams(PointStore& curdat, const CurveParams& params);

// Appends the 79-byte data record of one point to out. normMode is
// specpar(52) (see CurveParams::NormMode).
void Curve_AppendRecord(std::string& out, const PointRecord& point, float normMode);

// The whole file as a full rewrite produces it: fills the parameter column
// of curdat (as Curve_FillParams), then the header and the records of
// points 1..count. Throws std::out_of_range when curdat holds fewer than
// count points (after the extension to 47).
std::string Curve_Compose(PointStore& curdat, int count, const CurveParams& params);

}  // namespace quirel
