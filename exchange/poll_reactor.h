// Readiness of the exchange's sockets: a Reactor tells handlers when a descriptor can be read
// or written, runs periodic timers and runs deferred work after the handlers of one round.
// PollReactor is the one on poll(2), for batch runs and tests; the desktop interface drives the
// same interface from its own event loop.
//
// Everything happens on the thread that runs the reactor. A handler may watch and unwatch any
// descriptor, its own included; a descriptor unwatched during a round gets no further call in
// that round. Deferred work is where objects that a handler still stands in are released: it
// never runs while a handler or timer is running (a round run from inside one leaves it for
// the outer round). Reports raised by handlers, timers and deferred work are queued and shown
// once they have returned (ReportQueueScope).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class Reactor {
 public:
  using Handler = std::function<void(short revents)>;

  virtual ~Reactor() = default;
  // Watches fd for the poll events (POLLIN, POLLOUT); replaces an earlier watch of fd.
  virtual void Watch(int fd, short events, Handler handler) = 0;
  virtual void SetEvents(int fd, short events) = 0;
  virtual void Unwatch(int fd) = 0;
  // Calls fn every period_ms (first after one period); returns an id for RemoveTimer.
  virtual int AddTimer(int period_ms, std::function<void()> fn) = 0;
  virtual void RemoveTimer(int id) = 0;
  // Runs fn after the handlers of the current round (or of the next round when idle).
  virtual void Defer(std::function<void()> fn) = 0;
};

class PollReactor final : public Reactor {
 public:
  PollReactor() = default;
  // Runs the deferred work that is still waiting.
  ~PollReactor() override;
  PollReactor(const PollReactor&) = delete;
  PollReactor& operator=(const PollReactor&) = delete;

  void Watch(int fd, short events, Handler handler) override;
  void SetEvents(int fd, short events) override;
  void Unwatch(int fd) override;
  int AddTimer(int period_ms, std::function<void()> fn) override;
  void RemoveTimer(int id) override;
  void Defer(std::function<void()> fn) override;

  // One round: waits at most timeout_ms (less when a timer is due first) for readiness, runs
  // the handlers of the ready descriptors, the timers that are due, then the deferred work.
  // Returns the number of descriptor handlers run.
  int RunOnce(int timeout_ms);
  // Runs rounds until done() holds or limit_ms have passed; returns done().
  bool RunUntil(const std::function<bool()>& done, int limit_ms);

  size_t WatchCount() const { return m_watches.size(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Watch_ {
    short events;
    uint64_t serial;  // tells a later watch of a reused descriptor from the one polled
    std::shared_ptr<Handler> handler;
    bool busy;  // its handler is running
  };
  struct Timer {
    int id;
    std::chrono::milliseconds period;
    Clock::time_point due;
    std::shared_ptr<std::function<void()>> fn;
  };
  void RunDeferred();

  std::map<int, Watch_> m_watches;
  std::vector<Timer> m_timers;
  std::vector<std::function<void()>> m_deferred;
  uint64_t m_nextSerial = 1;
  int m_nextTimer = 1;
  int m_depth = 0;  // handlers and timers running (a round run inside one nests)
};
