// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/specimen.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <utility>

#include "link/text_format.h"
#include "platform/files.h"

namespace quirel {

namespace {

// Compares the tail of name with ending one byte at a time through std::tolower on unsigned char
// values, so "RUN.DAT" ends with ".dat". A name shorter than the ending never matches.
bool EndsWithNoCase(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    const auto a = static_cast<unsigned char>(name[name.size() - ending.size() + i]);
    const auto b = static_cast<unsigned char>(ending[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

}  // namespace

// Reads the whole file and keeps only the text before the first '\n'. When there is no line feed,
// find gives npos and substr keeps everything. One trailing '\r' is then dropped, so a line
// written by Line_Write with "\r\n" reads back unchanged before trimming.
std::string Line_Read(const std::string& path) {
  const auto text = platform::ReadFile(path);
  if (!text) return {};
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Trim(line);
}

bool Line_Write(const std::string& path, const std::string& text, std::string* error) {
  return platform::WriteFileAtomic(path, text + "\r\n", error);
}

// For "/data/a.dat", rfind finds the slash at 5 and the result is "/data/". "/data/" (nothing
// after the slash) and "a.dat" (no slash) both give an empty string.
std::string Path_Get(const std::string& path) {
  const auto slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos || slash + 1 >= path.size()) return {};
  return path.substr(0, slash + 1);
}

// Uses the same test as Path_Get: "/data/a.dat" gives "a.dat", while "/data/" and "a.dat" come
// back whole.
std::string Name_Get(const std::string& path) {
  const auto slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos || slash + 1 >= path.size()) return path;
  return path.substr(slash + 1);
}

// Cuts at the last point only: "run.2.dat" gives "run.2". A name such as ".dat" gives an empty
// title, which Valid_Data_Name rejects.
std::string Title_Get(const std::string& path) {
  const std::string name = Name_Get(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Only the first character of longTime is used, and "0" stands in when it is empty. With datpath
// "/d/" and a time text starting with '3', the result is "/d/QUIREL3.MON".
std::string Monitor2_Path(const std::string& datpath, const std::string& longTime) {
  return datpath + "QUIREL" + (longTime.empty() ? std::string("0") : longTime.substr(0, 1)) + ".MON";
}

// Checks run in order and stop at the first failure; the reason is written only when why is not
// null. A bare name without any '/' fails the first check, because Path_Get is empty for it.
bool Valid_Data_Name(const std::string& path, std::string* why) {
  const std::string name = Name_Get(path);
  if (Path_Get(path).empty() || name.empty()) {
    if (why) *why = "The data file needs a name.";
    return false;
  }
  for (unsigned char c : name) {
    if (c < 32 || c == 127) {
      if (why) *why = "The file name contains control characters.";
      return false;
    }
  }
  if (Title_Get(path).empty() || Trim(Title_Get(path)).empty()) {
    if (why) *why = "The file name has no specimen name before its extension.";
    return false;
  }
  return true;
}

void NewSpecimen::NewSpec() {
  const SharedState& s = ctx_.s;
  Link& link = ctx_.link;
  MainWindowApi& main = ctx_.main;

  // The earlier specimen is dropped before any dialog, so an off-line return or a cancel anywhere
  // below leaves none current.
  current_.reset();

  view_.ForgetData();
  view_.SetCaption(link.files().apptitle);
  // The command panel and the idle tick stay off while the modal dialogs run. The early off-line
  // return below leaves the tick stopped, and every other path re-enables it at the end.
  main.Commands_Set(0);
  main.Form_Clear();
  view_.PlotReset();
  main.EnableTestLoop(false);

  const bool calibOk = view_.CalibCheck();
  // The calibration window went off-line: the idle tick stays stopped and
  // INITIALIZE is the way on.
  if (link.offline()) return;
  if (calibOk) {
    const std::string ext = s.unit->extension();
    const std::string filter = s.unit->fileFilter();
    std::string chosen;
    bool overwrite = false;
    // Each rejected name, bad folder or "No" to overwriting asks again. A cancelled dialog leaves
    // chosen empty and ends the loop.
    for (;;) {
      chosen = view_.AskDataFile(filter, link.files().datpath, "New data file");
      if (chosen.empty()) break;
      // The data file carries the mode's extension, so the dialog's filter
      // finds it again; a point inside the name is part of the name.
      if (!EndsWithNoCase(Name_Get(chosen), ext)) chosen += ext;
      std::string why;
      if (!Valid_Data_Name(chosen, &why)) {
        link.ui().MessageBox(chosen + "\r\n\r\n" + why, "New data file", mb::OkOnly | mb::Exclamation);
        continue;
      }
      const std::string folder = Path_Get(chosen);
      // The folder must exist and pass access(W_OK) for the calling process.
      if (!platform::FolderExists(folder) || ::access(folder.c_str(), W_OK) != 0) {
        link.ui().MessageBox(folder + "\r\n\r\nThis folder does not exist or cannot be written.\r\nChoose another folder.",
                             "New data file", mb::OkOnly | mb::Exclamation);
        continue;
      }
      if (!platform::FileExists(chosen)) break;
      const int answer = link.ui().MessageBox(Name_Get(chosen) + "\r\n\r\nFile already exists!\r\nDo you want to overwrite it?",
                                      "New data file", mb::YesNoCancel | mb::Exclamation | mb::DefaultButton2);
      if (answer == mb::No) continue;
      // Cancel, or any answer other than Yes or No, clears chosen, so no specimen opens and an
      // existing file is kept.
      if (answer != mb::Yes) chosen.clear();
      overwrite = !chosen.empty();
      break;
    }
    Specimen specimen;
    if (!chosen.empty() && view_.SpecType(specimen)) {
      // The old file goes only now that the new specimen is really opened:
      // a cancelled specimen type keeps the operator's earlier data.
      if (overwrite) std::remove(chosen.c_str());
      specimen.dataFile = chosen;
      specimen.title = Upper_Text(Title_Get(chosen));
      view_.SetCaption(link.files().apptitle + " - " + chosen);
      // The data folder is remembered for the next dialog. A failed write of the path file is
      // reported but does not stop the specimen from opening.
      link.files().datpath = Path_Get(chosen);
      std::string why;
      if (!Line_Write(link.files().pathfile, link.files().datpath, &why))
        link.Tell_File_Failure("THE DATA FOLDER COULD NOT BE REMEMBERED!", why, "New data file");
      // Derived from the new data folder, so the second monitor file follows the specimen's
      // folder.
      link.files().monfile2 = Monitor2_Path(link.files().datpath, link.LongTimeNow());
      current_ = std::move(specimen);
      // A unit cooled before its run keeps START back until it is cold.
      main.Stage_Set(s.unit->cooledBeforeRun() ? 3 : 2);
      view_.PlotReset();
    }
  }

  // With no specimen open, the command panel returns to the current stage. A cooled unit is cooled
  // now and held at stage 3; otherwise stage 2 lets the run start.
  main.EnableTestLoop(true);
  if (!current_) {
    main.Commands_Set(main.Stage());
  } else if (s.unit->cooledBeforeRun()) {
    view_.CoolCryostat();
    main.Stage_Set(3);
  } else {
    main.Stage_Set(2);
  }
}

}  // namespace quirel
