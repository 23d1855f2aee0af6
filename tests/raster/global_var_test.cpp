/*
 * Exercises an array variable whose values move between private storage and named shared memory.
 * ShareMemory offers the variable's own values under a name, and MapSharedMemory binds it to a
 * block that already exists; passing 0 to the matching call brings the values back into private
 * storage. A second block object in the same process plays the other side, so its reads, writes
 * and reference count show whether memory is really shared. The last test forks to attach from a
 * separate process. Expected failures are checked through the captured log text as well as the
 * return value.
 */
#include "raster/global_var.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/error_report.h"
#include "tests/runtime/log_capture.h"

namespace {

// The process id keeps concurrent runs apart and the static counter keeps tests within one run
// apart, so no test attaches to another's block. In process 812 the second call gives "global test
// 812-2".
std::string unique_name() {
  static int serial = 0;
  return "global test " + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

class GlobalVarTest : public LogCaptureTest {};

TEST_F(GlobalVarTest, ValuesAndInitialValuesByKind) {
  struct Case {
    GlobalVarKind kind;
    int constInitial;
    bool separate;  // initial values apart from the values
  };
  // Global and accumulator variables keep a second array for initial values; the other three kinds
  // use one array for both. The 1 given to the accumulator asks for a single initial value, while
  // the constant ignores that request because it has no separate array.
  const Case cases[] = {
      {GLOBAL_VAR_GLOBAL, 0, true},  {GLOBAL_VAR_ACCUMULATOR, 1, true},
      {GLOBAL_VAR_LOCAL, 0, false},  {GLOBAL_VAR_CONSTANT, 1, false},
      {GLOBAL_VAR_OUTPUT, 0, false},
  };
  for (const Case& c : cases) {
    CGlobalVar v(5, c.kind, 0, 1, c.constInitial);
    EXPECT_EQ(v.GetDepth(), 5);
    EXPECT_EQ(v.GetValue(4), 0.0);
    EXPECT_EQ(v.GetInitialValue(4), 0.0);
    EXPECT_EQ(v.GetInitialArray() != v.GetValueArray(), c.separate) << c.kind;
    v.SetValue(2, 1.5);
    // Index 3 is written through the initial value alone, so a later GetValue(3) of 7 proves the
    // two arrays are one.
    v.SetInitialValue(3, 7.0);
    EXPECT_EQ(v.GetValue(2), 1.5);
    EXPECT_EQ(v.GetInitialValue(3), 7.0);
    if (c.separate && c.constInitial) {
      EXPECT_EQ(v.GetInitialValue(0), 7.0);  // one initial value serves every element
      EXPECT_EQ(v.IsConstInitial(), 1);
    }
    if (!c.separate) {
      EXPECT_EQ(v.GetValue(3), 7.0);
    }
    // Outside the elements nothing is read or stored.
    v.SetValue(-1, 9);
    // With depth 5 the last index is 4, so 5 is the first one outside.
    v.SetValue(5, 9);
    v.SetInitialValue(5, 9);
    EXPECT_EQ(v.GetValue(-1), 0.0);
    EXPECT_EQ(v.GetValue(5), 0.0);
    EXPECT_EQ(v.GetInitialValue(-1), 0.0);
  }
  // A depth of 0 is raised to 1, so there is at least one element.
  CGlobalVar zero(0, GLOBAL_VAR_GLOBAL, 1, 1, 0);
  EXPECT_EQ(zero.GetDepth(), 1);
  EXPECT_EQ(zero.IsExternal(), 1);
  EXPECT_EQ(zero.IsConstant(), 0);
  EXPECT_EQ(CGlobalVar(2, GLOBAL_VAR_CONSTANT, 0, 1, 0).IsConstant(), 1);
}

TEST_F(GlobalVarTest, TableLegendHasOneEntryPerRow) {
  // Twelve elements in rows of four make three rows, hence three legend entries. The legend does
  // not exist until the first SetLegendEntry; before that a lookup logs an error and returns an
  // empty string.
  CGlobalVar table(12, GLOBAL_VAR_GLOBAL, 0, 4, 0);
  EXPECT_EQ(table.GetLegendEntry(0), std::string(""));
  EXPECT_EQ(take_log(), "Marbo Error : Error: no legend associated with this variable\n");
  table.SetLegendEntry(2, "third row");
  table.SetLegendEntry(7, "beyond the rows");
  table.SetLegendEntry(-1, "nothing");
  ASSERT_NE(table.GetLegend(), nullptr);
  EXPECT_EQ(table.GetLegend()->GetCount(), 3);
  EXPECT_STREQ(table.GetLegendEntry(2), "third row");
  EXPECT_STREQ(table.GetLegendEntry(7), "");
  EXPECT_STREQ(table.GetLegendEntry(12), "");
  EXPECT_STREQ(table.GetLegendEntry(0), "");
}

TEST_F(GlobalVarTest, OfferingAndTakingBackValues) {
  const std::string name = unique_name();
  CGlobalVar c(3, GLOBAL_VAR_CONSTANT, 0, 1, 0);
  c.SetValue(0, 1.0);
  c.SetValue(2, 3.0);
  EXPECT_EQ(c.ShareMemory(0, name), 1);  // private: nothing changes
  EXPECT_EQ(c.GetVarType(), SHARE_PRIVATE);
  ASSERT_EQ(c.ShareMemory(1, name), 1);
  EXPECT_EQ(c.GetVarType(), SHARE_OFFERED);
  EXPECT_EQ(c.GetSharingName(), name);
  // A constant has one array for both roles, so both pointers must move to the shared block
  // together.
  EXPECT_EQ(c.GetInitialArray(), c.GetValueArray());
  EXPECT_EQ(c.GetValue(2), 3.0);
  EXPECT_EQ(c.ShareMemory(1, name), 1);

  // The peer attaches to the same block, so its write to element 1 appears in c without any
  // further call.
  CSharedGlobalVar peer;
  ASSERT_EQ(peer.Attach(name), 1);
  EXPECT_EQ(peer.GetValue(0), 1.0);
  peer.SetValue(1, -8.0);
  EXPECT_EQ(c.GetValue(1), -8.0);
  EXPECT_EQ(c.GetInitialValue(1), -8.0);

  // Taking the values back copies them out, including the peer's -8, and drops one reference. The
  // block survives because the peer still holds it, and the sharing name is remembered.
  ASSERT_EQ(c.ShareMemory(0, name), 1);
  EXPECT_EQ(c.GetVarType(), SHARE_PRIVATE);
  EXPECT_EQ(c.GetInitialArray(), c.GetValueArray());
  EXPECT_EQ(c.GetValue(1), -8.0);
  EXPECT_EQ(c.GetSharingName(), name);
  EXPECT_EQ(peer.GetRefCount(), 1.0);

  // A separate initial array stays private while the values are shared.
  CGlobalVar g(2, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  g.SetInitialValue(1, 4.0);
  ASSERT_EQ(g.ShareMemory(1, unique_name()), 1);
  EXPECT_NE(g.GetInitialArray(), g.GetValueArray());
  EXPECT_EQ(g.GetInitialValue(1), 4.0);
  EXPECT_EQ(take_log(), "");
}

TEST_F(GlobalVarTest, BindingToAnotherProcessesValues) {
  const std::string name = unique_name();
  CSharedGlobalVar block;
  ASSERT_EQ(block.Create(20, name), 1);
  block.SetValue(19, 2.5);

  // Binding replaces the depth of 4 with the block's 20 but leaves the row length and the legend
  // alone: the legend keeps 4 / 2 = 2 entries rather than growing to 10.
  CGlobalVar v(4, GLOBAL_VAR_ACCUMULATOR, 1, 2, 1);
  v.SetLegendEntry(1, "row");
  EXPECT_EQ(v.MapSharedMemory(0, name), 1);  // private: nothing changes
  ASSERT_EQ(v.MapSharedMemory(1, name), 1);
  EXPECT_EQ(v.GetVarType(), SHARE_EXTERNAL);
  EXPECT_EQ(v.GetDepth(), 20);
  EXPECT_EQ(v.GetRowLength(), 2);
  EXPECT_EQ(v.GetLegend()->GetCount(), 2);
  EXPECT_EQ(v.GetValue(19), 2.5);
  EXPECT_EQ(v.GetInitialValue(19), 2.5);
  EXPECT_EQ(block.GetRefCount(), 2.0);
  // The pointer is kept to show that a repeated bind neither maps the block again nor takes
  // another reference.
  double* values = v.GetValueArray();
  EXPECT_EQ(v.MapSharedMemory(1, name), 1);  // same name: nothing done
  EXPECT_EQ(v.GetValueArray(), values);
  EXPECT_EQ(block.GetRefCount(), 2.0);
  EXPECT_EQ(v.ShareMemory(0, name), 1);  // external is released only by MapSharedMemory
  EXPECT_EQ(v.GetVarType(), SHARE_EXTERNAL);

  ASSERT_EQ(v.MapSharedMemory(0, name), 1);
  EXPECT_EQ(v.GetVarType(), SHARE_PRIVATE);
  EXPECT_EQ(block.GetRefCount(), 1.0);
  // Changing the block after release shows that v now owns a copy. Its initial values are a
  // separate array again, filled with what was last shared.
  block.SetValue(19, 0.0);
  EXPECT_EQ(v.GetValue(19), 2.5);
  EXPECT_EQ(v.GetInitialValue(19), 2.5);
  EXPECT_NE(v.GetInitialArray(), v.GetValueArray());
}

TEST_F(GlobalVarTest, UnknownBlockLeavesTheVariablePrivate) {
  CGlobalVar v(3, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  v.SetValue(1, 6.0);
  EXPECT_EQ(v.MapSharedMemory(1, unique_name()), 0);
  EXPECT_EQ(take_log(),
            "Marbo Error : Error: could not access external global variable for sharing "
            "(in module MarboGlobalVars)\n");
  EXPECT_EQ(v.GetVarType(), SHARE_PRIVATE);
  EXPECT_EQ(v.GetDepth(), 3);
  EXPECT_EQ(v.GetValue(1), 6.0);
}

TEST_F(GlobalVarTest, OfferingUnderANameInUseWithAnotherSizeFails) {
  const std::string name = unique_name();
  CSharedGlobalVar block;
  // The existing block has 8 elements and v has 3, so the name cannot be reused. The failed offer
  // must also leave the block's reference count at 1.
  ASSERT_EQ(block.Create(8, name), 1);
  CGlobalVar v(3, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  EXPECT_EQ(v.ShareMemory(1, name), 0);
  EXPECT_EQ(take_log(),
            "Marbo Error : Setting up shared global variable\n"
            "Marbo Error : Error: could not offer global variable for sharing (in module "
            "MarboGlobalVars)\n");
  EXPECT_EQ(v.GetVarType(), SHARE_PRIVATE);
  EXPECT_EQ(block.GetRefCount(), 1.0);
}

// An external variable offered anew moves its values into a block of its own.
TEST_F(GlobalVarTest, ExternalVariableOfferedUnderItsOwnName) {
  const std::string theirs = unique_name(), mine = unique_name();
  CSharedGlobalVar block;
  ASSERT_EQ(block.Create(2, theirs), 1);
  block.SetValue(0, 5.0);
  // Starts with one element and takes the block's two on binding; the new block offered afterwards
  // must have two as well, which the child checks with GetCount.
  CGlobalVar v(1, GLOBAL_VAR_LOCAL, 0, 1, 0);
  ASSERT_EQ(v.MapSharedMemory(1, theirs), 1);
  ASSERT_EQ(v.ShareMemory(1, mine), 1);
  EXPECT_EQ(v.GetVarType(), SHARE_OFFERED);
  EXPECT_EQ(block.GetRefCount(), 1.0);
  EXPECT_EQ(v.GetValue(0), 5.0);
  pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    {
      // The inner scope runs the destructor and detaches before _exit, which runs no destructors.
      // The child reports through its exit code because a failed expectation there would not reach
      // the parent's results.
      CSharedGlobalVar other;
      if (other.Attach(mine) == 1 && other.GetValue(0) == 5.0 && other.GetCount() == 2) code = 0;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
