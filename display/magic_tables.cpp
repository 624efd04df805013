// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/magic_tables.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/files.h"

namespace quirel {

namespace {

// The vacuum permeability in T per A/m; the bridge's field in A/m times this gives meas_field_ac
// in tesla, e.g. 300 A/m -> "3.76991e-04".
constexpr double kMu0 = 4e-7 * 3.14159265358979323846;  // T per A/m
// Index 0 has no frequency; only indices 1 to 3 give meas_freq, and any other index leaves both
// meas_freq and meas_field_ac empty.
constexpr int kFreqHz[] = {0, 976, 3904, 15616};          // by frequency index

// A text field: tabs and line ends would break the table, so every control
// character becomes "_"; names as UTF-8.
std::string Field(std::string_view bytes) {
  // Name_Utf8 yields UTF-8 whatever the input bytes, and every byte of a multibyte sequence is
  // 0x80 or above, so only ASCII control bytes and DEL are replaced.
  std::string s = Name_Utf8(bytes);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  return s;
}

// The text before the last dot: "A12.dat" -> "A12", "a.b.c" -> "a.b"; a name with no dot, or whose
// only dot is its first character, is kept whole.
std::string Stem(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Hundredths as a decimal text: 29845 -> "298.45".
std::string Hundredths(long long h) {
  // The sign is taken apart so that / and % work on a non-negative value: -5 -> "-0.05", 7 ->
  // "0.07".
  std::string sign = h < 0 ? "-" : "";
  const long long a = h < 0 ? -h : h;
  std::string frac = std::to_string(a % 100);
  if (frac.size() < 2) frac = "0" + frac;
  return sign + std::to_string(a / 100) + "." + frac;
}

// The data file's tenth of a degree, in kelvin to the hundredth (exact).
std::string Kelvin(double celsius) { return Hundredths(std::llround(celsius * 10.0) * 10 + 27315); }

// k x 1e6 as the file holds it (to its 0.1) in SI: the shortest text of
// tenths x 1e-7, "1.235e-04"; locale-free.
std::string Si(double kTimes1e6) {
  // Rounding to the file's tenth before scaling keeps stray binary digits out: 1234.5 -> 12345
  // tenths -> 0.0012345 -> "1.2345e-03", since to_chars without a precision writes the shortest
  // text that reads back the same.
  const double v = static_cast<double>(std::llround(kTimes1e6 * 10.0)) / 1e7;
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return std::string(buf, r.ptr);
}

// Scientific text with exactly `digits` digits after the point, independent of the locale.
std::string Sci(double v, int digits) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits);
  return std::string(buf, r.ptr);
}

// Fixed-point text with exactly `decimals` decimals, independent of the locale.
std::string Fixed(double v, int decimals) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// Fields joined by tabs, the row ended by a line feed.
std::string Row(std::initializer_list<std::string> fields) {
  std::string out;
  for (const std::string& f : fields) {
    if (!out.empty()) out += '\t';
    out += f;
  }
  return out + "\n";
}

}  // namespace

