#include "gui/qt_reactor.h"

#include <poll.h>

#include <QSocketNotifier>
#include <QTimer>

#include "runtime/error_report.h"

QtReactor::QtReactor(QObject* parent) : QObject(parent) {
  // Reports queued by handlers are shown from the event loop; while a handler still runs
  // (an event loop inside it), the next look is a little later rather than at every turn.
  set_queued_report_poster([this] {
    QTimer::singleShot(report_queue_active() ? 50 : 0, this, [] { show_queued_reports(); });
  });
}

QtReactor::~QtReactor() {
  set_queued_report_poster(nullptr);
  // Work handed over for later still runs, as the poll reactor's does.
  runDeferred();
  for (auto& [fd, w] : watches_) {
    drop(w.read);
    drop(w.write);
  }
}

void QtReactor::drop(QSocketNotifier*& notifier) {
  if (!notifier) return;
  notifier->setEnabled(false);
  notifier->disconnect();
  // It may be the one whose signal an outer handler is in: it goes once no handler runs.
  if (depth_ > 0) retired_.push_back(notifier);
  else notifier->deleteLater();
  notifier = nullptr;
}

void QtReactor::Watch(int fd, short events, Handler handler) {
  Unwatch(fd);
  Watched& w = watches_[fd];
  w.handler = std::make_shared<Handler>(std::move(handler));
  w.serial = nextSerial_++;
  SetEvents(fd, events);
}

void QtReactor::SetEvents(int fd, short events) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  it->second.events = events;
  applyEvents(fd, it->second);
}

void QtReactor::applyEvents(int fd, Watched& w) {
  auto ensure = [this, fd](QSocketNotifier*& n, QSocketNotifier::Type type, short revents) {
    if (n) return;
    n = new QSocketNotifier(fd, type, this);
    connect(n, &QSocketNotifier::activated, this, [this, fd, revents] { dispatch(fd, revents); });
  };
  if (w.events & POLLIN) ensure(w.read, QSocketNotifier::Read, POLLIN);
  if (w.events & POLLOUT) ensure(w.write, QSocketNotifier::Write, POLLOUT);
  if (w.read) w.read->setEnabled(!w.busy && (w.events & POLLIN) != 0);
  if (w.write) w.write->setEnabled(!w.busy && (w.events & POLLOUT) != 0);
}

void QtReactor::Unwatch(int fd) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  drop(it->second.read);
  drop(it->second.write);
  watches_.erase(it);
}

void QtReactor::leave() {
  if (--depth_ > 0) return;
  for (QSocketNotifier* n : retired_) n->deleteLater();
  retired_.clear();
  if (!deferred_.empty()) postDeferred();
}

void QtReactor::dispatch(int fd, short revents) {
  auto it = watches_.find(fd);
  if (it == watches_.end() || it->second.busy) return;
  std::shared_ptr<Handler> handler = it->second.handler;  // the handler may unwatch itself
  const uint64_t serial = it->second.serial;
  it->second.busy = true;
  applyEvents(fd, it->second);
  ++depth_;
  {
    ReportQueueScope queued;
    (*handler)(revents);
    it = watches_.find(fd);
    if (it != watches_.end() && it->second.serial == serial) {
      it->second.busy = false;
      applyEvents(fd, it->second);
    }
    leave();
  }
}

int QtReactor::AddTimer(int period_ms, std::function<void()> fn) {
  const int id = nextTimer_++;
  auto* timer = new QTimer(this);
  timer->setInterval(period_ms);
  connect(timer, &QTimer::timeout, this, [this, fn = std::move(fn)] {
    ++depth_;
    ReportQueueScope queued;
    fn();
    leave();
  });
  timer->start();
  timers_[id] = timer;
  return id;
}

void QtReactor::RemoveTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->disconnect();
  it->second->deleteLater();
  timers_.erase(it);
}

void QtReactor::Defer(std::function<void()> fn) {
  deferred_.push_back(std::move(fn));
  if (depth_ == 0) postDeferred();  // else once the running handlers have returned
}

void QtReactor::postDeferred() {
  if (deferPosted_) return;
  deferPosted_ = true;
  QTimer::singleShot(0, this, [this] { runDeferred(); });
}

void QtReactor::runDeferred() {
  deferPosted_ = false;
  if (depth_ > 0) return;  // run from an event loop inside a handler: after it
  ++depth_;
  {
    ReportQueueScope queued;
    while (!deferred_.empty()) {
      std::vector<std::function<void()>> now;
      now.swap(deferred_);
      for (auto& fn : now) fn();
    }
    leave();
  }
}
