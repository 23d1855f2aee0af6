/*
 * Turns paths into absolute, normalised text and finds duplicates by comparing that text; symbolic
 * links are not resolved.
 */
#include "app/recent_files.h"

#include <algorithm>
#include <filesystem>

std::string recent_file_entry(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

void RecentFiles::add(const std::string& path) {
  if (path.empty() || capacity_ <= 0) return;
  const std::string entry = recent_file_entry(path);
  const auto it = std::find(entries_.begin(), entries_.end(), entry);
  // Erasing before inserting keeps each entry unique: adding /a to {/b, /a} gives {/a, /b}.
  if (it != entries_.end()) entries_.erase(it);
  entries_.insert(entries_.begin(), entry);
  if (entries_.size() > static_cast<size_t>(capacity_)) entries_.resize(capacity_);
}