// Both header blocks are written first; a refused curve returns at once with ok false, and
// whatever rows were already built are dropped with the tables.
MagicTables Magic_Tables(const std::vector<OverlayCurve>& curves, const std::string& software) {
  MagicTables t;
  t.measurements = "tab\tmeasurements\n" +
                   Row({"measurement", "experiment", "specimen", "sequence", "standard", "quality", "method_codes",
                        "citations", "meas_temp", "susc_chi_volume", "meas_freq", "meas_field_ac", "description",
                        "software_packages"});
  t.specimens = "tab\tspecimens\n" + Row({"specimen", "experiments", "method_codes", "citations", "critical_temp",
                                         "critical_temp_type", "description", "software_packages"});
  const std::string soft = Field(software);
  // Counts across all curves, so sequence numbers run on from one curve to the next instead of
  // restarting at 1.
  long long sequence = 0;
  for (const OverlayCurve& c : curves) {
    const std::string fileName = Field(c.file.name);
    if (c.file.normMode == 2) {
      t.error = c.file.name + ": a mass-normalised curve (MASSS): the file carries no mass, so its susceptibility "
                              "cannot be given in m3/kg";
      return t;
    }
    const PointStore raw = c.file.ToPointStore();
    // Point 0 of the store is unused, so at most size - 1 points exist; when the store is empty n
    // is -1 and neither loop runs.
    const int n = std::min(c.n(), static_cast<int>(raw.size()) - 1);
    // Every point is checked before any row of this curve is added; the negated >= also rejects a
    // NaN temperature.
    for (int i = 1; i <= n; ++i)
      if (!(raw[static_cast<std::size_t>(i)][1] >= -273.15f)) {
        t.error = c.file.name + ": point " + std::to_string(i) + " lies below absolute zero";
        return t;
      }
    const std::string specimen = Field(Stem(c.file.name));
    const std::string experiment = specimen + "-LP-X-T";
    const int ifreq = c.file.Ifreq();
    // meas_field_ac depends on this: without a known frequency no field is given either.
    const std::string freq = ifreq >= 1 && ifreq <= 3 ? std::to_string(kFreqHz[ifreq]) : "";
    const int ifield = c.file.Ifield();
    const std::string field = freq.empty() || ifield <= 0 ? "" : Sci(ifield * kMu0, 5);
    std::string about = c.file.unit->word();
    about += "; k of the nominal volume";
    if (c.file.holderMode == 2) about += "; the empty " + c.file.unit->word() + " measured";
    if (!c.holderName.empty()) about += "; empty holder " + Field(c.holderName) + " subtracted";
    about += "; file " + fileName;
    // Indexed by point number like raw, so branch[at] is the branch of point at.
    const std::vector<const char*> branch = Csv_Branch_Names(raw, n);
    for (int i = 1; i <= n; ++i) {
      const auto at = static_cast<std::size_t>(i);
      // The plotted k: the specimen's own when the holder is subtracted.
      const double k = c.holderName.empty() ? raw[at][3] : c.points[at][3];
      // Measurement names are the experiment plus the point number, e.g. "A12-LP-X-T-3".
      t.measurements += Row({experiment + "-" + std::to_string(i), experiment, specimen, std::to_string(++sequence),
                             "u", "g", "LP-X-T", "This study", Kelvin(raw[at][1]), Si(k), freq, field,
                             std::string(branch[at]) + "; " + about, soft});
    }

    // Curie estimates: a furnace curve's alone (a cryostat curve's peak and
    // fall are transitions of another kind, not Curie points).
    std::string holder = c.holderName.empty() ? "" : "; empty holder " + Field(c.holderName) + " subtracted";
    // any records whether a Curie row was written for this curve; none keeps the first reason a
    // branch gave for having no estimate.
    bool any = false;
    std::string none;
    if (c.file.unit->hotCurves()) {
      for (const CurieEstimate& e : c.curie) {
        const std::string br = e.dir > 0 ? "heating" : "cooling";
        // Each estimate becomes one specimens row, its description naming the branch, the method,
        // any holder subtraction and the file.
        auto row = [&](float celsius, const char* type, const std::string& method) {
          std::string what = br;
          what += " branch; ";
          what += method;
          what += holder;
          what += "; file ";
          what += fileName;
          t.specimens += Row({specimen, experiment, "LP-X-T", "This study", Kelvin(celsius), type, what, soft});
          any = true;
        };
        if (e.inflectionT) row(*e.inflectionT, "Curie", "inflection (steepest fall of k)");
        if (e.hopkinsonT) row(*e.hopkinsonT, "Hopkinson", "Hopkinson peak (largest k)");
        if (e.cwIntercept) {
          std::string fit = "Curie-Weiss intercept of 1/k fitted from ";
          fit += Fixed(e.cwT0, 1);
          fit += " to ";
          fit += Fixed(e.cwT1, 1);
          fit += " degC, R2 ";
          fit += Fixed(e.cwR2, 4);
          row(*e.cwIntercept, "Curie", fit);
        }
        // Only the first non-empty note is kept, for the row written when no estimate exists.
        if (none.empty() && !e.note.empty()) none = br + " branch: " + Field(e.note);
      }
    } else {
      none = "cryostat curve: its transitions are not Curie points";
    }
    // A curve with no estimate still gets one specimens row, with critical_temp and its type left
    // empty.
    if (!any) {
      std::string why = "no Curie estimate";
      if (!none.empty()) why += ": " + none;
      why += holder;
      why += "; file ";
      why += fileName;
      t.specimens += Row({specimen, experiment, "LP-X-T", "This study", "", "", why, soft});
    }
  }
  // Reached only after every curve has passed both checks.
  t.ok = true;
  return t;
}

bool Export_Magic(const std::vector<OverlayCurve>& curves, const std::string& folder, const std::string& software,
                  std::string* error) {
  // The tables are built entirely in memory first, so a refused curve leaves the folder untouched.
  const MagicTables t = Magic_Tables(curves, software);
  if (!t.ok) {
    if (error) *error = t.error;
    return false;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    // Only a missing folder is created; any other stat error, or a failed mkdir, is reported with
    // the errno text left by the last call.
    if (errno != ENOENT || ::mkdir(folder.c_str(), 0777) != 0) {
      if (error) *error = folder + ": cannot be made: " + std::strerror(errno);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    if (error) *error = folder + ": is not a folder";
    return false;
  }
  // measurements.txt is written first, so a failure on specimens.txt returns after
  // measurements.txt has already been written.
  for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"measurements.txt", &t.measurements},
                                   {"specimens.txt", &t.specimens}}) {
    std::string why;
    if (!platform::WriteFileAtomic(folder + "/" + name, *text, &why)) {
      if (error) *error = why;
      return false;
    }
  }
  return true;
}

}  // namespace quirel
