// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run.h"

#include "datafile/curve_file_writer.h"

namespace quirel {

Run::Run(float startTime, const TemperatureUnit& unit, const RunSettings& runSettings, Specimen what)
    : tstart(startTime), settings(runSettings), specimen(std::move(what)) {
  // The unit's law starts where its run does (the cryostat's is one warming).
  law.phase = unit.startPhase();
}

Run::~Run() = default;

bool Run::Write(int freq, int field, std::string* why) {
  const std::string& path = specimen.dataFile;
  CurveParams params;
  params.specpar = std::span<const float>(specimen.parameters);
  params.specnam = std::span<const std::string>(specimen.names);
  params.ifreq = freq;
  params.ifield = field;
  if (!writer_ || writer_->Path() != path) writer_ = std::make_unique<CurveFileWriter>(path);
  try {
    writer_->Write(*points_, ipt, params);
    unsaved_ = false;
    savedPoints_ = ipt;
    return true;
  } catch (const std::exception& e) {
    // The file on disk keeps its last complete state.
    writer_->Invalidate();
    unsaved_ = true;
    if (why) *why = e.what();
    return false;
  }
}

}  // namespace quirel
