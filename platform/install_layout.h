// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program finds its own read-only files: the pictures and sounds
// (pics/, sounds/) and its modules (audio, web view). A build and a program folder keep
// them beside the executable. A system install puts the executable in bin/,
// the pictures and sounds in share/quirel/ and the module in the library
// folder; the build records where those lie relative to bin/, so a copy
// installed under any prefix finds them.
#pragma once

#include <string>

namespace quirel::platform {

// Relative to the executable's folder, as the build's install rules place
// them (for example "../share/quirel" and "../lib/x86_64-linux-gnu/quirel").
struct InstallPaths {
  std::string resources;
  std::string modules;
};
InstallPaths Built_Install_Paths();

// The folder, with a trailing "/", whose pics/ and sounds/ an executable in
// exeFolder uses: its own when it has pics/ beside it, else the installed
// one when that has pics/, else its own (the pictures are then missing, as
// they would be anywhere).
std::string Resource_Folder(const std::string& exeFolder, const InstallPaths& paths = Built_Install_Paths());

// A module (file: its file name) of an executable in exeFolder: the one
// beside it, else the installed one when it exists, else the one beside it
// (its loading then tells that it is missing).
std::string Module_File(const std::string& exeFolder, const std::string& file,
                        const InstallPaths& paths = Built_Install_Paths());
// The audio module (quirel-sound.so).
std::string Sound_Module_File(const std::string& exeFolder, const InstallPaths& paths = Built_Install_Paths());

}  // namespace quirel::platform
