// SPDX-License-Identifier: GPL-3.0-or-later
// Curves as tables of the MagIC data model 3.0, the rock- and palaeomagnetic
// community's archive: tab-delimited text, a first line "tab\t<table>", a
// line of column names, then a row per record.
//
// measurements.txt: a row per measured point, method code LP-X-T
// (susceptibility against temperature); meas_temp in kelvin,
// susc_chi_volume in SI (the data file's k x 1e6 of the nominal volume
// divided by 1e6), meas_freq in Hz, meas_field_ac the peak field in tesla
// (mu0 times the bridge's A/m); the branch ("heating", "cooling"), the unit
// and an empty-holder subtraction are told in description.
// specimens.txt: a row per Curie estimate of a furnace curve (critical_temp
// in kelvin, critical_temp_type "Curie" or "Hopkinson", the method and branch
// in description), or one row saying why a curve has none.
#pragma once

#include <string>
#include <vector>

#include "display/curve_overlay.h"

namespace quirel {

struct MagicTables {
  bool ok = false;
  std::string error;  // the curve refused and why
  std::string measurements, specimens;
};

// The tables of curves (their points as plotted: the holder subtracted when
// holderName is set; their estimates in curie). software goes into
// software_packages. Refused: a mass-normalised curve, whose file carries
// no mass to give its susceptibility in m3/kg.
MagicTables Magic_Tables(const std::vector<OverlayCurve>& curves, const std::string& software);

// Writes measurements.txt and specimens.txt into folder (made when
// missing), each replaced only when complete. False with *error naming the
// file or curve and the reason; nothing is written when a curve is refused.
bool Export_Magic(const std::vector<OverlayCurve>& curves, const std::string& folder, const std::string& software,
                  std::string* error);

}  // namespace quirel
