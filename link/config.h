// The configuration file "Quirel.sav": 50-byte records, one per line
// (value in columns 1-25, name in 26-47, "|", CR LF). Read once at start-up
// and at every initialisation; written record by record.
#pragma once

#include <QDate>
#include <string>

#include "link/shared_state.h"

namespace quirel {

class Config {
 public:
  static constexpr int kRecordLength = 50;

  explicit Config(SharedState& s) : s_(s) {}

  // Reads the whole file into the shared state and derives the dependent
  // values. False on any failure; then nothing of the shared state changes.
  bool Config_Read(const std::string& path);
  // Rewrites one record (1..18) of the configuration file; every other record
  // keeps what it reads as, in the exact record layout. The file is replaced
  // durably, so a full disk, a crash or a power cut leaves the old file or the
  // new one. False (with the file and the reason in *error) when the file
  // cannot be written, or exists but cannot be read; the file is then as it was.
  bool Config_Write(int recno, float value, const std::string& name, std::string* error = nullptr);
  // Invalidates the three calibrations (gain 0, date 1 January 2000) and
  // writes the three gain records. False (with *error) when a write failed.
  bool Calib_Reset(std::string* error = nullptr);

  // The 50-byte record text.
  static std::string Record(int recno, float value, const std::string& name);

  // Why the last Config_Read failed (the file's record number or the
  // system's reason), for the monitor file and the traffic log.
  const std::string& last_error() const { return error_; }

 private:
  SharedState& s_;
  std::string error_;
};

// mm-dd-yyyy
std::string Date_Text(const QDate& d);
// Reverse of Date_Text; blank gives 1 January 2000; out-of-range months and
// days carry over into the next unit.
QDate Date_Parse(const std::string& text);

}  // namespace quirel
