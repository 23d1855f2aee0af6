// The transport of the raster exchange: the one listening socket of an instance, the socket of
// each connection and the exchange end point that connects to a server, keeps the connections
// a document serves, reads arriving messages and dispatches them to the document's handlers.
//
// Sockets are non-blocking and driven by a Reactor. Each connection starts with a two-byte
// handshake (a letter and the byte-order flag, 0 from this program); after it, messages of
// vorn_msg.h. Arriving bytes are buffered per connection and a message is decoded and
// dispatched once all of it has arrived, so a message cut across packets is dispatched once
// and several in one packet all from one notification. Outgoing messages are written at once
// as far as the connection takes them; the rest leaves as the peer reads.
//
// A peer is untrusted. What it declares is checked before anything is held for it (vorn_msg.h),
// and a connection's input buffer grows only with the bytes that arrive (it is kept from one
// message to the next, at the size of the last whole one, until the peer sits idle or goes);
// memory that cannot be had drops that peer with a report. A message not whole within its
// limit (which its bytes extend only while they keep coming), an image left unacknowledged,
// output the peer does not take or a served connection that completes no message, each longer
// than its time limit, output piling up past its bound, and the served connections together
// holding more input than theirs, drop a connection with a report through the owner's
// OnSocketClosed. When every served place is held, a new connection takes the place of the
// peer that has gone longest without completing a message; subscriptions, which may stay
// silent, hold at most part of the places. The process and every other connection go on. A
// kind of report is made once per peer host, whatever numbers it carries. A request of this
// instance whose connection is not made, or whose answer does not come in time (messages that
// are not its answer do not extend it), is given up with a report naming the server and port,
// and so is a server that closes the connection before this instance has ended it (a
// subscription whose server went away). Connections are made on the reactor and server names
// looked up beside it: nothing here waits for a peer or a name server.
//
// Ownership: an exchange owns every socket made for it (accepted or connected) and deletes it
// when its connection closes, ends with message 1 or fails, or when the exchange is destroyed;
// a deleted socket is released after the reactor's current round, so a handler may drop the
// socket it is handling. The reactor must outlive its exchanges and listening sockets.
//
// Threads: everything runs on the thread that runs the reactor, but for the lookups of server
// names, each on a thread of its own that touches nothing but its ExchangeLookup.
#pragma once

#include <netdb.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "exchange/poll_reactor.h"
#include "exchange/vorn_msg.h"

class CArchive;
class CSRaster;
class CVornExchange;
class CVornSocket;

// The resolver of server names: getaddrinfo's signature and contract (the result is freed with
// freeaddrinfo). It runs on a lookup thread of its own, never on the reactor's.
using ExchangeResolver = int (*)(const char* node, const char* service, const addrinfo* hints,
                                 addrinfo** result);

// Time and size limits of the transport, in milliseconds and bytes, and its resolver; the ones
// in force are exchange_state.limits (exchange/exchange_state.h).
struct ExchangeLimits {
  // A connection attempt, from the request: the lookup of a server name included.
  int connect_ms = 5000;
  // A message from its first byte to its last, however its bytes come; every
  // steady_bytes_per_s bytes of it that arrive give it a second more, but never more than
  // partial_ms past its last bytes: the allowance grows only while they keep coming.
  int partial_ms = 30000;
  size_t steady_bytes_per_s = size_t{1} << 20;
  int ack_ms = 30000;      // an image awaiting its acknowledgement (m_bImageUnacked)
  int write_ms = 30000;    // queued output that the peer does not take
  int idle_ms = 30000;     // a served connection that completes no message (subscribers aside)
  // A request of this instance, from when it leaves to the last byte of its answer: messages
  // that are not its answer do not extend it; the answer's own bytes do, as for partial_ms.
  // A connection this side has ended is closed by its server within it too.
  int answer_ms = 30000;
  // Output queued for one connection: a message that would take the queue past the larger of
  // this and four times its own size drops the connection.
  size_t max_queued_bytes = size_t{16} << 20;
  // Output queued for the served connections together, each stored message counted once
  // however many share it: a new message that would take it past the larger of this and its
  // own size is not sent, and drops the connection it was for.
  size_t max_served_output_bytes = size_t{1} << 30;
  // Input held by the served connections together: past it the served peer holding the most
  // is dropped. A connection's input buffer grows with the bytes that arrive, at most
  // input_step_bytes ahead of them (and of one read).
  size_t max_served_input_bytes = size_t{256} << 20;
  size_t input_step_bytes = size_t{4} << 20;
  // Served connections of one exchange; when all are held, a new connection takes the place
  // of the peer that has gone longest without completing a message (subscribers, peers being
  // sent to and peers whose message arrives steadily are kept), else it is refused.
  int max_served = 256;
  // Of those places, the most that subscriptions (images or model data) hold (and never more
  // than half of them), so that the rest can always be made free for new peers; a
  // subscription asked for past it drops its connection.
  int max_subscribed = 128;
  int accept_pause_ms = 200;  // no accepting for this long when descriptors run out
  // An emptied input buffer is kept for the next message (up to the size of the last whole
  // one) until no byte has arrived for this long.
  int keep_input_ms = 2000;
  // Looks up a server name that is not a numeric address; null takes the default.
  ExchangeResolver resolve = ::getaddrinfo;
};

