// SPDX-License-Identifier: GPL-3.0-or-later
// Where an installed Quirel keeps its files. The program keeps its
// configuration, monitor file and logs in its program folder. A copy run
// from a build or from a copied folder uses the folder of its executable, as
// always. An installed copy (under /opt or /usr, or in a folder the user
// cannot write to) maps its program folder to a per-user folder instead:
// $XDG_DATA_HOME/quirel (~/.local/share/quirel), created on the first start
// with the pictures and sounds linked from the installed folder and a
// template configuration (not calibrated, the first serial port present).
#pragma once

#include <functional>
#include <string>

namespace quirel {

struct UserFolderEnv {
  std::string home;         // $HOME
  std::string xdgDataHome;  // $XDG_DATA_HOME, may be empty
  std::function<bool(const std::string& folder)> writable;
  // Whether the device of a port number (1..16) exists; default: none does.
  std::function<bool(int com)> portExists;
};

// True for an installed copy: the executable's folder lies under /opt/ or
// /usr/, or cannot be written to.
bool Is_Installed_Copy(const std::string& exeFolder, const UserFolderEnv& env);

// The per-user program folder, with a trailing "/".
std::string User_Program_Folder(const UserFolderEnv& env);

// The template configuration: the seventeen 50-byte records of a furnace
// set-up, not calibrated (gains 0), on port com.
std::string Template_Config(int com);

// The lowest port number 1..16 whose device exists, 1 when none does.
int First_Port(const UserFolderEnv& env);

struct FolderChoice {
  std::string folder;  // program folder to use, with a trailing "/"
  bool mapped = false;   // an installed copy's per-user folder
  bool created = false;  // made (or completed) on this start
  std::string error;     // why the per-user folder could not be prepared
};

// Chooses the program folder for the executable's folder exeFolder (with a
// trailing "/") and, for an installed copy, prepares the per-user folder:
// creates it, links pics/ and sounds/ to the installed ones
// (platform::Resource_Folder; copies them where links cannot be made, links
// anew where an old link points nowhere) and writes the template
// "Quirel.sav" when there is none. Never overwrites a file the user has.
FolderChoice Choose_Program_Folder(const std::string& exeFolder, const UserFolderEnv& env);

// The environment of this process ($HOME, $XDG_DATA_HOME, access(2), the
// port table's devices).
UserFolderEnv System_User_Folder_Env();

}  // namespace quirel
