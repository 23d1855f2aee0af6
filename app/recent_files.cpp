#include "app/recent_files.h"

#include <algorithm>

void RecentFiles::add(const std::string& path) {
  if (path.empty() || capacity_ <= 0) return;
  const auto it = std::find(entries_.begin(), entries_.end(), path);
  if (it != entries_.end()) entries_.erase(it);
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > static_cast<size_t>(capacity_)) entries_.resize(capacity_);
}