// Lookup threads still running, those of given-up requests included.
int exchange_lookups_running();

// The lookup of one server name, shared by its thread and the socket that waits for it: the
// thread stores the outcome and signals wake_fd (an eventfd the reactor watches); a socket that
// gives the attempt up lets go of it, and whichever lets go last closes wake_fd.
struct ExchangeLookup {
  explicit ExchangeLookup(int fd) : wake_fd(fd) {}
  ~ExchangeLookup();
  ExchangeLookup(const ExchangeLookup&) = delete;
  ExchangeLookup& operator=(const ExchangeLookup&) = delete;

  const int wake_fd;
  std::mutex mutex;
  bool done = false;     // guarded by mutex, as are the two below
  bool found = false;    // an IPv4 address came
  uint32_t address = 0;  // network order
};

// The document side of an exchange: where an arriving layer and strings land, and the handlers
// that Dispatch calls. The exchange documents implement it; every handler defaults to nothing.
class ExchangeOwner {
 public:
  virtual ~ExchangeOwner() = default;

  // The layer that an arriving image replaces; null when there is none.
  virtual CSRaster* GetExchangeLayer() { return nullptr; }
  // The layer that an image arriving on this socket replaces; null refuses the image (the
  // connection is dropped). The default takes GetExchangeLayer.
  virtual CSRaster* GetImageTarget(CVornSocket* /*socket*/) { return GetExchangeLayer(); }
  // After an image has been read into GetImageTarget's layer, before OnImageReceived: 0 takes
  // the image no further (the handler is not called).
  virtual int CommitImage(CVornSocket* /*socket*/) { return 1; }
  // The list that arriving strings join (reply strings).
  virtual std::list<std::string>* GetReplyStrings() { return nullptr; }
  // The document named exactly so, or null (requests 3 and 4 that name a document).
  virtual ExchangeOwner* FindDocument(const char* /*name*/) { return nullptr; }
  // Texts (message 14) are dispatched only while this is set.
  virtual int IsReceivingModelData() { return 0; }

  virtual void OnSocketClosed(CVornSocket* /*socket*/) {}
  // A connection attempt of this side ended: error 0 when it is made, ETIMEDOUT when its time
  // limit passed, else the errno of the failure (the socket is then closed next).
  virtual void OnConnectDone(CVornSocket* /*socket*/, int /*error*/) {}
  virtual void OnImportRequest(CVornSocket* /*socket*/, int /*argument*/) {}
  virtual void OnUpdateRequest(CVornSocket* /*socket*/, int /*argument*/) {}
  virtual void OnUpdateAck(CVornSocket* /*socket*/) {}
  virtual void OnModelDataRequest(CVornSocket* /*socket*/, int /*argument*/) {}
  virtual void OnTextAck(CVornSocket* /*socket*/) {}
  virtual void OnPing(CVornSocket* /*socket*/) {}
  virtual void OnPortQuery(CVornSocket* /*socket*/) {}
  virtual void OnDocumentListRequest(CVornSocket* /*socket*/) {}
  virtual void OnImageReceived(CVornSocket* /*socket*/) {}
  virtual void OnUpdateStarted() {}
  virtual void OnUpdateStopped() {}
  virtual void OnUpdateNotice() {}
  virtual void OnTextReceived(const std::string& /*text*/) {}
  virtual void OnModelDataStarted() {}
  virtual void OnModelDataStopped() {}
  virtual void OnModelDataNotice() {}
  virtual void OnPingReply(CVornSocket* /*socket*/) {}
  virtual void OnPortReply(CVornSocket* /*socket*/) {}
  virtual void OnDocumentList(CVornSocket* /*socket*/) {}
};

