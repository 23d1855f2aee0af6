// The exchange's reactor in the Qt event loop: readiness, a handler that unwatches its own
// descriptor, timers, deferred work, and work handed over from another thread, which runs on
// the user-interface thread.
#include "gui/qt_reactor.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "exchange/vorn_doc.h"
#include "exchange/vorn_model_data.h"
#include "gui/ui_thread.h"
#include "tests/gui/gui_test_util.h"

namespace {

struct Pair {
  int fd[2] = {-1, -1};
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0); }
  ~Pair() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
};

}  // namespace

TEST(QtReactor, ReadinessTimersAndDeferredWorkRunInTheEventLoop) {
  QtReactor reactor;
  Pair p;
  int reads = 0, writes = 0;
  reactor.Watch(p.fd[0], POLLIN, [&](short revents) {
    EXPECT_TRUE(revents & POLLIN);
    char buf[16];
    while (::read(p.fd[0], buf, sizeof buf) > 0) {
    }
    ++reads;
  });
  ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
  ASSERT_TRUE(gui_test::pumpUntil([&] { return reads == 1; }));
  // Interest goes and comes back with SetEvents.
  reactor.SetEvents(p.fd[0], 0);
  ASSERT_EQ(::write(p.fd[1], "z", 1), 1);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(reads, 1);
  reactor.SetEvents(p.fd[0], POLLIN);
  ASSERT_TRUE(gui_test::pumpUntil([&] { return reads == 2; }));
  reactor.Watch(p.fd[0], POLLOUT, [&](short revents) {
    EXPECT_TRUE(revents & POLLOUT);
    ++writes;
    reactor.Unwatch(p.fd[0]);  // from inside its own handler
  });
  ASSERT_TRUE(gui_test::pumpUntil([&] { return writes == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(reactor.WatchCount(), 0u);
  ASSERT_EQ(::write(p.fd[1], "y", 1), 1);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(reads, 2);  // no longer watched

  int ticks = 0;
  const int timer = reactor.AddTimer(5, [&] { ++ticks; });
  ASSERT_TRUE(gui_test::pumpUntil([&] { return ticks >= 3; }));
  reactor.RemoveTimer(timer);
  const int seen = ticks;
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(ticks, seen);

  std::vector<int> order;
  reactor.Defer([&] {
    order.push_back(1);
    reactor.Defer([&] { order.push_back(3); });
  });
  reactor.Defer([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());  // not before the current handler returns
  ASSERT_TRUE(gui_test::pumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QtReactor, WorkHandedOverFromAnotherThreadRunsOnTheInterfaceThread) {
  QtReactor reactor;
  vorn_set_reactor(&reactor);
  std::atomic<int> ran{0}, onUi{0};
  std::thread worker([&] {
    vorn_post([&] {
      onUi.store(ui_thread::onUiThread() ? 1 : 0);
      ran.store(1);
    });
  });
  worker.join();
  EXPECT_TRUE(gui_test::pumpUntil([&] { return ran.load() == 1; }));
  EXPECT_EQ(onUi.load(), 1);
  vorn_set_reactor(nullptr);
}
