// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/install_layout.h"

#include <filesystem>

#include "platform/sound_output/sound_output.h"

namespace quirel::platform {

namespace {

namespace fs = std::filesystem;

// Adds a slash only when one is missing, so "bin" and "bin/" both give "bin/"; an empty folder
// gives "/".
std::string WithSlash(std::string f) {
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

// exeFolder joined with a relative path, without "bin/../" in messages.
fs::path Beside(const std::string& exeFolder, const std::string& relative) {
  // lexically_normal folds the "..": "/usr/bin/" with "../share/quirel" gives "/usr/share/quirel".
  return (fs::path(WithSlash(exeFolder)) / relative).lexically_normal();
}

}  // namespace

// Both macros are fixed by the build; an empty path switches off the installed-folder fallback in
// the functions below.
InstallPaths Built_Install_Paths() { return {QUIREL_RESOURCES_FROM_BIN, QUIREL_MODULES_FROM_BIN}; }

std::string Resource_Folder(const std::string& exeFolder, const InstallPaths& paths) {
  // The error_code overloads make a path that cannot be examined count as absent instead of
  // throwing.
  std::error_code ec;
  std::string own = WithSlash(exeFolder);
  // Only pics/ decides; sounds/ is not checked in either folder.
  if (fs::is_directory(fs::path(own) / "pics", ec)) return own;
  if (!paths.resources.empty()) {
    const fs::path installed = Beside(exeFolder, paths.resources);
    if (fs::is_directory(installed / "pics", ec)) return WithSlash(installed.string());
  }
  return own;
}

std::string Module_File(const std::string& exeFolder, const std::string& file, const InstallPaths& paths) {
  std::error_code ec;
  std::string own = WithSlash(exeFolder) + file;
  // Any entry with that name counts, not only a regular file.
  if (fs::exists(own, ec)) return own;
  if (!paths.modules.empty()) {
    const fs::path installed = Beside(exeFolder, paths.modules) / file;
    if (fs::exists(installed, ec)) return installed.string();
  }
  return own;
}

std::string Sound_Module_File(const std::string& exeFolder, const InstallPaths& paths) {
  return Module_File(exeFolder, QUIREL_SOUND_MODULE_FILE, paths);
}

}  // namespace quirel::platform
