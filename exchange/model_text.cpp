/*
 * Writes each text to the file, flushed at once, then hands it to the installed hook; the text
 * "EOF\n" reaches only the hook, never the file.
 */
#include "exchange/model_text.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<ModelTextPeerHook> g_peer_hook{nullptr};

}  // namespace

void set_model_text_peer_hook(ModelTextPeerHook hook) { g_peer_hook.store(hook); }

int forward_model_text(FILE* file, const char* text) {
  if (!text || !*text) return 1;
  const size_t length = std::strlen(text);
  if (file && std::strcmp(text, "EOF\n") != 0) {
    std::fwrite(text, 1, length, file);
    std::fflush(file);
  }
  if (ModelTextPeerHook hook = g_peer_hook.load()) hook(text, length);
  return 1;
}