class CListeningSocket {
 public:
  CListeningSocket(Reactor& reactor, CVornExchange* owner);
  ~CListeningSocket();
  CListeningSocket(const CListeningSocket&) = delete;
  CListeningSocket& operator=(const CListeningSocket&) = delete;

  // Listens on the port (0: any free port) of the address (null: every interface), backlog 5.
  // 1 on success, the port then remembered (the one given by the system for 0); 0 otherwise.
  int Open(int port, const char* address = nullptr);
  // Accepted connections go to this exchange; with none they are closed at once.
  void SetOwner(CVornExchange* owner);
  CVornExchange* GetOwner() const { return m_pOwner; }
  int GetPort() const { return m_nPort; }
  // Takes one waiting connection: a non-blocking descriptor, or -1 (errno set).
  int Accept();
  // Stops taking connections until Resume: while descriptors are exhausted the waiting
  // connection keeps the socket readable, and watching it would spin.
  void Pause();
  void Resume();
  bool Paused() const { return m_bPaused; }

 private:
  friend class CVornExchange;
  void OnAccept();

  Reactor& m_reactor;
  CVornExchange* m_pOwner;
  int m_nPort = 1100;
  int m_fd = -1;
  bool m_bPaused = false;
};

// "address:port" of the peer of a connected descriptor, "unknown peer" when it has none.
std::string exchange_peer_name(int fd);

// A time limit as reports give it: "0.3 s", "30 s".
std::string exchange_seconds(int ms);

// The text reported when a socket cannot be created, by errno of socket(2).
const char* exchange_socket_error_text(int err);

// The one listening socket of this instance (none until a server port is set); Connect's test
// for a connection to this instance itself looks at it.
extern CListeningSocket* g_pListeningSocket;

class CVornSocket {
 public:
  // A socket of the exchange over a connected non-blocking descriptor, which it owns.
  CVornSocket(CVornExchange* exchange, int fd);
  ~CVornSocket();
  CVornSocket(const CVornSocket&) = delete;
  CVornSocket& operator=(const CVornSocket&) = delete;

  // Writes the letter and flag 0; 1, or 0 when the connection can no longer write.
  int SendHandshake();
  // Takes the peer's two handshake bytes from what has arrived; 0 when they are not there.
  int ReadHandshake();
  // Writes the whole message in the peer's byte order. 1 when it is written or queued (or
  // refused by IsValid, which reports); 0 when the connection broke now or before.
  int SendMsg(CVornMsg& msg);
  // As SendMsg for a message already stored in this peer's byte order (the bytes may be shared
  // by several sockets), but a message queued by an earlier SendLatest that has not begun to
  // leave is replaced by this one: a peer that reads slowly gets the newest image, never a
  // backlog.
  int SendLatest(std::shared_ptr<const CArchive> bytes);
  // As SendMsg for a message already stored in this peer's byte order, whose bytes other
  // sockets may share; sent of its first bytes have left already (SendDirect, SendIfCurrent).
  int SendStored(std::shared_ptr<const CArchive> bytes, size_t sent = 0);
  // Sends message 10 of image's layer straight from its cells, from its byte from on, as far
  // as the connection takes it now. 1 when all of it has left, 0 when the connection broke now
  // or before; -1 when the rest is to be stored, *sent of its bytes having left (from, when it
  // cannot go this way: output waits ahead of it, the connection is still being made, or the
  // order is network order). The layer is read only during the call.
  int SendDirect(const VornImageLayout& image, size_t from, size_t* sent);
  // Sends held, message 10 of image's layer stored in this peer's byte order, if the layer is
  // unchanged since: compared piece by piece as it leaves. 1 when written or queued, 0 when the
  // connection broke now or before; -1 when not current, with *sent of its first bytes gone
  // (those the layer's image begins with), for SendDirect or SendStored to go on from.
  int SendIfCurrent(const std::shared_ptr<const CArchive>& held, const VornImageLayout& image,
                    size_t* sent);
  // After SendDirect left the rest to be stored (sent of its bytes gone): stores image's whole
  // message (its bytes go into *stored, for the requests that follow) in pieces, between which
  // the connection takes more bytes straight from the layer unless output waits ahead of it,
  // and queues what has not left.
  // 1, or 0 when the connection broke now or before.
  int SendStoringWhole(const VornImageLayout& image, size_t sent,
                       std::shared_ptr<const CArchive>* stored);
  // From now on nothing more is written on this connection.
  void AbortStoreArchive();
  int HasStore() const { return m_bStore; }
  // This side has sent message 1: the closing that follows is expected.
  bool Ending() const { return m_bEnding; }
  // Sets m_bImageUnacked; from when it is set, the acknowledgement time limit runs (from the
  // next check when the field is set directly).
  void SetImageUnacked(int flag);

