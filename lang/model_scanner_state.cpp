// Input history of the model-file scanner.
#include <cstring>

#include "lang/model_scanner.h"

void model_record_input(ModelScanner& scan, int count, const char* chars) {
  if (count <= 0) return;
  if (count >= MODEL_HISTORY_MAX) {
    scan.history_on = false;
    return;
  }
  scan.history_on = true;
  int stored = scan.history_length;
  if (stored + count > MODEL_HISTORY_MAX) {
    // Drop whole lines from the front until the new block fits; without a line feed in
    // the way, drop exactly what does not fit.
    const int need = stored + count - MODEL_HISTORY_MAX;
    int drop = need;
    for (int i = 0; i < stored; ++i) {
      if (scan.history[i] == '\n' && i + 1 >= need) {
        drop = i + 1;
        break;
      }
    }
    if (drop > stored) drop = stored;
    std::memmove(scan.history, scan.history + drop, static_cast<size_t>(stored - drop));
    stored -= drop;
  }
  std::memcpy(scan.history + stored, chars, static_cast<size_t>(count));
  stored += count;
  scan.history[stored] = '\0';
  scan.history_length = stored;
}
