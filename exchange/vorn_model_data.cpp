#include "exchange/exchange_state.h"
#include "exchange/vorn_model_data.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchange/vorn_exchange.h"
#include "raster/raster_doc.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"

namespace {

using Clock = std::chrono::steady_clock;

// A text is queued for every importer and waits for the exchange's thread to send it.
struct Importer {
  CVornSocket* socket;  // read only on the exchange's thread
  int unacked = 1;
  std::deque<std::string> texts;
  bool late = false;  // its acknowledgement did not come in time: drop it
};

struct ModelData {
  std::mutex mutex;
  std::condition_variable acked;  // an acknowledgement came or an importer left
  std::vector<std::shared_ptr<Importer>> importers;
  std::vector<std::function<void()>> posted;
  std::thread::id thread{};
  Reactor* reactor = nullptr;
  int wake_fd = -1;
  pid_t pid = 0;  // the process that made wake_fd: a forked child makes its own
};

ModelData& md() {
  static ModelData* d = new ModelData;  // lives to the end: the simulation thread may call late
  return *d;
}

void wake(ModelData& d) {
  const uint64_t one = 1;
  if (d.wake_fd >= 0 && ::write(d.wake_fd, &one, sizeof one) < 0) {
    // The counter is full only when the exchange's thread is not reading; it wakes anyway.
  }
}

void on_wake(short) {
  ModelData& d = md();
  uint64_t n;
  if (::read(d.wake_fd, &n, sizeof n) < 0) {
    // Nothing to take: a spurious wake-up.
  }
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    posted.swap(d.posted);
  }
  for (auto& fn : posted) fn();
  vorn_model_data_drain();
}

std::shared_ptr<Importer> find(ModelData& d, CVornSocket* socket) {
  for (auto& i : d.importers)
    if (i->socket == socket) return i;
  return nullptr;
}

// The chunks of one forwarded text: line-feed boundaries where they fall within the limit.
template <typename Fn>
void split_text(const char* text, size_t length, Fn&& chunk) {
  size_t at = 0;
  while (length - at > kVornMaxString) {
    size_t cut = at + kVornMaxString;
    for (size_t i = cut; i > at; --i) {
      if (text[i - 1] == '\n') {
        cut = i;
        break;
      }
    }
    chunk(text + at, cut - at);
    at = cut;
  }
  if (at < length) chunk(text + at, length - at);
}

// On the forwarding thread: waits while the importer is more than 100 texts behind.
void wait_for_ack(ModelData& d, std::unique_lock<std::mutex>& lock,
                  const std::shared_ptr<Importer>& who) {
  const auto limit = Clock::now() + std::chrono::milliseconds(exchange_state.limits.ack_ms);
  auto gone = [&] {
    return std::find(d.importers.begin(), d.importers.end(), who) == d.importers.end();
  };
  while (!gone() && !who->late && who->unacked > 100) {
    if (sim_state.load() == SIM_STOPPED) return;
    if (Clock::now() >= limit) {
      who->late = true;  // the exchange's thread drops it
      wake(d);
      return;
    }
    d.acked.wait_for(lock, std::chrono::milliseconds(20));
    // A safe point of the engine: another thread may hold it meanwhile.
    lock.unlock();
    sim_release_queues();
    sim_poll();
    lock.lock();
  }
}

}  // namespace

void vorn_bind_exchange_thread(Reactor* reactor) {
  ModelData& d = md();
  if (d.wake_fd >= 0 && d.pid != ::getpid()) {
    ::close(d.wake_fd);  // shared with the parent, which reads it too
    d.wake_fd = -1;
    d.reactor = nullptr;  // the parent's
  }
  if (d.wake_fd < 0) {
    d.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    d.pid = ::getpid();
  }
  if (d.reactor == reactor) {
    d.thread = std::this_thread::get_id();
    return;
  }
  if (d.reactor && d.wake_fd >= 0) d.reactor->Unwatch(d.wake_fd);
  std::lock_guard<std::mutex> lock(d.mutex);
  d.reactor = reactor;
  d.thread = std::this_thread::get_id();
  if (reactor && d.wake_fd >= 0) {
    reactor->Watch(d.wake_fd, POLLIN, on_wake);
    if (!d.posted.empty()) wake(d);
  }
}

bool vorn_on_exchange_thread() {
  ModelData& d = md();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.thread == std::thread::id{} || d.thread == std::this_thread::get_id();
}

void vorn_post(std::function<void()> fn) {
  if (vorn_on_exchange_thread()) {
    fn();
    return;
  }
  ModelData& d = md();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.posted.push_back(std::move(fn));
  wake(d);
}

void vorn_model_data_add(CVornSocket* socket) {
  ModelData& d = md();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (find(d, socket)) return;
  auto i = std::make_shared<Importer>();
  i->socket = socket;
  d.importers.push_back(std::move(i));
}

void vorn_model_data_remove(CVornSocket* socket) {
  ModelData& d = md();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    std::erase_if(d.importers, [socket](const auto& i) { return i->socket == socket; });
  }
  d.acked.notify_all();
}

void vorn_model_data_ack(CVornSocket* socket) {
  ModelData& d = md();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (auto i = find(d, socket)) i->unacked = 0;
  }
  d.acked.notify_all();
}

int vorn_model_data_unacked(CVornSocket* socket) {
  ModelData& d = md();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto i = find(d, socket);
  return i ? i->unacked : -1;
}

void vorn_model_data_drain() {
  ModelData& d = md();
  struct Batch {
    CVornSocket* socket;
    std::deque<std::string> texts;
    bool late;
  };
  std::vector<Batch> batches;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    for (auto& i : d.importers) {
      if (i->texts.empty() && !i->late) continue;
      batches.push_back({i->socket, std::move(i->texts), i->late});
      i->texts.clear();
    }
  }
  for (Batch& b : batches) {
    // A socket whose importer left meanwhile (dropped while an earlier one was handled) has
    // gone with it.
    if (vorn_model_data_unacked(b.socket) < 0) continue;
    CVornExchange* exchange = b.socket->m_pExchange;
    if (!exchange) continue;
    bool failed = false;
    for (const std::string& text : b.texts) {
      CVornMsg msg;
      msg.m_nType = VORN_TEXT;
      msg.m_pszText = text.c_str();
      if (!exchange->SendMessage(b.socket, msg)) {
        failed = true;
        break;
      }
    }
    if (failed) exchange->Drop(b.socket, nullptr);
    else if (b.late)
      exchange->DropOverLimit(b.socket, "did not acknowledge model output within",
                              exchange_state.limits.ack_ms);
    else continue;
    vorn_model_data_remove(b.socket);
  }
}

void vorn_forward_model_text(const char* text, size_t length) {
  ModelData& d = md();
  if (!text || length == 0 || get_document_count() < 1) return;
  const bool may_wait = !vorn_on_exchange_thread();
  split_text(text, length, [&](const char* chunk, size_t n) {
    std::unique_lock<std::mutex> lock(d.mutex);
    if (d.importers.empty()) return;
    for (auto& i : d.importers) {
      if (i->late) continue;
      i->texts.emplace_back(chunk, n);
      ++i->unacked;
    }
    wake(d);
    if (!may_wait) return;  // the exchange's thread itself cannot wait for its own reading
    // The importers are copied for the waits (which let go of the lock) only when one is due.
    const auto behind = [](const auto& i) { return !i->late && i->unacked > 100; };
    if (std::none_of(d.importers.begin(), d.importers.end(), behind)) return;
    const auto importers = d.importers;
    for (const auto& i : importers) wait_for_ack(d, lock, i);
  });
}