  int GetFd() const { return m_fd; }
  // "address:port" of the peer, for reports.
  const std::string& PeerName() const { return m_peer; }
  // Bytes queued for writing, not yet taken by the connection.
  size_t PendingOutput() const { return m_outBytes; }
  // Bytes of memory held for arriving input.
  size_t InputCapacity() const { return m_inCap; }
  // The connection attempt of a client socket has not ended yet.
  bool Connecting() const { return m_bConnecting; }
  // The server's name is being looked up (the attempt has not reached the network yet).
  bool Resolving() const { return m_lookup != nullptr; }

  int m_bAttached = 0;
  CVornExchange* m_pExchange;
  const uint8_t m_cLetter = 'A';
  uint8_t m_cPeerLetter = 0;
  int m_bHandshakePending = 0;
  int m_bImageUnacked = 0;
  int m_bPeerAcks = 0;
  int m_nUnackedTexts = 0;  // texts received from a model-data server since the last ack
  int m_nPort = 0;
  std::string m_strServer;  // the server a client socket connected to, as it was named
  int m_bPeerNetworkOrder = 0;
  // The document whose subscriber list holds this socket (it may not be the exchange's owner
  // when the request named another document); null when none.
  ExchangeOwner* m_pSubscribedTo = nullptr;
  // Subscriber lists (image or model-data) that hold this socket; a listed connection receives
  // updates and may stay silent.
  int m_nListed = 0;
  // A client connection that reaches this instance's own listener is ended with "Cannot import
  // on update from same application" once its address is known.
  bool m_bRefuseSelf = false;

 private:
  friend class CVornExchange;
  using Clock = std::chrono::steady_clock;

  // Sends the archive's bytes, queueing (behind what is queued) what the connection does not
  // take now; gone of them have left already (only when nothing is queued). 0 when the
  // connection broke.
  int Queue(std::shared_ptr<const CArchive> ar, size_t gone = 0);
  // Sends bytes *sent..to of image's message as far as the connection takes them now: 1 when
  // all have left, -1 when it takes no more now, 0 when it broke.
  int SendPieces(const VornImageLayout& image, size_t to, size_t* sent);
  // Whether a message of size bytes may join the queue: within this connection's bound, and
  // for a served connection within the served connections' bound, unless a served queue holds
  // the stored message (ar; null for one not yet stored) already. When not, the connection
  // writes no more and is marked for dropping.
  bool Fits(size_t size, const CArchive* ar);
  bool FitsServed(size_t size, const CArchive* ar);
  // The served connections' tally of queued output (exchange_state.output): a queue takes
  // hold of a stored message, or lets go of it.
  void HoldOutput(const CArchive* ar);
  void LetGoOutput(const CArchive* ar);
  // Every queued message goes.
  void ClearOutput();
  // Writes what the connection takes now; false when it broke.
  bool Flush();
  // Room for at least n more arriving bytes after those held, growing the buffer at most
  // input_step_bytes past them; false when the memory cannot be had.
  bool ReserveInput(size_t n);
  // The buffer to cap bytes (0: none), the held bytes moved to its start; false when it
  // cannot grow.
  bool ResizeInput(size_t cap);
  // After messages have been taken: a buffer much larger than the held bytes and the last
  // whole message shrinks.
  void TrimInput();
  // An empty buffer larger than one read goes back to the system.
  void ReleaseIdleInput();
  // Whether the message on its way has arrived at the steady rate since its first byte.
  bool Steady(Clock::time_point now) const;
  // After the messages that arrived have been taken: the deadline of the one still on its way
  // (whole_taken: it began in this round).
  void CreditPartial(bool whole_taken, Clock::time_point now);
  // The type of the message on its way, once its first four bytes are here; 0 before.
  int32_t PendingType() const;
  // A request of this side leaves: its answer is owed from now (or from the connection).
  void AwaitAnswerTo(int32_t type);
  void WatchFd(short events);
  void OnReady(short revents);
  void OnConnected();
  void Close();  // the descriptor goes (and a lookup is given up); the object stays until released

