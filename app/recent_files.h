// The list of recently opened files kept in the user profile: most recent first, a path
// opened again moves to the front (paths compare case-sensitively), at most 12 entries.
#pragma once

#include <string>
#include <vector>

// The user-profile key and the application's section in it.
inline constexpr const char* MARBO_PROFILE_KEY = "Local AppWizard-Generated Applications";
inline constexpr const char* MARBO_PROFILE_SECTION = "marbo";
inline constexpr int MARBO_RECENT_FILES = 12;

class RecentFiles {
 public:
  explicit RecentFiles(int capacity = MARBO_RECENT_FILES) : capacity_(capacity) {}
  // Enters the path at the front; an empty path is ignored.
  void add(const std::string& path);
  const std::vector<std::string>& entries() const { return entries_; }
  int capacity() const { return capacity_; }

 private:
  int capacity_;
  std::vector<std::string> entries_;
};
