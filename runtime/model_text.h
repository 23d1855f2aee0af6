// Model text (record lines and the like) written to its file and handed to the peers that import
// this instance's model data.
#pragma once

#include <cstddef>
#include <cstdio>

// Receives each forwarded text for the importing peers; the exchange installs it when peers can
// connect. Dropping failed peers is the hook's business.
using ModelTextPeerHook = void (*)(const char* text, size_t length);
// The default: no peers, nothing sent.
void model_text_no_peers(const char* text, size_t length);

// The routines that model text goes through, installed in one call; each member defaults to the
// real routine and a null member takes the default. Any thread may install.
struct ModelTextHooks {
  ModelTextPeerHook to_peers = model_text_no_peers;
};
void model_text_install_hooks(const ModelTextHooks& hooks);
// Shorthand: installs the hooks with this peer routine (null: no peers).
void set_model_text_peer_hook(ModelTextPeerHook hook);

// A non-empty text is written unchanged to file (when one is given) and the file flushed, except
// the text "EOF\n", which only goes to the peers; then the peers get it. An empty text does
// nothing. 1, or 0 when writing the file failed (errno tells why; the peers still got it): a
// regular file is then cut back to where it ended before, so that it holds the text whole or
// not at all.
int forward_model_text(FILE* file, const char* text);