  Reactor& m_reactor;
  int m_fd;
  std::string m_peer;
  int m_bStore = 1;
  bool m_bClosed = false;
  bool m_bEnding = false;      // message 1 sent
  bool m_bOverflow = false;    // output past its bound: dropped at the next check
  size_t m_nRefusedBytes = 0;  // a message refused for the served connections' output bound
  bool m_bAwaitAnswer = false;  // a client connection whose server owes an answer
  int32_t m_nAnswerType = 0;    // the type of that answer; 0 when no request has left
  bool m_bBackReplaceable = false;  // m_out.back() came from SendLatest
  bool m_bServed = false;           // accepted from a listener (else a client connection)
  bool m_bConnecting = false;       // a client connection whose attempt has not ended
  // The lookup of the server's name while it runs; its thread holds it too.
  std::shared_ptr<ExchangeLookup> m_lookup;
  // Where a client connection goes (network order), for the test for this instance itself.
  uint32_t m_destAddr = 0;
  uint16_t m_destPort = 0;
  // Arrived bytes not yet taken: m_in[m_inPos .. m_inSize), in pages of their own (so that a
  // dropped buffer goes back to the system at once); counted in exchange_state.input.
  uint8_t* m_in = nullptr;
  size_t m_inCap = 0, m_inSize = 0, m_inPos = 0;
  size_t m_lastWhole = 0;      // bytes of the last whole message taken from the buffer
  Clock::time_point m_inputAt{};  // bytes last arrived
  // Queued output, each message in the archive it was stored in; the front one is written
  // from m_outPos. m_outBytes counts what is still to go.
  std::deque<std::shared_ptr<const CArchive>> m_out;
  // The buffer SendMsg stores into, reused once the message in it has left.
  std::shared_ptr<CArchive> m_spare;
  size_t m_outPos = 0, m_outBytes = 0;
  Clock::time_point m_partialSince{};  // first byte of the message on its way (zero: none)
  Clock::time_point m_partialDue{};    // when the message on its way must be whole
  size_t m_partialCredited = 0;        // bytes of it that have extended m_partialDue
  Clock::time_point m_heardAt{};       // a served connection's last whole message (or accept)
  Clock::time_point m_answerSince{};   // a client connection: since when an answer is owed
  Clock::time_point m_endedAt{};       // message 1 sent
  Clock::time_point m_connectSince{};  // the connection attempt began
  Clock::time_point m_outSince{};      // queued output last moved
  Clock::time_point m_imageSince{};    // image awaiting its acknowledgement since
};

class CVornExchange {
 public:
  // Takes the machine's host name.
  explicit CVornExchange(Reactor& reactor, ExchangeOwner* owner = nullptr);
  // Ends the client connection and closes every connection of this exchange.
  ~CVornExchange();
  CVornExchange(const CVornExchange&) = delete;
  CVornExchange& operator=(const CVornExchange&) = delete;

  void SetOwner(ExchangeOwner* owner) { m_pOwner = owner; }
  ExchangeOwner* GetOwner() const { return m_pOwner; }
  Reactor& GetReactor() { return m_reactor; }
  const char* GetHostName() const { return m_szHost; }

  // Ends the current client connection and starts connecting to server (a name or IPv4
  // address) and port; what is sent meanwhile (the handshake first) waits for the connection.
  // 1 when the attempt runs (or is made), and without a connection when server and port are
  // this instance itself (the host name exactly and the listening port); 0 when it cannot
  // start (a socket that cannot be created is reported). A numeric address is connected to at
  // once; a name is looked up on a thread of its own, and the connection starts on the reactor
  // when its address has come. The attempt ends on the reactor: a name that does not resolve,
  // a refusal or the connect time limit (from this call, the lookup included) closes the
  // socket; for the current client connection with "Connecting to server" (and, at the limit,
  // a report naming the server and port).
  int Connect(const char* server, int port);
  void Disconnect();
  // Lets go of the client connection without closing it; it lives until it closes.
  CVornSocket* ReleaseClient();
  CVornSocket* GetClient() const { return m_pClient; }

  // 1 when written or queued; 0 when the connection can no longer write (its store is gone).
  int SendMessage(CVornSocket* socket, CVornMsg& msg);
  // On the client connection; 0 without one.
  int SendOnCurrentSocket(CVornMsg& msg);
  // To every listed socket in order; each that fails goes to the owner's OnSocketClosed and
  // is removed.
  void Broadcast(CVornMsg& msg);

