// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a measured-curve data file (".cur" furnace, ".clw" cryostat) back:
// the layout that curve_format.h composes, read leniently where a real file may
// differ from a finished one and strictly everywhere else.
//
// Accepted as they come from the program or a crash:
//  - a file cut short: a last record without its line end, shorter than a
//    record or trailed by zero bytes (what a power cut can leave) is dropped
//    and reported in CurveData::cutShort; a complete last record without its
//    CR LF is kept;
//  - fewer than 47 points, so a parameter column shorter than 47 lines;
//  - LF instead of CR LF, trailing blanks cut off by an editor;
//  - blank BULKS/MASSS and FERRB/FERRM columns (no normalisation named).
// Anything else that is not a record of this layout is refused with a message
// naming the file and the line. Reading never writes to the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "link/point_record.h"
#include "link/temperature_unit.h"

namespace quirel {

// One data record as read, in the file's units: temperature degC, TSus as
// k x 1e6, time in seconds since the start of the cycle.
struct CurvePoint {
  float temp = 0, tsus = 0, csusc = 0, nsusc = 0, norm = 0, ferrt = 0, ferrb = 0, time = 0;
  std::string param;  // the parameter-column text of this line, without its padding
};

struct CurveData {
  std::string path;  // as given to the reader
  std::string name;  // the file name without its folder
  const TemperatureUnit* unit = &Furnace_Unit();  // named by the file's extension (".clw" cryostat)
  int normMode = 0;  // 1 bulk ("BULKS"), 2 mass ("MASSS"), 0 none named
  int holderMode = 0;        // 1 names its empty-holder file, 2 is an empty-holder curve, 0 neither
  std::string holderName;    // header field 9 without padding ("EMPTY" for mode 2)
  std::vector<CurvePoint> points;
  bool cutShort = false;     // an incomplete last record was dropped
  std::string cutNote;       // what was dropped, for the operator

  // The parameter texts 1..47 that the file carries (fewer for short files).
  std::vector<std::string> Params() const;
  // Frequency index and field from the sixth parameter ("0/" ifreq ifield);
  // 0 when the file is too short or the text is not of that form.
  int Ifreq() const;
  int Ifield() const;
  // The specimen's 24-character text (parameters 20-22), without padding.
  std::string SpecimenText() const;
  // The points as the plot reads them (element 0 unused): fields 1, 2 and 3
  // (TSus), 4-9, 16 and 22 as in the file, 25 = the file's time.
  PointStore ToPointStore() const;
};

struct CurveReadResult {
  bool ok = false;
  CurveData data;
  int errorLine = 0;  // 1-based line of the failure, 0 when not about a line
  std::string error;  // names the file (and line); empty when ok
};

// Text as messages quote it: control characters as \xNN, so that a file's
// bytes or a file name cannot act on the terminal or the window showing it.
std::string Printable(std::string_view text);

// Parses the bytes of a curve file. name is used in messages and for the
// furnace/cryostat decision (by its extension).
CurveReadResult Curve_Parse(std::string_view bytes, const std::string& name);

// Reads and parses the file at path, opened read-only.
CurveReadResult Curve_Read(const std::string& path);

}  // namespace quirel
