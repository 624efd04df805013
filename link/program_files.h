// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folders and files, as one value: made at start-up from the
// program folder (and the data folder "Fpath.sav" remembers); NEW SPECIMEN
// moves the data folder and the monitor file kept there. The link holds it,
// since it writes the monitor files; the configuration file's path is the
// configuration's own (Config::path).
#pragma once

#include <string>

namespace quirel {

struct ProgramFiles {
  std::string apppath;   // program folder with trailing "/"
  std::string apptitle = "Quirel";
  std::string appver = "1.0.0";
  std::string pathfile;  // apppath + "Fpath.sav"
  std::string monfile;   // apppath + "QUIREL#.MON"
  std::string monfile2;  // datpath + "QUIREL" + first character of the time + ".MON"
  std::string datpath;   // data folder with trailing "/"
};

}  // namespace quirel
