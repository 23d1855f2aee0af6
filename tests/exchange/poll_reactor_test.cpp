// The poll loop: handlers that unwatch others during a round, deferred work and timers.
#include "exchange/poll_reactor.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(PollReactor, AHandlerMayUnwatchOthersAndItselfAndDeferredWorkRunsAfterTheRound) {
  PollReactor reactor;
  int a[2], b[2];
  ASSERT_EQ(::pipe(a), 0);
  ASSERT_EQ(::pipe(b), 0);
  ASSERT_EQ(::write(a[1], "x", 1), 1);
  ASSERT_EQ(::write(b[1], "x", 1), 1);
  std::vector<std::string> calls;
  // Whichever of the two runs first unwatches both; the other gets no call in that round.
  auto handler = [&](const char* name) {
    return [&, name](short) {
      calls.push_back(name);
      reactor.Unwatch(a[0]);
      reactor.Unwatch(b[0]);
      reactor.Defer([&] { calls.push_back("deferred"); });
    };
  };
  reactor.Watch(a[0], POLLIN, handler("a"));
  reactor.Watch(b[0], POLLIN, handler("b"));
  EXPECT_EQ(reactor.RunOnce(1000), 1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "deferred");
  EXPECT_EQ(reactor.WatchCount(), 0u);

  // A descriptor watched anew under the same number is not called for the old readiness.
  calls.clear();
  reactor.Watch(a[0], POLLIN, [&](short) {
    calls.push_back("a");
    reactor.Unwatch(b[0]);
    reactor.Watch(b[0], POLLIN, [&](short) { calls.push_back("new b"); });
  });
  reactor.Watch(b[0], POLLIN, [&](short) { calls.push_back("old b"); });
  ASSERT_LT(a[0], b[0]);  // descriptors are polled in increasing order
  reactor.RunOnce(1000);
  EXPECT_EQ(calls, std::vector<std::string>{"a"});
  for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

TEST(PollReactor, TimersRunByTheirPeriodAndCanBeRemoved) {
  PollReactor reactor;
  int fast = 0, removed = 0;
  reactor.AddTimer(10, [&] { ++fast; });
  const int id = reactor.AddTimer(10, [&] { ++removed; });
  reactor.RemoveTimer(id);
  EXPECT_TRUE(reactor.RunUntil([&] { return fast >= 3; }, 5000));
  EXPECT_EQ(removed, 0);
}

}  // namespace
