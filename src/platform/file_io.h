#pragma once
// Whole-file reads and crash-safe whole-file writes.

#include <optional>
#include <string>
#include <string_view>

namespace tumoli::platform {

// The file's bytes, or nothing when it cannot be read (errno tells why).
std::optional<std::string> ReadFileBytes(const std::string& path);

// Writes through a temporary file in the same folder that then replaces the
// target, so a crash while saving leaves the previous file intact; the file
// and then its folder are synced, so after a power cut the new one stays.
// A target without write permission is refused, as a read-only file would be.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);

// The folder part of a path, without its final "/"; empty when there is none.
std::string ExtractFileDir(const std::string& path);

} // namespace tumoli::platform