  void AddSubscriber(CVornSocket* socket);
  int HasSocket(CVornSocket* socket) const;
  int RemoveFromList(CVornSocket* socket);
  // Closes the connection, drops the socket from the list and from the client place, and
  // releases it after the reactor's round.
  void RemoveSocket(CVornSocket* socket);

  void OnAccept(CListeningSocket* listener);
  // Reads and dispatches every whole message that has arrived on the socket. An image that the
  // owner has no layer for drops the connection (its bytes would be read as messages).
  void ProcessMessages(CVornSocket* socket);
  // Calls the handler of the message's type; "ERROR in Vorn: Unrecognized message!" for a type
  // outside 2..20. Returns 1.
  int Dispatch(CVornSocket* socket, CVornMsg& msg);

  // The peer went away or broke the rules: why (when given) is reported, the owner is told,
  // the socket removed.
  void Drop(CVornSocket* socket, const char* why);
  // Drop for a time limit of ms: "Exchange peer <name> <what> <seconds> s; connection dropped".
  void DropOverLimit(CVornSocket* socket, const std::string& what, int ms);

  // Sockets of this exchange still open (accepted, connected or released).
  size_t SocketCount() const { return m_owned.size(); }
  // Memory that the output queued on this exchange's connections holds: each stored message
  // once, however many connections share it.
  size_t StoredOutputBytes() const;
  std::vector<CVornSocket*> OwnedSockets() const;
  // Whether the last connection attempt that ended failed for its time limit.
  bool ConnectTimedOut() const { return m_bConnectTimedOut; }
  // Whether the client connection reached the listening socket of this very process (any
  // local address and the listening port); 0 while its server's name is looked up.
  int ClientReachesListener(const CListeningSocket* listener) const;

  ExchangeOwner* m_pOwner;
  char m_szHost[256] = {};
  CVornSocket* m_pClient = nullptr;
  int m_nPort = 0;
  std::string m_strServer;
  std::list<CVornSocket*> m_sockets;

 private:
  friend class CVornSocket;
  friend class CListeningSocket;

  CVornSocket* Adopt(int fd);
  void CheckTimeouts();
  // The attempt of a client socket ended with error (0: connected).
  void ConnectDone(CVornSocket* socket, int error);
  // Starts the lookup of server for the socket; false when no thread could be had for it.
  bool StartLookup(CVornSocket* socket, const char* server);
  // The socket's lookup has ended: the connection starts, or the attempt ends.
  void LookupDone(CVornSocket* socket);

  // All places held: drops the served peer that has gone longest without completing a
  // message, of those that may go; false when none may.
  bool MakeRoom();
  // While the served connections hold more input than their bound, drops the one holding most.
  void BoundServedInput();
  // "Exchange peer ADDR WHAT; connection dropped" for a served connection, "Exchange server
  // NAME port N WHAT; request given up" for a client connection.
  std::string PeerReport(const CVornSocket* socket, const std::string& what) const;
  // Ends a client connection whose server failed a limit: "Exchange server NAME port N WHAT;
  // request given up" for the current one, nothing for a released one.
  void GiveUpRequest(CVornSocket* socket, const std::string& what);
  // Reports text unless this peer's host already had the same error (ports aside).
  void ReportOnce(const CVornSocket* socket, const std::string& text);
  void ReportOnce(const std::string& peer, const std::string& text);
  // "Exchange server NAME port N TEXT", for a client connection.
  std::string ServerReport(const CVornSocket* socket, const std::string& what) const;
  size_t ServedCount() const;
  // Served connections that hold a subscription (listed in some subscriber list).
  size_t SubscribedCount() const;
  // Whether the answer owed on a client connection is past its limit.
  bool AnswerOverdue(const CVornSocket* s, std::chrono::steady_clock::time_point now) const;

  Reactor& m_reactor;
  int m_timer;
  std::vector<std::unique_ptr<CVornSocket>> m_owned;
  std::vector<CListeningSocket*> m_listeners;  // listening sockets whose owner this is
  std::set<std::string> m_reported;            // host and kind of errors already reported
  bool m_bRefusing = false;                    // over max_served: reported, refusing
  bool m_bOutOfFiles = false;                  // descriptors exhausted: reported, paused
  bool m_bConnectTimedOut = false;
  std::chrono::steady_clock::time_point m_pausedAt{};
};
