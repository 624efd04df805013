// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a new specimen: the data file's name and folder, the specimen
// type, the remembered data folder and the file-name helpers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/app_context.h"
#include "link/specimen_value.h"

namespace quirel {

// First line of a file, spaces trimmed; empty when the file is missing.
std::string Line_Read(const std::string& path);
// Creates or replaces the file with the single line text, durably (the old
// file stays whole when the new one cannot be written). False with the file
// and the reason in *error.
bool Line_Write(const std::string& path, const std::string& text, std::string* error = nullptr);
// Folder part with its trailing "/", only for a path with a name after the
// last "/"; otherwise empty.
std::string Path_Get(const std::string& path);
// Name after the last "/" under the same condition; otherwise the whole path.
std::string Name_Get(const std::string& path);
// Name_Get without its extension (from the last point on).
std::string Title_Get(const std::string& path);
// "QUIREL" + first character of the time text + ".MON" in the data folder.
std::string Monitor2_Path(const std::string& datpath, const std::string& longTime);
// Whether a chosen file name can be used as a data file name: not empty,
// no control characters, and a name part left after the folder.
bool Valid_Data_Name(const std::string& path, std::string* why);

// What the new-specimen step asks of the window; the main window's parts
// implement it.
class SpecimenView {
 public:
  virtual ~SpecimenView() = default;
  // The file dialog: filter, initial folder, title; empty on cancel.
  virtual std::string AskDataFile(const std::string& filter, const std::string& folder, const std::string& title) = 0;
  // The specimen-type dialog, modal: true when closed with OK, the
  // specimen's type and parameters then filled in.
  virtual bool SpecType(Specimen& specimen) = 0;
  // The calibration check (it may run the calibration): true to go on.
  virtual bool CalibCheck() = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void PlotReset() = 0;   // AutoLimits + kTCurve_Show
  virtual void ForgetData() = 0;  // drop the curve on screen and its data file writer
  virtual void CoolCryostat() = 0;  // the cryostat is cooled for this specimen
};

class NewSpecimen {
 public:
  NewSpecimen(AppContext& ctx, SpecimenView& view) : ctx_(ctx), view_(view) {}

  // NEW SPECIMEN: ask for the file and the specimen type and open it.
  void NewSpec();
  // The specimen opened by the last NEW SPECIMEN; none when it was
  // cancelled, or after the specimen was closed (Forget).
  const std::optional<Specimen>& current() const { return current_; }
  // SAVE, CANCEL or a cleared window closed the specimen.
  void Forget() { current_.reset(); }

 private:
  AppContext& ctx_;
  SpecimenView& view_;
  std::optional<Specimen> current_;
};

}  // namespace quirel
