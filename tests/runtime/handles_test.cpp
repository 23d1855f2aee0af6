/*
 * Drives the handle table through its public calls: an object goes in by handle_create, is found
 * by handle_get or handle_peek, and leaves by handle_release or handle_take. The objects are plain
 * ints, since only their addresses are compared. handle_get logs what it refuses, so its messages
 * are compared word for word with the text taken from the fixture, while the other lookups must
 * add nothing to the log. Live counts are measured against a value read at the start of a test, so
 * handles held elsewhere do not matter.
 */
#include "runtime/handles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error_report.h"
#include "tests/runtime/log_capture.h"

namespace {

using HandlesTest = LogCaptureTest;

// Holds for whole numbers from 1 to 2147483647, which convert exactly to a positive int32. Zero is
// left out because it means no handle, and NaN fails the comparisons.
bool is_id(double id) { return id >= 1 && id < 2147483648.0 && id == std::trunc(id); }

TEST_F(HandlesTest, IdsAreSmallIntegersThatFindTheirObject) {
  const HandleType types[] = {HandleType::CellExpression, HandleType::RecordFile,
                              HandleType::Container,      HandleType::Element,
                              HandleType::Edge,           HandleType::TreeNode};
  int objects[6];
  const size_t live0 = handle_live_count();
  std::vector<double> ids;
  for (int i = 0; i < 6; ++i) {
    double id = handle_create(types[i], &objects[i]);
    ASSERT_TRUE(is_id(id)) << id;
    ids.push_back(id);
  }
  // A set drops duplicates, so equal sizes mean that no two of the six ids are the same.
  EXPECT_EQ(std::set<double>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(handle_live_count(), live0 + 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(handle_get(ids[i], types[i], "Func"), &objects[i]);
    EXPECT_EQ(handle_get(ids[i] + 0.75, types[i], "Func"), &objects[i]);  // read by truncation
    // An id stored in an int32 cell and read back still names the object.
    EXPECT_EQ(handle_peek(static_cast<int32_t>(ids[i]), types[i]), &objects[i]);
    EXPECT_EQ(handle_type_of(ids[i]), types[i]);
    EXPECT_TRUE(handle_valid(ids[i], types[i]));
  }
  for (double id : ids) EXPECT_EQ(handle_release(id), 1);
  EXPECT_EQ(handle_live_count(), live0);
  EXPECT_EQ(take_log(), "");
}

TEST_F(HandlesTest, BadIdsAreReportedOnceAndNeverDereferenced) {
  int a, b;
  // One id is made stale and the next is live but of another type, so the container lookups below
  // meet both kinds of refusal.
  const double stale = handle_create(HandleType::Container, &a);
  ASSERT_EQ(handle_release(stale), 1);
  const double live = handle_create(HandleType::Element, &b);
  ASSERT_NE(live, stale);  // the released slot comes back under a new generation
  struct Case {
    double id;
    std::string message;
  };
  // The ids are known only at run time, so their messages are built here; 17 significant digits
  // tell any two doubles apart.
  auto text = [](const char* form, double id) {
    char buf[160];
    std::snprintf(buf, sizeof buf, form, id);
    return std::string(buf);
  };
  // 0.5 truncates to 0 but is still reported, unlike an exact zero. Adding 2147483648 * 4 leaves
  // the low 32 bits of live unchanged, so a table that cut the id to 32 bits before checking its
  // range would find the live object.
  const Case cases[] = {
      {stale, text("Stale handle %.17g: the container it named has been released", stale)},
      {live, text("Handle %.17g is of type element, not container", live)},
      {12345678, "Invalid handle 12345678: no container has this handle"},
      {16782216, "Invalid handle 16782216: no container has this handle"},
      {16777215, "Invalid handle 16777215: no container has this handle"},
      {0.5, "Invalid handle 0.5: no container has this handle"},
      {-live, text("Invalid handle %.17g: no container has this handle", -live)},
      {-1, "Invalid handle -1: no container has this handle"},
      {std::nan(""), "Invalid handle nan: no container has this handle"},
      {std::numeric_limits<double>::infinity(), "Invalid handle inf: no container has this handle"},
      {2147483648.0, "Invalid handle 2147483648: no container has this handle"},
      {live + 2147483648.0 * 4,
       text("Invalid handle %.17g: no container has this handle", live + 2147483648.0 * 4)},
      {1e300, "Invalid handle 1.0000000000000001e+300: no container has this handle"},
  };
  take_log();
  for (const Case& c : cases) {
    // Each case starts with the flag at 0, whatever the report of the case before did to it.
    set_error_flag(0);
    EXPECT_EQ(handle_get(c.id, HandleType::Container, "LINK"), nullptr) << c.id;
    EXPECT_EQ(take_log(), "Marbo Error : " + c.message + " (in module LINK)\n");
    EXPECT_EQ(handle_peek(c.id, HandleType::Container), nullptr);
    EXPECT_FALSE(handle_valid(c.id, HandleType::Container));
    // handle_release takes no type, so it would succeed on live and break the check after the
    // loop. NaN differs from everything and is therefore tried too.
    if (c.id != live) {
      EXPECT_EQ(handle_release(c.id), 0);
    }
    EXPECT_EQ(handle_take(c.id, HandleType::Container), nullptr);
    EXPECT_EQ(take_log(), "");  // the quiet forms stay quiet
  }
  EXPECT_EQ(handle_get(live, HandleType::Element, "LINK"), &b);  // untouched by the above
  EXPECT_EQ(handle_type_of(stale), HandleType::None);
}

TEST_F(HandlesTest, ZeroMeansNoneQuietly) {
  EXPECT_EQ(handle_get(0.0, HandleType::CellExpression, "Func"), nullptr);
  // Negative zero compares equal to zero, so it also means no handle.
  EXPECT_EQ(handle_get(-0.0, HandleType::RecordFile, "Func"), nullptr);
  EXPECT_EQ(handle_type_of(0.0), HandleType::None);
  EXPECT_EQ(handle_release(0.0), 0);
  EXPECT_EQ(take_log(), "");
}

TEST_F(HandlesTest, ReleaseIsIdempotentAndTakeHandsTheObjectOverOnce) {
  int x, y;
  const size_t live0 = handle_live_count();
  const double id = handle_create(HandleType::TreeNode, &x);
  EXPECT_EQ(handle_take(id, HandleType::Edge), nullptr);  // wrong type: kept
  // The object behind a live id is swapped while the id stays the same, so the take below yields
  // &y. The reset with the wrong type changes nothing.
  EXPECT_EQ(handle_reset_object(id, HandleType::TreeNode, &y), 1);
  EXPECT_EQ(handle_reset_object(id, HandleType::Edge, &x), 0);
  EXPECT_EQ(handle_take(id, HandleType::TreeNode), &y);
  // The first take ended the handle: a second take, a release and a reset all fail without a log
  // line.
  EXPECT_EQ(handle_take(id, HandleType::TreeNode), nullptr);
  EXPECT_EQ(handle_release(id), 0);
  EXPECT_EQ(handle_reset_object(id, HandleType::TreeNode, &x), 0);
  EXPECT_EQ(handle_live_count(), live0);

  const double other = handle_create(HandleType::Edge, &x);
  EXPECT_EQ(handle_release(other), 1);
  EXPECT_EQ(handle_release(other), 0);
  EXPECT_EQ(take_log(), "");
}

TEST_F(HandlesTest, ReusedSlotsKeepOldIdsStale) {
  int objects[3];
  std::vector<double> released;
  // Cycle one slot many times; every earlier id of it must stay stale.
  for (int round = 0; round < 100; ++round) {
    double id = handle_create(HandleType::Container, &objects[round % 3]);
    ASSERT_TRUE(is_id(id));
    // Old ids are looked up while the new one is live, the moment when a reused slot holds an
    // object again. By the last round 99 old ids are tried.
    for (double old : released) ASSERT_EQ(handle_peek(old, HandleType::Container), nullptr);
    EXPECT_EQ(handle_peek(id, HandleType::Container), &objects[round % 3]);
    ASSERT_EQ(handle_release(id), 1);
    released.push_back(id);
  }
  EXPECT_EQ(std::set<double>(released.begin(), released.end()).size(), released.size());
}

TEST_F(HandlesTest, CreationRefusesNoObject) {
  int x;
  const size_t live0 = handle_live_count();
  // A null object, the type None and the value 42 cast to a type each give id 0.0 and the same log
  // line, hence three lines below.
  EXPECT_EQ(handle_create(HandleType::Container, nullptr), 0.0);
  EXPECT_EQ(handle_create(HandleType::None, &x), 0.0);
  EXPECT_EQ(handle_create(static_cast<HandleType>(42), &x), 0.0);
  const std::string line =
      "Marbo Error : Cannot create a handle for no object (in module Handles)\n";
  EXPECT_EQ(take_log(), line + line + line);
  EXPECT_EQ(handle_live_count(), live0);
}

TEST_F(HandlesTest, ThreadsCreateLookUpAndReleaseTogether) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;  // crosses several slot chunks
  const size_t live0 = handle_live_count();
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the thread runs. Each thread writes
    // only its own element of failures, so the counters need no lock; they are read after the
    // joins.
    threads.emplace_back([t, &failures] {
      std::vector<int> objects(kPerThread);
      std::vector<double> ids(kPerThread);
      for (int i = 0; i < kPerThread; ++i) ids[i] = handle_create(HandleType::Element, &objects[i]);
      for (int i = 0; i < kPerThread; ++i)
        if (handle_peek(ids[i], HandleType::Element) != &objects[i]) ++failures[t];
      // The even half goes while other threads may still be creating, so freed slots can pass to
      // them. The even ids must then find nothing and the odd ones must still find their own
      // objects.
      for (int i = 0; i < kPerThread; i += 2) handle_release(ids[i]);
      for (int i = 0; i < kPerThread; ++i) {
        void* expect = i % 2 ? &objects[i] : nullptr;
        if (handle_peek(ids[i], HandleType::Element) != expect) ++failures[t];
      }
      for (int i = 1; i < kPerThread; i += 2) handle_release(ids[i]);
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  EXPECT_EQ(handle_live_count(), live0);
}

}  // namespace
