// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the curve-file reader, as Open (the earlier-curves window)
// and --export use it: the bytes parsed, then what those callers take from
// a curve that was read. Input: a flag byte (bit 0: the name ends in
// ".clw", a cryostat curve; otherwise ".cur"), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "datafile/curve_format.h"
#include "datafile/curve_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quirel;
  if (size < 1) return 0;
  const std::string name = (data[0] & 1) ? "/data/SAMPLE.clw" : "/data/SAMPLE.cur";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const CurveReadResult r = Curve_Parse(bytes, name);
  FUZZ_CHECK(r.ok == r.error.empty());
  if (!r.ok) {
    // A refusal names the file and, for a line, the line.
    FUZZ_CHECK(r.error.rfind("SAMPLE.c", 0) == 0);
    FUZZ_CHECK(r.errorLine >= 0);
    FUZZ_CHECK(Printable(r.error) == r.error);
    return 0;
  }
  const CurveData& c = r.data;
  FUZZ_CHECK((c.unit == &Cryostat_Unit()) == ((data[0] & 1) != 0));
  FUZZ_CHECK(c.normMode >= 0 && c.normMode <= 2);
  FUZZ_CHECK(c.holderMode >= 0 && c.holderMode <= 2);
  // A line for each point, at least up to its TIME column.
  FUZZ_CHECK(c.points.size() * 62 <= bytes.size());
  FUZZ_CHECK(c.cutShort || c.cutNote.empty());
  const PointStore store = c.ToPointStore();
  FUZZ_CHECK(store.size() == c.points.size() + 1);
  FUZZ_CHECK(c.Params().size() <= static_cast<std::size_t>(kCurveParamRecords));
  FUZZ_CHECK(c.Ifreq() >= 0 && c.Ifreq() <= 9);
  if (c.Ifreq() == 0) FUZZ_CHECK(c.Ifield() == 0);
  FUZZ_CHECK(c.SpecimenText().size() <= 3 * 9);
  return 0;
}
