// Input history of the landscape-event scanner.
#include <cstring>

#include "lang/lse_scanner.h"

void lse_record_input(LseScanner& scan, int count, const char* chars) {
  if (count <= 0) return;
  if (count >= LSE_HISTORY_MAX - 1) {
    scan.history_usable = false;
    return;
  }
  scan.history_usable = true;
  int stored = scan.history_last + 1;
  if (stored + count > LSE_HISTORY_MAX) {
    // Keep 100 characters after the append; a line feed among the kept old characters
    // (before the last of them) extends the drop up to and including the first one.
    int drop = stored + count - (LSE_HISTORY_MAX - 1);
    if (drop > stored) drop = stored;
    for (int i = drop; i < stored - 1; ++i) {
      if (scan.history[i] == '\n') {
        drop = i + 1;
        break;
      }
    }
    std::memmove(scan.history, scan.history + drop, static_cast<size_t>(stored - drop));
    stored -= drop;
  }
  std::memcpy(scan.history + stored, chars, static_cast<size_t>(count));
  stored += count;
  scan.history[stored] = '\0';
  scan.history_last = stored - 1;
}

const char* lse_error_context_text(const LseScanner& scan) { return scan.history; }
