#pragma once
// The unified system log of the simulated Mac: the file "unified-log" of the runtime folder
// (mode 0600), one line per message: time, subsystem, category, level and message separated by
// tabs (a tab, newline or backslash inside a field is written as \t, \n or \\).
#include <optional>
#include <string>
#include <vector>

namespace panevo::oslog {

struct Line {
  std::string time;  // UTC, "YYYY-MM-DD hh:mm:ss.mmm"
  std::string subsystem;
  std::string category;
  std::string level;  // "Default", "Info", "Debug", "Error", "Fault"
  std::string message;
};

void Append(const std::string& subsystem, const std::string& category, const std::string& level,
            const std::string& message);
// Every line written so far (at most the last `limit`); none when the log cannot be read.
std::optional<std::vector<Line>> Read(size_t limit = 10000);
// One line as written; false for a line that does not have the five fields.
bool ParseLine(const std::string& text, Line* out);
bool Clear();

}  // namespace panevo::oslog
