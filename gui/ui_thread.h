// Calls onto the user-interface thread. A call from another thread (the simulation thread, a
// socket reader) is posted, never delivered through a blocking connection; a caller that needs
// the result waits on a promise in short slices and gives up when its stop condition holds
// (typically: the run was stopped), so the waiting thread can never dead-lock the desktop.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace ui_thread {

// True on the thread that runs the application's event loop (the one that created the
// QApplication); false when there is no application.
bool onUiThread();

// Queues fn to run on the user-interface thread and returns at once. Without an application
// object the call is dropped (nothing would ever run it).
void post(std::function<void()> fn);

// The slice in which a waiting call looks at its stop condition.
inline constexpr std::chrono::milliseconds kWaitSlice{50};

// Runs fn on the user-interface thread and returns its result. On that thread fn runs at once.
// From another thread it is posted, and the caller waits in slices of `slice`; when `stop`
// holds before fn has finished, the wait ends with no value (fn may still run later: it writes
// into a shared state, never into the caller's frame). A null stop waits until fn has run.
// Without an application object the result is empty.
template <class Fn, class R = std::invoke_result_t<Fn&>>
std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> callAndWait(
    Fn fn, std::function<bool()> stop = {}, std::chrono::milliseconds slice = kWaitSlice);

// ---- implementation ----

namespace detail {
bool haveApplication();
}

template <class Fn, class R>
std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> callAndWait(
    Fn fn, std::function<bool()> stop, std::chrono::milliseconds slice) {
  using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  if (onUiThread()) {
    if constexpr (std::is_void_v<R>) {
      fn();
      return V{};
    } else {
      return fn();
    }
  }
  if (!detail::haveApplication()) return std::nullopt;
  auto promise = std::make_shared<std::promise<V>>();
  std::future<V> result = promise->get_future();
  post([promise, fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value(V{});
      } else {
        promise->set_value(fn());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  while (result.wait_for(slice) != std::future_status::ready) {
    if (stop && stop()) return std::nullopt;
  }
  return result.get();
}

}  // namespace ui_thread
