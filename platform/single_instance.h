// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy of the program. The lock is an advisory lock (flock) on a
// file in the program folder: the kernel drops it when the holder ends, so a
// copy that crashed never leaves a lock behind.
#pragma once

#include <string>

namespace quirel::platform {

class SingleInstance {
 public:
  static constexpr const char* kLockName = "Quirel.lock";

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance() { Release(); }

  // Takes the lock of the program folder (with or without trailing "/").
  // False when another copy holds it, or when no lock can be taken at all;
  // error() then names the lock file and the reason (empty for another
  // copy). A folder where no lock file can be created is locked through
  // the folder itself.
  bool Acquire(const std::string& programFolder);
  void Release();
  bool held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace quirel::platform
