// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/user_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "link/config.h"
#include "platform/files.h"
#include "platform/install_layout.h"
#include "platform/port_table.h"

namespace quirel {

namespace {

namespace fs = std::filesystem;

std::string WithSlash(std::string f) {
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

bool Under(const std::string& folder, const char* root) { return folder.rfind(root, 0) == 0; }

// Links (or, where links cannot be made, copies) an installed resource
// folder into the user's folder; an existing entry is left alone unless it
// is a link to a folder that is gone (the installed folder moved, as from
// /opt/quirel to /usr/share/quirel), which is made anew.
bool LinkResource(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  if (!fs::exists(from, ec)) return true;  // nothing installed to link
  const fs::file_status st = fs::symlink_status(to, ec);
  if (fs::is_symlink(st) && !fs::exists(to, ec)) {
    fs::remove(to, ec);
    if (ec) {
      *error = "cannot replace the broken link " + to.string() + ": " + ec.message();
      return false;
    }
  } else if (fs::exists(st)) {
    return true;
  }
  fs::create_directory_symlink(from, to, ec);
  if (!ec) return true;
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (ec) {
    *error = "cannot link or copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool Is_Installed_Copy(const std::string& exeFolder, const UserFolderEnv& env) {
  const std::string f = WithSlash(exeFolder);
  if (Under(f, "/opt/") || Under(f, "/usr/")) return true;
  return env.writable && !env.writable(f);
}

std::string User_Program_Folder(const UserFolderEnv& env) {
  // XDG: a relative $XDG_DATA_HOME is invalid and ignored.
  const std::string base =
      !env.xdgDataHome.empty() && env.xdgDataHome.front() == '/' ? env.xdgDataHome : env.home + "/.local/share";
  return WithSlash(base) + "quirel/";
}

int First_Port(const UserFolderEnv& env) {
  if (env.portExists)
    for (int com = 1; com <= 16; ++com)
      if (env.portExists(com)) return com;
  return 1;
}

std::string Template_Config(int com) {
  // Furnace to 700 degC and back to 40 degC at the Medium rate; no gain is
  // calibrated yet (0), so NEW SPECIMEN asks for the calibration first.
  const std::pair<float, const char*> records[] = {
      {static_cast<float>(com), "COM"},
      {0.1f, "ETALB"},
      {0.0f, "GB F1"},
      {700.0f, "TEMPMAX"},
      {40.0f, "TEMPMIN"},
      {2.0f, "HEAT RATE"},
      {0.0f, "LINGER"},
      {0.0f, "REPEAT"},
      {16.0f, "TREF"},
      {-192.0f, "TMINLOW"},
      {0.0f, "TMAXLOW"},
      {0.0f, "EXIT"},
      {0.0f, "LOG"},
      {10.0f, "FACTORY SET"},
      {7.0f, "FURNACE"},
      {0.0f, "GB F2"},
      {0.0f, "GB F3"},
  };
  std::string out;
  int recno = 1;
  for (const auto& [value, name] : records) out += Config::Record(recno++, value, name);
  return out;
}

FolderChoice Choose_Program_Folder(const std::string& exeFolder, const UserFolderEnv& env) {
  FolderChoice c;
  c.folder = WithSlash(exeFolder);
  if (!Is_Installed_Copy(exeFolder, env)) return c;
  if (env.home.empty() && env.xdgDataHome.empty()) {
    c.error = "neither HOME nor XDG_DATA_HOME is set, so there is no folder for Quirel's files";
    return c;
  }
  const std::string user = User_Program_Folder(env);
  c.mapped = true;
  c.folder = user;
  std::error_code ec;
  if (!fs::is_directory(user, ec)) {
    fs::create_directories(user, ec);
    if (ec) {
      c.error = "cannot create " + user + ": " + ec.message();
      return c;
    }
    c.created = true;
  }
  // Pictures and sounds lie beside the executable or, for a system install,
  // in its shared folder.
  const fs::path installed(platform::Resource_Folder(exeFolder));
  for (const char* sub : {"pics", "sounds"})
    if (!LinkResource(installed / sub, fs::path(user) / sub, &c.error)) return c;
  const fs::path sav = fs::path(user) / "Quirel.sav";
  if (!fs::exists(fs::symlink_status(sav, ec))) {
    // The durable replace: a crash or a full disk never leaves half a
    // configuration behind.
    std::string why;
    if (!platform::WriteFileAtomic(sav.string(), Template_Config(First_Port(env)), &why)) {
      c.error = why;
      return c;
    }
    c.created = true;
  }
  return c;
}

UserFolderEnv System_User_Folder_Env() {
  UserFolderEnv env;
  if (const char* h = std::getenv("HOME")) env.home = h;
  if (const char* x = std::getenv("XDG_DATA_HOME")) env.xdgDataHome = x;
  env.writable = [](const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; };
  env.portExists = [](int com) {
    std::error_code ec;
    return fs::exists(platform::PortTable::DefaultDevice(com), ec);
  };
  return env;
}

}  // namespace quirel
