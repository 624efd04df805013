// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration file "Quirel.sav": 50-byte records, one per line
// (value in columns 1-25, name in 26-47, "|", CR LF). Read once at start-up
// and at every initialisation; written record by record.
//
// Each field is read from its record where it stands, not from fixed
// columns: the value is the record's first word (its first 20 characters),
// a calibration date the word after "GB Fn" in the name. A record an editor
// left a character shorter or longer, or with blanks before its value, reads
// as the program's own; every write puts all records back in the exact
// layout. Whole-number settings are 16-bit integers and real ones 32-bit
// floats: a value beyond that range is refused like one that is no number.
#pragma once

#include <QDate>
#include <string>
#include <utility>

#include "link/shared_state.h"
#include "link/traffic_log.h"

namespace quirel {

class Config {
 public:
  static constexpr int kRecordLength = 50;

  // log: the traffic log the file enables or not (none: the file's word on
  // it is read and dropped).
  explicit Config(SharedState& s, TrafficLog* log = nullptr) : s_(s), log_(log) {}

  // Reads the whole file into the shared state (and the traffic log's
  // switch) and derives the dependent values. False on any failure; then
  // nothing of the shared state changes.
  bool Config_Read(const std::string& path);
  // The same for the file's bytes, already read.
  bool Config_Parse(const std::string& text);
  // Rewrites one record (1..18) of the configuration file; every other record
  // keeps what it reads as, in the exact record layout. The file is replaced
  // durably, so a full disk, a crash or a power cut leaves the old file or the
  // new one. False (with the file and the reason in *error) when the file
  // cannot be written, or exists but cannot be read; the file is then as it was.
  bool Config_Write(int recno, float value, const std::string& name, std::string* error = nullptr);
  // The instrument's values before the file and the instrument's identity
  // are read: the first frequency, the bridge's fields and frequencies, the
  // reference temperature.
  void Defaults();
  // At each initialisation: the first frequency at its default field, and
  // one heating cycle with the default rise.
  void InitValues();

  // Invalidates the three calibrations (gain 0, date 1 January 2000) and
  // writes the three gain records. False (with *error) when a write failed.
  bool Calib_Reset(std::string* error = nullptr);

  // The configuration file: set at start-up, and by each Config_Read.
  const std::string& path() const { return path_; }
  void SetPath(std::string path) { path_ = std::move(path); }

  // The 50-byte record text.
  static std::string Record(int recno, float value, const std::string& name);

  // Why the last Config_Read failed (the file's record number or the
  // system's reason), for the monitor file and the traffic log.
  const std::string& last_error() const { return error_; }

 private:
  // A change sets the fields its records hold, and puts them back.
  friend class ConfigChange;
  SharedState& s_;
  TrafficLog* log_;
  std::string path_;
  std::string error_;
};

// The configuration file's bytes with record recno replaced by record (a
// 50-byte Config::Record) and every other record in the exact layout, each
// field as read (a gain record's name as the program writes it, with its
// date), as Config_Write puts them on disk. A file shorter than recno
// records is extended with blank records.
std::string Config_Rewritten(const std::string& text, int recno, const std::string& record);

// "Fpath.sav" in the program folder names the data folder on its first
// line: that line without its surrounding blanks, empty when it names none
// (a line with control characters names none).
std::string DataPath_Parse(const std::string& text);

// mm-dd-yyyy
std::string Date_Text(const QDate& d);
// Reverse of Date_Text; blank gives 1 January 2000; out-of-range months and
// days carry over into the next unit. A date typed with fields of other
// widths ("5-12-2026") is read by its hyphens; a date outside the years
// 1-9999 is no date (1 January 2000).
QDate Date_Parse(const std::string& text);

}  // namespace quirel
