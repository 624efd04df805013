// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace quirel::platform {

namespace {

std::string Why(int err) { return std::strerror(err); }

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) { return ReadFile(path, nullptr, nullptr); }

// *err is 0 after success; a failure sets both *err and *reason when they are given.
std::optional<std::string> ReadFile(const std::string& path, int* err, std::string* reason) {
  auto fail = [&](int e) -> std::optional<std::string> {
    if (err) *err = e;
    if (reason) *reason = path + ": " + Why(e);
    return std::nullopt;
  };
  if (err) *err = 0;
  // Non-blocking, so that a named pipe at the path is refused below instead
  // of holding the program until something writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A folder gives EISDIR; a failed fstat or any other non-regular file gives errno, or EINVAL
    // when errno is 0.
    const int e = S_ISDIR(st.st_mode) ? EISDIR : (errno != 0 ? errno : EINVAL);
    ::close(fd);
    return fail(e);
  }
  std::string out;
  // The size is only a hint; reading goes on until read returns 0, so a file that changes size is
  // still read whole.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

WriteIo WriteIo::System() {
  WriteIo io;
  // pwrite writes at an explicit offset, so the descriptor's file position is never used.
  io.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) { return ::pwrite(fd, data, size, offset); };
  io.datasync = [](int fd) { return ::fdatasync(fd); };
  return io;
}

// Returns 0 or an errno value; partial writes are continued at the advanced offset, and EINTR is
// retried.
int WriteFully(const WriteIo& io, int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    errno = 0;
    const ssize_t n = io.pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno != 0 ? errno : EIO;
    // A write that accepts nothing would loop forever, so it is reported as a full disk.
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return 0;
}

int SyncFolder(const std::string& folder) {
  // An empty folder name means the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (rc != 0 && err != EINVAL && err != EROFS) return err;
  return 0;
}

ReplaceResult ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts, const WriteIo& io) {
  // The view points into the list, which lives until this call returns.
  return ReplaceFile(path, std::span<const std::string_view>(parts.begin(), parts.size()), io);
}

ReplaceResult ReplaceFile(const std::string& path, std::span<const std::string_view> parts, const WriteIo& io) {
  std::size_t k = 0;
  return ReplaceFile(
      path,
      [&](std::string_view& part) {
        // An empty view tells ReplaceFile that the parts are done.
        part = k < parts.size() ? parts[k++] : std::string_view();
        // An empty part in the list is no end: the next one follows.
        while (part.empty() && k < parts.size()) part = parts[k++];
        return 0;
      },
      io);
}

// Writes the parts to a temporary file in the target's folder and renames it over the target, so
// the path holds either the old or the new content in full.
ReplaceResult ReplaceFile(const std::string& path, const PartSource& next, const WriteIo& io,
                          std::optional<mode_t> forced) {
  ReplaceResult r;
  auto failed = [&r](int err, std::string reason = {}) {
    r.err = err != 0 ? err : EIO;
    r.reason = reason.empty() ? Why(r.err) : std::move(reason);
    return r;
  };
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  struct stat old {};
  // stat follows a symbolic link, so a link to a file keeps that file's permissions.
  const bool hadFile = ::stat(path.c_str(), &old) == 0;
  if (hadFile && S_ISDIR(old.st_mode)) return failed(EISDIR);

  // A hidden name in the same folder keeps the rename on one file system.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failed(errno);
  // Every failure after the temporary file exists closes and removes it.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return failed(err);
  };
  // Keep the permissions of the file replaced, or those of a new file.
  mode_t mode = 0;
  if (forced) {
    mode = *forced;
  } else if (hadFile) {
    // All permission bits are kept, setuid, setgid and sticky included.
    mode = old.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is set to 0 and restored at once; a mask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return abandon(errno);
  off_t offset = 0;
  for (;;) {
    std::string_view part;
    // An error from the part source abandons the write; an empty part ends the content.
    if (const int err = next(part); err != 0) return abandon(err);
    if (part.empty()) break;
    if (const int err = WriteFully(io, fd, part.data(), part.size(), offset); err != 0) return abandon(err);
    offset += static_cast<off_t>(part.size());
  }
  // Without datasync in io neither the file nor, later, its folder is synced.
  if (io.datasync && io.datasync(fd) != 0) return abandon(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return abandon(errno);
  // A size that differs from the bytes written abandons the file rather than installing it.
  if (st.st_size != offset) return abandon(EIO);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return failed(err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return failed(err);
  }
  r.replaced = true;
  // The status of the new file, read before it was renamed into place.
  r.st = st;
  if (io.datasync) {
    // The file has been replaced by then: replaced stays true while err and reason are set.
    if (const int err = SyncFolder(folder.string()); err != 0) return failed(err, "cannot sync its folder: " + Why(err));
  }
  return r;
}

bool WriteFileAtomic(const std::string& path, const std::string& content, std::string* error) {
  // An empty content gives an empty file, because its empty part ends the write at once.
  const ReplaceResult r = ReplaceFile(path, {content});
  if (!r.ok() && error) *error = path + ": " + r.reason;
  return r.ok();
}

bool WriteFilePrivate(const std::string& path, const std::string& content, std::string* error) {
  std::size_t k = 0;
  const ReplaceResult r = ReplaceFile(
      path,
      [&](std::string_view& part) {
        part = k++ == 0 ? std::string_view(content) : std::string_view();
        return 0;
      },
      WriteIo::System(), mode_t{0600});
  if (!r.ok() && error) *error = path + ": " + r.reason;
  return r.ok();
}

bool AppendLine(const std::string& path, const std::string& text, bool overwrite, std::string* error) {
  const std::string line = text + "\r\n";
  // Written in place, not through a temporary file: with overwrite the file is truncated first,
  // otherwise the line goes at its end.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_APPEND), 0666);
  auto fail = [&](int err) {
    if (error) *error = path + ": " + Why(err);
    return false;
  };
  if (fd < 0) return fail(errno);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that accepts nothing is reported as a full disk.
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return fail(err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A close error is reported as well, since written data may only fail then.
  if (::close(fd) != 0) return fail(errno);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts as a file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NotAFile(const std::string& path) {
  struct stat st {};
  // lstat names a symbolic link even when it points to a regular file; a missing path or a regular
  // file gives an empty text.
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  // Any other type, such as a character or block device.
  return "a device";
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace quirel::platform
