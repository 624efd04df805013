// File helpers: whole-file reads, crash-safe replacement, line appends.
#pragma once

#include <optional>
#include <string>

namespace quirel::platform {

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

// Replaces path with content so that a crash or power cut leaves either the
// old or the new file, never a mix: temporary file in the same folder,
// flushed and synced, renamed over the target, folder synced.
// False with a reason in *error on failure; the old file is then untouched.
bool WriteFileAtomic(const std::string& path, const std::string& content, std::string* error);

// Appends text + CR LF (or overwrites the file with it). False on failure.
bool AppendLine(const std::string& path, const std::string& text, bool overwrite = false);

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// Syncs a folder so that a rename inside it survives a power cut.
void SyncFolder(const std::string& folder);

}  // namespace quirel::platform
