#include "runtime/model_text.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/runtime_state.h"

namespace {

// This file's group of the runtime record.
constexpr RuntimeState::ModelText& text_state = runtime_state.model_text;

}  // namespace

void model_text_no_peers(const char*, size_t) {}

void model_text_install_hooks(const ModelTextHooks& hooks) {
  text_state.peer_hook.store(hooks.to_peers ? hooks.to_peers : model_text_no_peers);
}

void set_model_text_peer_hook(ModelTextPeerHook hook) {
  ModelTextHooks hooks;
  hooks.to_peers = hook;
  model_text_install_hooks(hooks);
}

int forward_model_text(FILE* file, const char* text) {
  if (!text || !*text) return 1;
  const size_t length = std::strlen(text);
  bool written = true;
  if (file && std::strcmp(text, "EOF\n") != 0) {
    // A file is cut back to where it ended when the text does not fit whole: a line cut short
    // would read as other values. Flushed, the stream's position is that end (-1 for a stream
    // that cannot seek; a device refuses the ftruncate).
    const int fd = fileno(file);
    const off_t end = fd >= 0 && std::fflush(file) == 0 ? ftello(file) : -1;
    written = std::fwrite(text, 1, length, file) == length;
    written = std::fflush(file) == 0 && written && !std::ferror(file);
    if (!written && end >= 0) {
      const int err = errno;
      if (::ftruncate(fd, end) == 0) (void)fseeko(file, end, SEEK_SET);
      errno = err;
    }
  }
  text_state.peer_hook.load()(text, length);
  return written ? 1 : 0;
}
