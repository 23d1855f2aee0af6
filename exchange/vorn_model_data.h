// Model output streamed to the peers that import this instance's model data, and the one way
// other threads hand work to the exchange's thread.
//
// The simulation thread never touches a socket. vorn_forward_model_text queues each text for
// every importer and wakes the exchange's thread, which sends the queued texts as message 14
// in order. Each importer may fall behind by at most 100 texts: the text that takes its count
// past 100 makes the simulation thread wait until the importer has acknowledged (message 20,
// which sets the count back to 0). The wait offers the engine at its safe points (sim_poll),
// ends at once when the run is stopped, and ends after the acknowledgement time limit
// (exchange_state.limits.ack_ms), which drops that importer; the other importers go on.
//
// Threads: vorn_forward_model_text and vorn_post may be called on any thread; everything else
// on the exchange's thread (the one that made the documents and runs the reactor).
#pragma once

#include <cstddef>
#include <functional>

class CVornSocket;
class Reactor;

// Runs fn on the exchange's thread, after the reactor's next wake-up; at once when called there.
void vorn_post(std::function<void()> fn);
// True on the exchange's thread (or before one is known).
bool vorn_on_exchange_thread();
// The exchange's thread is the calling one; its reactor wakes for posted work and texts (null:
// no reactor, posted work waits).
void vorn_bind_exchange_thread(Reactor* reactor);

// The importers, changed on the exchange's thread. Add starts the count at 1 (the greeting
// text that the server has sent).
void vorn_model_data_add(CVornSocket* socket);
void vorn_model_data_remove(CVornSocket* socket);
void vorn_model_data_ack(CVornSocket* socket);
// Texts sent or queued for the importer since its last acknowledgement; -1 when it is none.
int vorn_model_data_unacked(CVornSocket* socket);
// Sends the queued texts and drops the importers whose acknowledgement did not come in time.
void vorn_model_data_drain();

// The peer routine of forward_model_text: a text longer than a message may carry is split at
// line feeds into chunks of at most 4,096 bytes, each one text.
void vorn_forward_model_text(const char* text, size_t length);
