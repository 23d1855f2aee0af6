// The list of recently opened files kept in the user profile: most recent first, a path
// opened again moves to the front (paths compare case-sensitively), at most 12 entries. Entries
// are full paths, so that choosing one opens the same file from any working folder.
#pragma once

#include <string>
#include <vector>

// The user-profile key and the application's section in it.
inline constexpr const char* MARBO_PROFILE_KEY = "Local AppWizard-Generated Applications";
inline constexpr const char* MARBO_PROFILE_SECTION = "marbo";
inline constexpr int MARBO_RECENT_FILES = 12;

// The entry of a path: absolute and without "." or ".." components.
std::string recent_file_entry(const std::string& path);

class RecentFiles {
 public:
  explicit RecentFiles(int capacity = MARBO_RECENT_FILES) : capacity_(capacity) {}
  // Enters the path, made full against the working folder, at the front; an empty path is
  // ignored.
  void add(const std::string& path);
  const std::vector<std::string>& entries() const { return entries_; }
  int capacity() const { return capacity_; }

 private:
  int capacity_;
  std::vector<std::string> entries_;
};
