// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of its own for one test, removed with everything in it when the
// test ends (parallel runs never share one).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace quirel::testing {

class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "quirel-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Empty when no folder could be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quirel::testing
