// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quirel::platform {

bool SingleInstance::Acquire(const std::string& programFolder) {
  Release();
  error_.clear();
  std::string folder = programFolder.empty() ? std::string(".") : programFolder;
  if (folder.back() != '/') folder += '/';
  const std::string path = folder + kLockName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  const int createErr = errno;
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A read-only folder without a lock file: the folder itself carries the lock.
  if (fd < 0) fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Without a lock a second copy could not be kept off the serial port.
    error_ = path + ": " + std::strerror(createErr);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) error_ = path + ": " + std::strerror(err);
    return false;
  }
  fd_ = fd;
  return true;
}

void SingleInstance::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace quirel::platform
