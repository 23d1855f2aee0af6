#include "gui/qt_reactor.h"

#include <poll.h>

#include <QSocketNotifier>
#include <QTimer>

QtReactor::QtReactor(QObject* parent) : QObject(parent) {}

QtReactor::~QtReactor() {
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
  notifier->deleteLater();  // it may be the one whose signal is being handled
  notifier = nullptr;
}

void QtReactor::Watch(int fd, short events, Handler handler) {
  Unwatch(fd);
  Watched& w = watches_[fd];
  w.handler = std::make_shared<Handler>(std::move(handler));
  SetEvents(fd, events);
}

void QtReactor::SetEvents(int fd, short events) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  Watched& w = it->second;
  auto ensure = [this, fd](QSocketNotifier*& n, QSocketNotifier::Type type, short revents) {
    if (n) return;
    n = new QSocketNotifier(fd, type, this);
    connect(n, &QSocketNotifier::activated, this, [this, fd, revents] { dispatch(fd, revents); });
  };
  if (events & POLLIN) ensure(w.read, QSocketNotifier::Read, POLLIN);
  if (events & POLLOUT) ensure(w.write, QSocketNotifier::Write, POLLOUT);
  if (w.read) w.read->setEnabled((events & POLLIN) != 0);
  if (w.write) w.write->setEnabled((events & POLLOUT) != 0);
}

void QtReactor::Unwatch(int fd) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  drop(it->second.read);
  drop(it->second.write);
  watches_.erase(it);
}

void QtReactor::dispatch(int fd, short revents) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  std::shared_ptr<Handler> handler = it->second.handler;  // the handler may unwatch itself
  (*handler)(revents);
}

int QtReactor::AddTimer(int period_ms, std::function<void()> fn) {
  const int id = nextTimer_++;
  auto* timer = new QTimer(this);
  timer->setInterval(period_ms);
  connect(timer, &QTimer::timeout, this, [fn = std::move(fn)] { fn(); });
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
  if (deferPosted_) return;
  deferPosted_ = true;
  QTimer::singleShot(0, this, [this] { runDeferred(); });
}

void QtReactor::runDeferred() {
  deferPosted_ = false;
  while (!deferred_.empty()) {
    std::vector<std::function<void()>> now;
    now.swap(deferred_);
    for (auto& fn : now) fn();
  }
}
