// SPDX-License-Identifier: GPL-3.0-or-later
// One temperature-variation run, made at START. It owns what belongs to the
// run alone: its counters and time base, its heating law, its error counts
// and end flags, its points and the writer of its data file. After its end
// it stays as the curve on screen (and, when its file could not take every
// point, as the points SAVE still has to write) until SAVE, CANCEL or a new
// specimen drops it. Nothing of one run is reset by hand for the next: the
// next run is a new object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "datafile/curve_format.h"
#include "link/point_record.h"
#include "link/run_settings.h"
#include "link/temperature.h"
#include "run/run_observer.h"
#include "run/run_record.h"
#include "run/specimen.h"

namespace quirel {

class CurveFileWriter;

class Run {
 public:
  // `startTime`: the clock's timer at START; `settings`: the configuration's
  // temperature settings at START, from then on the run's own.
  Run(float startTime, const TemperatureUnit& unit, const RunSettings& settings, Specimen specimen);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Until its end (a finish, a fault, the program's end).
  bool active = true;
  // A point is stored that the end has not yet written out.
  bool measured = false;

  int ipt = 0;          // point counter, 1-based; 0 before the first point
  int cycles = 0;       // heating cycles begun
  float tstart = 0;     // timer at START
  float tcycle = 0;     // timer at the first point of the cycle
  int itime = 0;        // seconds since tcycle
  float tcheck = 0;     // heating-progress check: temperature and itime
  float scheck = 0;
  float durat = 0;      // seconds since START
  bool newcyc = false;  // the next point starts a cycle
  int nzerr = 0;        // refusals of the zeroing at this point
  int nkerr = 0;        // refusals of "K" or the heating at this point
  int nkerrtot = 0;     // ... in the whole run
  int noRange = 0;      // consecutive "K" without a valid range
  std::string reason;   // the error reply that ended the run
  bool toolong = false;
  bool heaterr = false;
  bool dataTroubleShown = false;  // the operator was told the data file failed
  HeatingLaw law;
  // What the run follows: a copy of the settings at START, raised by each
  // further cycle, replaced by SETTINGS at the next point after it.
  RunSettings settings;
  std::optional<RunSettings> pendingSettings;
  // What is measured: the data file is written from this copy (SAVE to
  // another file changes its path).
  Specimen specimen;
  std::optional<RunPhase> announcedPhase;  // the last phase told to observers
  // The record in the program folder that a crash leaves behind.
  RunRecord record;
  int recordedAt = 0;       // the point of the record's last write
  bool recordTold = false;  // a failed write of it was told

  // Points 1..ipt (element 0 unused).
  PointStore& points() { return *points_; }
  const PointStore& points() const { return *points_; }
  // The same store, for a view that shows its points for as long as it
  // shows them (the point table), whether or not the run is still there.
  std::shared_ptr<const PointStore> sharedPoints() const { return points_; }

  // Brings the specimen's data file up to date with the points stored so
  // far (`freq`, `field`: the bridge's, for the parameter column); false
  // with the reason when it could not be written. The points stay, and the
  // next write tries again from the file's last complete state.
  bool Write(int freq, int field, std::string* why);
  // Points are stored that the data file does not hold.
  bool unsaved() const { return unsaved_; }
  // Points the data file held after its last successful write.
  int savedPoints() const { return savedPoints_; }

 private:
  std::shared_ptr<PointStore> points_ = std::make_shared<PointStore>(1);
  std::unique_ptr<CurveFileWriter> writer_;
  bool unsaved_ = false;
  int savedPoints_ = 0;
};

}  // namespace quirel
