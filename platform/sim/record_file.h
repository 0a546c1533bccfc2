#pragma once
// Small state files of the simulated Mac shared between its processes: lines of tab-separated,
// percent-escaped fields, read only when they are regular files of this user and replaced whole
// (written to a temporary name, then renamed), so that a reader never sees half a file.
#include <optional>
#include <string>
#include <vector>

namespace panevo::sim::record {

// '%', controls and DEL as %XX; everything else as is.
std::string Escape(const std::string& field);
std::string Unescape(const std::string& field);
// The fields of one line, unescaped.
std::vector<std::string> Fields(const std::string& line);

// The file's bytes when it is a regular file of this user (not a link) of at most `maxSize` bytes.
// When there are none, `*problem` (when given) is "" for a file that does not exist, else why it
// was refused (with its path).
std::optional<std::string> ReadOwned(const std::string& path, size_t maxSize, std::string* problem = nullptr);
// Replaces the file with `text` (mode 0600); false when that failed (the old file stays).
bool WriteAtomically(const std::string& path, const std::string& text);

}  // namespace panevo::sim::record
