// SPDX-License-Identifier: GPL-3.0-or-later
// The specimen NEW SPECIMEN opened, as one value: its data file, the
// curve's title, and what the specimen-type window gave (the data file's
// parameter column and the empty holder's curve). The session owns it; a run
// gets its own copy at START and writes its data file and its header lines
// from it.
#pragma once

#include <string>
#include <vector>

namespace quirel {

struct Specimen {
  std::string dataFile;
  std::string title;                                               // upper case, for the plot
  std::vector<float> parameters = std::vector<float>(60, 0.0f);   // from index 0
  std::vector<std::string> names = std::vector<std::string>(4);  // from index 1
  // The empty furnace's or cryostat's curve this specimen is measured
  // against ("EMPTY" / "NONAME" for the empty holder itself).
  std::string holder() const { return names.size() > 1 ? names[1] : std::string(); }
  // 1 a specimen, 2 the empty holder; 0 before the specimen-type window.
  float type() const { return parameters.size() > 51 ? parameters[51] : 0.0f; }
};

}  // namespace quirel
