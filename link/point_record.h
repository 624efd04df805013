// One measured point and the point store, shared by the run, the plot and
// the data-file writer.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace quirel {

// 25 four-byte fields, numbered 1..25 as the data file and the run use them.
// Field 23 is text (the data file's parameter column); the others are floats:
// 1 temperature degC, 2 and 3 TSus x 1e6 (the run stores the same value in
// both: the plot reads 2, the data file 3), 22 seconds since the start of
// the cycle, 25 seconds since START.
struct PointRecord {
  std::array<float, 26> f{};  // index 0 unused so fields keep their numbers
  std::string text23;

  float& operator[](int field) { return f[static_cast<std::size_t>(field)]; }
  float operator[](int field) const { return f[static_cast<std::size_t>(field)]; }
};

// Point store `curdat`: element 0 unused, points 1..npts.
using PointStore = std::vector<PointRecord>;

}  // namespace quirel
