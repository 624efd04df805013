// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/config_change.h"

#include "platform/files.h"

namespace quirel {

ConfigChange::ConfigChange(Config& config, const std::string& path)
    : config_(config),
      s_(config.s_),
      path_(path),
      before_(platform::ReadFile(path)),
      kept_{s_.etalb, s_.etala, s_.etald, s_.gainb, s_.caldate, s_.settings} {}

void ConfigChange::Write(int recno, float value, const std::string& name) {
  if (!ok_) return;
  std::string why;
  if (config_.Config_Write(recno, value, name, &why)) {
    written_ = true;
    return;
  }
  Failed(why);
}

void ConfigChange::CalibReset() {
  if (!ok_) return;
  std::string why;
  if (config_.Calib_Reset(&why)) {
    written_ = true;
    return;
  }
  Failed(why);
}

void ConfigChange::SetStandard(float max, float min) {
  if (!ok_) return;
  s_.etalb = max;
  s_.etala = min;
  s_.etald = (max - min) / 2.0f;
  Write(2, s_.etalb, "ETALB");
}

void ConfigChange::SetGain(std::size_t freq, float gain, const QDate& date) {
  if (!ok_ || freq < 1 || freq > 3) return;
  s_.gainb[freq] = gain;
  s_.caldate[freq] = date;
  const int recno[] = {0, 3, 16, 17};
  Write(recno[freq], gain, "GB F" + std::to_string(freq) + " " + Date_Text(date));
}

void ConfigChange::SetSettings(const ConfiguredSettings& settings) {
  if (!ok_) return;
  s_.settings = settings;
}

void ConfigChange::Failed(const std::string& why) {
  ok_ = false;
  error_ = why;
  s_.etalb = kept_.etalb;
  s_.etala = kept_.etala;
  s_.etald = kept_.etald;
  s_.gainb = kept_.gainb;
  s_.caldate = kept_.caldate;
  s_.settings = kept_.settings;
  // Every write replaces the whole file or nothing, so only the records of
  // this change that were written before the failure need undoing; when
  // none was, the file is as it was and there is nothing to put back.
  if (!before_ || !written_) return;
  std::string undo;
  if (!platform::WriteFileAtomic(path_, *before_, &undo))
    error_ += "\r\nThe earlier file could not be put back either: " + undo;
}

}  // namespace quirel
