// Opening a new specimen: the data file's name and folder, the specimen
// type, the remembered data folder and the file-name helpers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/app_context.h"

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

class NewSpecimen {
 public:
  struct Hooks {
    // The file dialog: filter, initial folder, title; empty on cancel.
    std::function<std::string(const std::string& filter, const std::string& folder, const std::string& title)> AskFile;
    // frmSpecType, modal: true when closed with OK.
    std::function<bool()> SpecType;
    std::function<bool()> CalibCheck;
    std::function<void(const std::string&)> SetCaption;
    std::function<void()> PlotReset;  // AutoLimits + kTCurve_Show
    std::function<void()> ForgetData; // drop the data file writer

    // The names of the hooks left empty (see RunEngine::Hooks::Missing).
    std::vector<std::string> Missing() const {
      std::vector<std::string> out;
      if (!AskFile) out.emplace_back("AskFile");
      if (!SpecType) out.emplace_back("SpecType");
      if (!CalibCheck) out.emplace_back("CalibCheck");
      if (!SetCaption) out.emplace_back("SetCaption");
      if (!PlotReset) out.emplace_back("PlotReset");
      if (!ForgetData) out.emplace_back("ForgetData");
      return out;
    }
  };

  explicit NewSpecimen(AppContext& ctx) : ctx_(ctx) {}
  Hooks& hooks() { return hooks_; }

  // NEW SPECIMEN: ask for the file and the specimen type and open it.
  void NewSpec();

 private:
  AppContext& ctx_;
  Hooks hooks_;
};

}  // namespace quirel
