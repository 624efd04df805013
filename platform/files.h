// SPDX-License-Identifier: GPL-3.0-or-later
// File helpers: whole-file reads, durable whole-file replacement, line appends.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quirel::platform {

// The whole content of a file, or nothing when it cannot be read. A folder,
// a device or a file without read permission is a failure, never an empty
// file. On failure *err gets the errno (ENOENT for a missing file) and
// *reason the file name with the system's reason.
std::optional<std::string> ReadFile(const std::string& path);
std::optional<std::string> ReadFile(const std::string& path, int* err, std::string* reason);

// The two system calls that put a file's bytes on disk, replaceable so that
// tests can simulate a full disk or an I/O error. A null datasync skips every
// flush, the folder's included (benchmarks measure it separately).
struct WriteIo {
  std::function<ssize_t(int fd, const void* data, std::size_t size, off_t offset)> pwrite;
  std::function<int(int fd)> datasync;

  static WriteIo System();
};

// 0 or the errno of the failure; partial writes are continued, a write that
// makes no progress counts as a full disk.
int WriteFully(const WriteIo& io, int fd, const char* data, std::size_t size, off_t offset);

struct ReplaceResult {
  int err = 0;             // errno of the failure, 0 on success
  std::string reason;      // the failure in words, without the file name
  bool replaced = false;   // the new content is in place (true also when only the folder sync failed)
  struct stat st {};       // the new file, when replaced
  bool ok() const { return err == 0; }
};

// Replaces path with the concatenation of parts so that a full disk, a crash
// or a power cut leaves either the old file or the new one, never a mix: a
// temporary file in the same folder, written in full (every byte checked),
// synced, renamed over the target, then the folder synced. On any failure
// before the rename the temporary file is removed and the old file is left
// untouched. The permissions of the file replaced are kept.
ReplaceResult ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts,
                          const WriteIo& io = WriteIo::System());
// The same for a number of parts known only at run time (a long file kept
// in pieces, written without joining them first).
ReplaceResult ReplaceFile(const std::string& path, std::span<const std::string_view> parts,
                          const WriteIo& io = WriteIo::System());
// The same with the parts made one at a time, each written before the next
// is asked for (so that they need not all exist at once). The source sets
// the next part and returns 0, sets an empty part at the end, or returns an
// errno value: the replacement is then abandoned with that error. mode, when
// given, is the new file's permissions from its first byte on, whatever the
// file replaced had.
using PartSource = std::function<int(std::string_view& part)>;
ReplaceResult ReplaceFile(const std::string& path, const PartSource& next, const WriteIo& io = WriteIo::System(),
                          std::optional<mode_t> mode = std::nullopt);

// ReplaceFile of one text. False with the file name and the reason in *error.
bool WriteFileAtomic(const std::string& path, const std::string& content, std::string* error);
// The same, readable and writable by its owner alone (mode 0600), even where
// the file replaced allowed more: a secret (the web view's key).
bool WriteFilePrivate(const std::string& path, const std::string& content, std::string* error);

// Appends text + CR LF (or overwrites the file with it). False on failure,
// with the file name and the reason in *error.
bool AppendLine(const std::string& path, const std::string& text, bool overwrite = false, std::string* error = nullptr);

bool FileExists(const std::string& path);
// What stands at a path that is no regular file, in words ("a folder", "a
// named pipe", "a symbolic link", ...); empty when nothing stands there or a
// regular file does. A symbolic link is named as such, not followed.
std::string NotAFile(const std::string& path);
bool FolderExists(const std::string& path);

// Syncs a folder so that a rename inside it survives a power cut. 0 or the
// errno of the failure; file systems that cannot sync a folder count as done.
int SyncFolder(const std::string& folder);

}  // namespace quirel::platform
