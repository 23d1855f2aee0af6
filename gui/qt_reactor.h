// The exchange's reactor on the desktop: the sockets of the raster exchange are watched by
// QSocketNotifiers and its timers are QTimers, so that the exchange runs inside the
// user-interface event loop and every exchange handler (and every widget it updates, such as
// the import dialog's lists) runs on the user-interface thread. Work that other threads hand to
// the exchange arrives through the descriptor that vorn_post wakes, watched here like any other.
//
// Handlers never nest under a box: reports raised in a handler, a timer or deferred work are
// queued (ReportQueueScope) and shown from the event loop once it has returned, one box at a
// time. While a descriptor's handler runs its notifiers are off, so that an event loop run
// inside it (a box of some other origin) does not call the same handler again; deferred work
// (where sockets are released) waits until no handler is running at all.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "exchange/poll_reactor.h"

class QSocketNotifier;
class QTimer;

class QtReactor final : public QObject, public Reactor {
  Q_OBJECT
 public:
  explicit QtReactor(QObject* parent = nullptr);
  ~QtReactor() override;

  void Watch(int fd, short events, Handler handler) override;
  void SetEvents(int fd, short events) override;
  void Unwatch(int fd) override;
  int AddTimer(int period_ms, std::function<void()> fn) override;
  void RemoveTimer(int id) override;
  // Runs fn from the event loop once the current handlers have returned.
  void Defer(std::function<void()> fn) override;

  size_t WatchCount() const { return watches_.size(); }
  // Handlers, timers and deferred work running now (more than one when nested).
  int Depth() const { return depth_; }

 private:
  struct Watched {
    std::shared_ptr<Handler> handler;
    uint64_t serial = 0;
    short events = 0;
    bool busy = false;  // its handler is running
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };
  void dispatch(int fd, short revents);
  void runDeferred();
  void postDeferred();
  void applyEvents(int fd, Watched& w);
  void leave();  // a handler, timer or deferred batch has returned
  void drop(QSocketNotifier*& notifier);

  std::map<int, Watched> watches_;
  std::map<int, QTimer*> timers_;
  std::vector<std::function<void()>> deferred_;
  std::vector<QSocketNotifier*> retired_;  // dropped while a handler ran
  bool deferPosted_ = false;
  int nextTimer_ = 1;
  int depth_ = 0;
  uint64_t nextSerial_ = 1;
};
