// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: what --export and the earlier-curves window do with a curve
// file once it is read: the point store, the Curie estimates of every
// branch, the plot's limits for each plot type, the holder subtraction, and
// the CSV texts of the points, the estimates and the batch summary. Input as
// for curve_file: a flag byte (bit 0: ".clw"), then the file's bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/curve_reader.h"
#include "display/curve_overlay.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quirel;
  if (size < 1) return 0;
  const std::string name = (data[0] & 1) ? "/data/SAMPLE.clw" : "/data/SAMPLE.cur";
  const CurveReadResult r = Curve_Parse(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), name);
  if (!r.ok || r.data.points.empty()) return 0;

  OverlayCurve c;
  c.file = r.data;
  c.points = c.file.ToPointStore();
  const HolderSubtraction sub = Subtract_Own_Holder(c, c.points, &r);
  if (sub.ok) FUZZ_CHECK(sub.points.size() >= 1);
  CurveOverlay overlay;
  overlay.SetCurves({c});
  for (int plot = 1; plot <= 4; ++plot) {
    overlay.SetCurve(plot);
    overlay.AutoLimits();
  }
  for (const CurieEstimate& e : overlay.curves()[0].curie) (void)e;
  (void)Curie_Lines(overlay.curves()[0]);
  const std::string csv = Csv_Text(overlay.curves());
  FUZZ_CHECK(!csv.empty());
  (void)Estimates_Csv_Text(overlay.curves());
  (void)Summary_Csv_Text(overlay.curves(), {});
  return 0;
}
