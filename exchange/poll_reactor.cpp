/*
 * Runs rounds over poll(2): waiting deferred work first, then the wait, the handlers of ready
 * descriptors, the due timers and deferred work again. m_depth counts the handlers and timers on
 * the stack, and deferred work holds off while it is above zero, so a nested round cannot release
 * what an outer handler still uses.
 */
#include "exchange/poll_reactor.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "runtime/error_report.h"

PollReactor::~PollReactor() { RunDeferred(); }

void PollReactor::Watch(int fd, short events, Handler handler) {
  m_watches[fd] =
      Watch_{events, m_nextSerial++, std::make_shared<Handler>(std::move(handler)), false};
}

void PollReactor::SetEvents(int fd, short events) {
  auto it = m_watches.find(fd);
  if (it != m_watches.end()) it->second.events = events;
}

void PollReactor::Unwatch(int fd) { m_watches.erase(fd); }

int PollReactor::AddTimer(int period_ms, std::function<void()> fn) {
  const auto period = std::chrono::milliseconds(std::max(1, period_ms));
  m_timers.push_back(Timer{m_nextTimer, period, Clock::now() + period,
                           std::make_shared<std::function<void()>>(std::move(fn))});
  return m_nextTimer++;
}

void PollReactor::RemoveTimer(int id) {
  std::erase_if(m_timers, [id](const Timer& t) { return t.id == id; });
}

void PollReactor::Defer(std::function<void()> fn) { m_deferred.push_back(std::move(fn)); }

void PollReactor::RunDeferred() {
  if (m_depth > 0) return;  // a round run from inside a handler: after that handler
  ReportQueueScope queued;
  // Deferred work may defer more; each batch runs after the one before.
  while (!m_deferred.empty()) {
    std::vector<std::function<void()>> batch;
    // Swapped out first, so that a function calling Defer appends to m_deferred and not to the
    // vector being walked.
    batch.swap(m_deferred);
    for (auto& fn : batch) fn();
  }
}

int PollReactor::RunOnce(int timeout_ms) {
  RunDeferred();
  auto now = Clock::now();
  int wait = std::max(0, timeout_ms);
  for (const Timer& t : m_timers) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
    // A timer due in 20 ms cuts a 50 ms timeout to 20, and an overdue one cuts it to 0.
    wait = std::min<int>(wait, std::max<long long>(0, left));
  }

  std::vector<pollfd> fds;
  std::vector<uint64_t> serials;
  fds.reserve(m_watches.size());
  for (const auto& [fd, w] : m_watches) {
    // Its handler may not have read the input yet, so polling it could end a nested round's wait
    // at once for nothing.
    if (w.busy) continue;
    fds.push_back(pollfd{fd, w.events, 0});
    serials.push_back(w.serial);
  }
  int ready = ::poll(fds.data(), fds.size(), wait);
  if (ready < 0 && errno != EINTR) ready = 0;

  int run = 0;
  for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    auto it = m_watches.find(fds[i].fd);
    // An earlier handler may have dropped this watch or set a new one on the same descriptor
    // number; these events do not belong to the new one.
    if (it == m_watches.end() || it->second.serial != serials[i] || it->second.busy) continue;
    std::shared_ptr<Handler> handler = it->second.handler;  // lives through an Unwatch inside
    it->second.busy = true;  // a round run inside the handler does not call it again
    {
      ++m_depth;
      ReportQueueScope queued;
      (*handler)(fds[i].revents);
      --m_depth;
    }
    it = m_watches.find(fds[i].fd);
    if (it != m_watches.end() && it->second.serial == serials[i]) it->second.busy = false;
    ++run;
  }

  now = Clock::now();
  std::vector<int> due;
  for (Timer& t : m_timers)
    if (t.due <= now) {
      // Counted from now, not from the old due time, so a late round runs the timer once instead
      // of catching up on missed periods.
      t.due = now + t.period;
      due.push_back(t.id);
    }
  for (int id : due) {
    // A timer removed by an earlier one of this round is not run.
    auto it =
        std::find_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; });
    if (it == m_timers.end()) continue;
    // Keeps the function alive if it removes its own timer.
    std::shared_ptr<std::function<void()>> fn = it->fn;
    ++m_depth;
    ReportQueueScope queued;
    (*fn)();
    --m_depth;
  }

  RunDeferred();
  return run;
}

bool PollReactor::RunUntil(const std::function<bool()>& done, int limit_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return done();
    // Slices of at most 50 ms let done() be tested again while no descriptor is ready: a limit of
    // 120 waits about 50, 50 and 20.
    RunOnce(static_cast<int>(std::min<long long>(left.count(), 50)));
  }
  return true;
}
