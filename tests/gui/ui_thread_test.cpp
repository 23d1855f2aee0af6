#include "gui/ui_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <string>
#include <thread>

namespace {

// Runs the event loop until done holds, at most half a minute.
template <class Pred>
void PumpUntil(Pred done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(UiThread, OnTheUiThreadACallRunsAtOnce) {
  EXPECT_TRUE(ui_thread::onUiThread());
  auto r = ui_thread::callAndWait([] { return 7; });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 7);
}

TEST(UiThread, PostFromAnotherThreadRunsOnTheUiThreadLater) {
  std::atomic<bool> ran{false}, onUi{false};
  std::thread worker([&] {
    EXPECT_FALSE(ui_thread::onUiThread());
    ui_thread::post([&] { onUi = ui_thread::onUiThread(); ran = true; });
  });
  worker.join();
  EXPECT_FALSE(ran);  // queued, not run in the worker
  PumpUntil([&] { return ran.load(); });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(onUi);
}

TEST(UiThread, CallAndWaitFromAnotherThreadReturnsTheResult) {
  std::optional<std::string> got;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    got = ui_thread::callAndWait([] { return std::string(ui_thread::onUiThread() ? "ui" : "other"); });
    finished = true;
  });
  PumpUntil([&] { return finished.load(); });
  worker.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "ui");
}

TEST(UiThread, CallAndWaitGivesUpWhenTheStopConditionHolds) {
  // The user-interface thread does not run its loop while the worker waits: without the stop
  // condition the worker would wait for ever.
  std::atomic<bool> stopped{false};
  std::atomic<bool> ran{false};
  std::optional<std::monostate> got{std::monostate{}};
  std::thread worker([&] {
    got = ui_thread::callAndWait([&] { ran = true; }, [&] { return stopped.load(); },
                                 std::chrono::milliseconds(5));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  stopped = true;
  worker.join();
  EXPECT_FALSE(got.has_value());
  EXPECT_FALSE(ran);
  // The posted call still runs later, safely, after the waiter has gone.
  PumpUntil([&] { return ran.load(); });
  EXPECT_TRUE(ran);
}

}  // namespace
