// The exchange's reactor on the desktop: the sockets of the raster exchange are watched by
// QSocketNotifiers and its timers are QTimers, so that the exchange runs inside the
// user-interface event loop and every exchange handler (and every widget it updates, such as
// the import dialog's lists) runs on the user-interface thread. Work that other threads hand to
// the exchange arrives through the descriptor that vorn_post wakes, watched here like any other.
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

 private:
  struct Watched {
    std::shared_ptr<Handler> handler;
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
  };
  void dispatch(int fd, short revents);
  void runDeferred();
  static void drop(QSocketNotifier*& notifier);

  std::map<int, Watched> watches_;
  std::map<int, QTimer*> timers_;
  std::vector<std::function<void()>> deferred_;
  bool deferPosted_ = false;
  int nextTimer_ = 1;
};
