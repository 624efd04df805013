// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run.h"

#include "datafile/curve_file_writer.h"

namespace quirel {

Run::Run(float startTime, bool cryostat, const RunSettings& runSettings) : tstart(startTime), settings(runSettings) {
  // The cryostat's run is one warming from the nitrogen's cold.
  law.phase = cryostat ? 2 : 0;
}

Run::~Run() = default;

bool Run::Write(const std::string& path, const CurveParams& params, std::string* why) {
  if (!writer_ || writer_->Path() != path) writer_ = std::make_unique<CurveFileWriter>(path);
  try {
    writer_->Write(points_, ipt, params);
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
