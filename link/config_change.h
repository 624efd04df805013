// SPDX-License-Identifier: GPL-3.0-or-later
// A change of the configuration in force: records of "Quirel.sav" and the
// shared state's configuration and calibration fields they hold, as one
// change. When any write fails, the file is put back byte for byte as it
// was and the fields this change set are put back too, so the program never
// runs on values its file does not keep.
#pragma once

#include <QDate>
#include <cstddef>
#include <optional>
#include <string>

#include "link/config.h"

namespace quirel {

class ConfigChange {
 public:
  ConfigChange(Config& config, const std::string& path);

  // One record of the file.
  void Write(int recno, float value, const std::string& name);
  // Calib_Reset through this change: the three calibrations invalid.
  void CalibReset();
  // The calibration standard's maximum and minimum (the standard's record
  // is written with it).
  void SetStandard(float max, float min);
  // A frequency's gain, calibrated on `date`, with its record.
  void SetGain(std::size_t freq, float gain, const QDate& date);
  // The temperature settings in force; their records are the caller's
  // writes of this change.
  void SetSettings(const ConfiguredSettings& settings);

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  void Failed(const std::string& why);

  Config& config_;
  SharedState& s_;
  std::string path_;
  std::optional<std::string> before_;
  // The fields a change can set, as they were before it.
  struct Kept {
    float etalb, etala, etald;
    PerFreq<float> gainb;
    PerFreq<QDate> caldate;
    ConfiguredSettings settings;
  } kept_;

  bool ok_ = true;
  bool written_ = false;  // a write of this change reached the file
  std::string error_;
};

}  // namespace quirel
