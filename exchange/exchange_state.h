// The exchange library's process-wide state in one record.
//
// Every mutable word the exchange keeps for the whole process, apart from the names the
// program's interface gives, lives in `exchange_state`, one group per source file, so that a
// reader sees at once what the library keeps and a test puts it back as it started with one
// call.
//
// Kept outside: the names the program's interface gives (`g_pListeningSocket`, `g_nVornDocs`,
// `g_strAppName`, `g_nModelDataImporters`, `g_nPendingImageSends`, `g_pImportDlg`), and the
// model-data queue of vorn_model_data.cpp, which is made on first use and never freed because
// the simulation thread may post to it late, and the count of lookup threads running
// (vorn_exchange.cpp), which they update up to their end.
//
// Threads: the record belongs to the exchange's thread (the one running the reactor).
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "exchange/poll_reactor.h"
#include "exchange/vorn_exchange.h"

class CArchive;
class CVornDoc;

// The owner of the model-data end point: the replies of a model-data import go to the document
// that asked for it.
struct ExchangeModelDataRouter final : ExchangeOwner {
  CVornDoc* requester = nullptr;
  int IsReceivingModelData() override;
  void OnTextReceived(const std::string& text) override;
  void OnModelDataStarted() override;
  void OnModelDataStopped() override;
};

struct ExchangeState {
  // vorn_socket.cpp and vorn_exchange.cpp: the transport's time and size limits; tests may
  // shorten them before they make the exchanges.
  ExchangeLimits limits;

  // vorn_socket.cpp: memory held for arriving input by every connection, and the part of it
  // that the served connections hold. A tally of the live sockets: the reset leaves it.
  struct Input {
    size_t held = 0;
    size_t served = 0;
  } input;

  // vorn_socket.cpp: the output queued for the served connections, each stored message once
  // however many of them share it, and how many served queues hold each. A tally of the live
  // sockets: the reset leaves it.
  struct Output {
    size_t served = 0;
    std::unordered_map<const CArchive*, int> holders;
  } output;

  // vorn_doc.cpp: the reactor, the model-data end point and the live documents. Members are
  // destroyed in reverse: the end point before the reactor it was made on.
  struct Docs {
    PollReactor own_reactor;          // batch runs and tests that set no other
    Reactor* reactor = &own_reactor;  // the one the exchanges are made on
    ExchangeModelDataRouter router;
    // Made on first use on `reactor`, then kept; dropped when the reactor changes.
    std::unique_ptr<CVornExchange> model_data;
    // Every live document, for the sends handed over from other threads and the owed acks.
    std::vector<CVornDoc*> live;
  } docs;
};

extern ExchangeState exchange_state;

// Puts the exchange back as the process started, for tests between cases, on the thread that
// ran the exchange, with no exchange document alive and no simulation running: the default
// limits, the own reactor (the model-data end point dropped), no listener (one left open is
// closed), no import dialog, no model-data requester, the document, importer and pending-send
// counts 0 and no application name.
void exchange_reset_state();
