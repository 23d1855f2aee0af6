/*
 * Exercises named shared-memory blocks of two kinds: an image of 32-bit cells behind seven header
 * words, and a list of doubles behind three. Tests create a block in one object and attach a
 * second one, either in the same process or in a forked child, then compare cells, header words
 * and the reference count. That count decides a block's lifetime: creating and attaching raise it,
 * detaching lowers it, and the last holder removes the name. Several tests write to the header
 * directly through the data pointer, so they depend on the exact word order.
 */
#include "runtime/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/error_report.h"
#include "tests/runtime/log_capture.h"

namespace {

// A block name no other test process uses.
std::string unique_name(const char* tag) {
  static int serial = 0;
  // The pid separates concurrent test processes and the serial separates calls within one. A
  // forked child would get a different name here, so tests build the name before the fork and let
  // the child capture it. The space and slash also force the name through the escaping in
  // shared_block_path.
  return std::string("test ") + tag + "/" + std::to_string(getpid()) + "-" +
         std::to_string(++serial);
}

// Opens without O_CREAT, so probing can't bring the block into being. It tests the name only: once
// the name is unlinked this is false, even if some process still has the memory mapped.
bool block_exists(const std::string& name) {
  const int fd = shm_open(shared_block_path(name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Runs body in a child process; the child's result is its exit code. The child waits for one
// byte on go before it detaches, so that the parent can look at the block while both hold it.
class Child {
 public:
  // Pipe a carries the ready byte from child to parent, pipe b the go byte back. Each side closes
  // the ends it doesn't use.
  explicit Child(const std::function<int(int ready, int go)>& body) {
    int a[2], b[2];
    if (pipe(a) != 0 || pipe(b) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(a[0]);
      close(b[1]);
      // The body returns before _exit, so its own locals are destroyed and detach. _exit then
      // skips the destructors of objects copied from the parent by fork; running those would lower
      // the shared count for a holder that is still alive.
      _exit(body(a[1], b[0]));
    }
    // With the parent's copy of the write end closed, the child's exit leaves no writer, and the
    // read in WaitReady returns 0 instead of blocking forever.
    close(a[1]);
    close(b[0]);
    ready_ = a[0];
    go_ = b[1];
  }
  // Waits until the child signals; false when it ended first.
  bool WaitReady() {
    char c;
    return read(ready_, &c, 1) == 1;
  }
  // Releases the child, then reaps it. A child that did not exit normally, for example one killed
  // by a signal, gives 100, a value none of the bodies here return.
  int Finish() {
    char c = 1;
    (void)!write(go_, &c, 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    close(ready_);
    close(go_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  }

  static void Signal(int fd) {
    char c = 1;
    (void)!write(fd, &c, 1);
  }
  static void Await(int fd) {
    char c;
    (void)!read(fd, &c, 1);
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
  int go_ = -1;
};

class SharedMemoryTest : public LogCaptureTest {};

TEST(SharedBlockPathTest, NamesMapToDistinctPosixNames) {
  EXPECT_EQ(shared_block_path("Map-1.a"), "/marbo_Map-1.a");
  // Characters outside the plain set become an underscore and two hex digits: space gives _20,
  // slash _2f. The underscore itself must be escaped too, or "a_20" and "a " would both end in
  // a_20.
  EXPECT_EQ(shared_block_path("a b/c_"), "/marbo_a_20b_2fc_5f");
  EXPECT_NE(shared_block_path("a_20"), shared_block_path("a "));
  // A name too long to map gives an empty path rather than a shortened one, which could collide
  // with another.
  EXPECT_EQ(shared_block_path(std::string(300, 'x')), "");
}

TEST_F(SharedMemoryTest, CreatedImageBlockLayout) {
  const std::string name = unique_name("image");
  CSharedImage image;
  ASSERT_EQ(image.Create(10, 20, 1, name), 1);
  // Seven header words and 10 * 20 * 1 cells of 4 bytes each: 28 + 800 = 828.
  EXPECT_EQ(image.GetBlockSize(), 828u);
  // The cells follow the header directly, so stepping back seven words reaches word 0. Word 0
  // holds the header length, word 1 the reference count, words 2 to 4 the rows, columns and
  // layers.
  const int32_t* w = reinterpret_cast<const int32_t*>(image.GetData()) - 7;
  const int32_t header[] = {7, 1, 10, 20, 1, 0, -1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(w[i], header[i]) << i;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(image.GetData()[i], 0);
  image.SetMin(-3);
  image.SetMax(40);
  EXPECT_EQ(image.GetMin(), -3);
  EXPECT_EQ(image.GetMax(), 40);
  image.SetCell(2, 3, 0, 77);
  EXPECT_EQ(image.GetData()[2 * 20 + 3], 77);
  EXPECT_EQ(image.GetCell(2, 3, 0), 77);
  EXPECT_EQ(image.GetCell(10, 0, 0), 0);
  image.SetCell(0, 20, 0, 5);  // outside: nothing stored
  // Row 0, column 20 would land on flat index 20, the first cell of row 1. The index lies inside
  // the block, so the column has to be checked by itself.
  EXPECT_EQ(image.GetData()[20], 0);
  image.Fill(9);
  EXPECT_EQ(image.GetCell(9, 19, 0), 9);
  EXPECT_EQ(take_log(), "");
}

TEST_F(SharedMemoryTest, CreatedGlobalBlockLayout) {
  const std::string name = unique_name("global");
  CSharedGlobalVar block;
  ASSERT_EQ(block.Create(5, name), 1);
  // Three header doubles and five values of 8 bytes each: 24 + 40 = 64. The count of holders is a
  // double here as well.
  EXPECT_EQ(block.GetBlockSize(), 64u);
  const double* w = block.GetData() - 3;
  EXPECT_EQ(w[0], 3.0);
  EXPECT_EQ(w[1], 1.0);
  EXPECT_EQ(w[2], 5.0);
  EXPECT_EQ(block.GetCount(), 5);
  block.SetValue(4, 2.5);
  block.SetValue(5, 9.0);
  EXPECT_EQ(block.GetValue(4), 2.5);
  EXPECT_EQ(block.GetValue(5), 0.0);
  EXPECT_EQ(block.GetValue(-1), 0.0);
}

TEST_F(SharedMemoryTest, SecondProcessAttachesAndDetaches) {
  const std::string name = unique_name("image");
  CSharedImage image;
  ASSERT_EQ(image.Create(3, 4, 2, name), 1);
  image.SetCell(1, 2, 1, 123);
  Child child([&](int ready, int go) {
    CSharedImage other;
    // Failed expectations in the child would not reach the parent's test result, so each step that
    // can fail has its own exit code.
    if (other.Attach(name) != 1) return 1;
    if (other.GetRows() != 3 || other.GetCols() != 4 || other.GetLayers() != 2) return 2;
    if (other.GetCell(1, 2, 1) != 123) return 3;
    other.SetCell(2, 3, 0, -9);
    // Signalled only after the cell is written, so the parent can check both the new value and a
    // count of 2 while the child waits.
    Child::Signal(ready);
    Child::Await(go);
    other.Detach();
    return 0;
  });
  ASSERT_TRUE(child.WaitReady());
  EXPECT_EQ(image.GetRefCount(), 2);
  EXPECT_EQ(image.GetCell(2, 3, 0), -9);
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(image.GetRefCount(), 1);
  EXPECT_TRUE(block_exists(name));
  image.Detach();
  EXPECT_FALSE(block_exists(name));  // the last holder removed it
}

TEST_F(SharedMemoryTest, GlobalBlockSharedWithSecondProcess) {
  const std::string name = unique_name("global");
  CSharedGlobalVar block;
  ASSERT_EQ(block.Create(20, name), 1);
  block.SetValue(7, 1.5);
  Child child([&](int ready, int go) {
    CSharedGlobalVar other;
    if (other.Attach(name) != 1 || other.GetCount() != 20 || other.GetValue(7) != 1.5) return 1;
    other.SetValue(19, -4.0);
    Child::Signal(ready);
    Child::Await(go);
    return 0;  // the destructor detaches
  });
  ASSERT_TRUE(child.WaitReady());
  EXPECT_EQ(block.GetRefCount(), 2.0);
  EXPECT_EQ(block.GetValue(19), -4.0);
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(block.GetRefCount(), 1.0);
  block.Detach();
  EXPECT_FALSE(block_exists(name));
  CSharedGlobalVar late;
  EXPECT_EQ(late.Attach(name), 0);
}

TEST_F(SharedMemoryTest, CreatorMayLeaveFirst) {
  const std::string name = unique_name("image");
  auto* image = new CSharedImage;
  ASSERT_EQ(image->Create(1, 1, 1, name), 1);
  CSharedImage second;
  ASSERT_EQ(second.Attach(name), 1);
  // The destructor detaches. Creating a block gives no special ownership: the count drops from 2
  // to 1 and the name stays for the remaining holder.
  delete image;
  EXPECT_TRUE(block_exists(name));
  EXPECT_EQ(second.GetRefCount(), 1);
  second.Detach();
  EXPECT_FALSE(block_exists(name));
}

TEST_F(SharedMemoryTest, UnknownNamesAndRepeatedUse) {
  CSharedImage image;
  CSharedGlobalVar block;
  EXPECT_EQ(image.Attach(unique_name("nobody")), 0);
  EXPECT_EQ(block.Attach(unique_name("nobody")), 0);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(image.Detach(), 1);  // nothing held

  const std::string a = unique_name("image"), b = unique_name("global");
  ASSERT_EQ(image.Create(2, 2, 1, a), 1);
  // Refused because the object already holds a block, even though the new name is free. The block
  // it holds is left alone, as the final count of 1 shows.
  EXPECT_EQ(image.Create(2, 2, 1, unique_name("image")), 0);
  EXPECT_EQ(image.Attach(a), 0);
  ASSERT_EQ(block.Create(2, b), 1);
  EXPECT_EQ(block.Attach(b), 0);
  EXPECT_EQ(take_log(),
            "Marbo Error : Raster is already sharing! Unshare first\n"
            "Marbo Error : Raster is already sharing! Unshare first\n"
            "Marbo Error : Global variable is already sharing! Unshare first\n");
  EXPECT_EQ(image.GetRefCount(), 1);
}

// A name that is already in use is joined only when the block has the requested shape; its
// header is never rewritten.
TEST_F(SharedMemoryTest, CreateUnderUsedName) {
  const std::string name = unique_name("image");
  CSharedImage first;
  ASSERT_EQ(first.Create(4, 5, 1, name), 1);
  first.SetMax(99);
  CSharedImage same;
  ASSERT_EQ(same.Create(4, 5, 1, name), 1);
  EXPECT_EQ(first.GetRefCount(), 2);
  EXPECT_EQ(same.GetMax(), 99);
  CSharedImage other;
  // 5 x 4 needs as many bytes as 4 x 5, so comparing block sizes would not tell them apart; the
  // dimensions themselves must match. The failed call also leaves the count at 2.
  EXPECT_EQ(other.Create(5, 4, 1, name), 0);
  EXPECT_EQ(take_log(), "Marbo Error : Setting up shared image\n");
  EXPECT_EQ(first.GetRows(), 4);
  EXPECT_EQ(first.GetRefCount(), 2);

  const std::string g = unique_name("global");
  CSharedGlobalVar values;
  ASSERT_EQ(values.Create(3, g), 1);
  CSharedGlobalVar wrong;
  EXPECT_EQ(wrong.Create(4, g), 0);
  EXPECT_EQ(values.GetRefCount(), 1.0);
}

// A header from another process is used only when it fits the mapped size.
TEST_F(SharedMemoryTest, UnsoundHeadersAreRefused) {
  struct Case {
    const char* what;
    std::function<void(void*)> spoil;
  };
  // Each case breaks one header word of a 10 x 20 x 1 block. Eleven rows, for instance, would need
  // 28 + 880 = 908 bytes where the block has 828, and the huge layer count overflows a 32-bit
  // product.
  const Case image_cases[] = {
      {"word count", [](void* p) { static_cast<int32_t*>(p)[0] = 6; }},
      {"rows past the block", [](void* p) { static_cast<int32_t*>(p)[2] = 11; }},
      {"negative cols", [](void* p) { static_cast<int32_t*>(p)[3] = -20; }},
      {"huge layers", [](void* p) { static_cast<int32_t*>(p)[4] = 0x7fffffff; }},
      {"refcount at zero", [](void* p) { static_cast<int32_t*>(p)[1] = 0; }},
  };
  for (const Case& c : image_cases) {
    const std::string name = unique_name("image");
    CSharedImage owner;
    ASSERT_EQ(owner.Create(10, 20, 1, name), 1);
    const int32_t saved[7] = {7, 1, 10, 20, 1, 0, -1};
    void* header = owner.GetData() - 7;
    c.spoil(header);
    CSharedImage reader;
    EXPECT_EQ(reader.Attach(name), 0) << c.what;
    // Puts the header back before owner goes out of scope, so that its detach finds a count of 1
    // and removes the block.
    std::memcpy(header, saved, sizeof saved);
  }
  // Six values would need 24 + 48 = 72 bytes of a 64-byte block. NaN is a case of its own because
  // every ordered comparison with it is false, so a plain range test for bad values would let it
  // pass.
  const Case global_cases[] = {
      {"word count", [](void* p) { static_cast<double*>(p)[0] = 4.0; }},
      {"count past the block", [](void* p) { static_cast<double*>(p)[2] = 6.0; }},
      {"negative count", [](void* p) { static_cast<double*>(p)[2] = -1.0; }},
      {"count not a number", [](void* p) { static_cast<double*>(p)[2] = 0.0 / 0.0; }},
  };
  for (const Case& c : global_cases) {
    const std::string name = unique_name("global");
    CSharedGlobalVar owner;
    ASSERT_EQ(owner.Create(5, name), 1);
    c.spoil(owner.GetData() - 3);
    CSharedGlobalVar reader;
    EXPECT_EQ(reader.Attach(name), 0) << c.what;
    static_cast<double*>(owner.GetData() - 3)[1] = 1.0;
  }
  // A global block is not a raster block.
  const std::string name = unique_name("global");
  CSharedGlobalVar values;
  ASSERT_EQ(values.Create(5, name), 1);
  CSharedImage image;
  // The global header starts with the double 3.0, and neither half of its bit pattern reads as the
  // integer 7 that an image header starts with.
  EXPECT_EQ(image.Attach(name), 0);
  EXPECT_EQ(take_log(), "");
}

// A count at its maximum is not raised (it would overflow or stop counting): the attach fails
// with a message and the holders keep their count.
TEST_F(SharedMemoryTest, FullReferenceCountsRefuseAttach) {
  {
    const std::string name = unique_name("image");
    CSharedImage owner;
    ASSERT_EQ(owner.Create(2, 3, 1, name), 1);
    // Data minus six is header word 1, the reference count.
    int32_t* count = owner.GetData() - 6;
    *count = INT32_MAX;
    CSharedImage reader;
    EXPECT_EQ(reader.Attach(name), 0);
    EXPECT_EQ(reader.IsMapped(), 0);
    EXPECT_EQ(*count, INT32_MAX);
    EXPECT_EQ(take_log(), "Marbo Error : Cannot attach to shared image " + name +
                              ": its reference count is at its maximum\n");
    *count = INT32_MAX - 1;
    // One below the maximum still leaves room for one holder, so the limit is exact.
    EXPECT_EQ(reader.Attach(name), 1);
    EXPECT_EQ(*count, INT32_MAX);
    reader.Detach();
    *count = 1;
  }
  // The first value is 2^53 - 1, the end of the range in which doubles count every integer: at
  // 2^53 adding 1 changes nothing. Infinity likewise stays the same when raised.
  for (double full : {9007199254740991.0, 1.0 / 0.0}) {
    const std::string name = unique_name("global");
    CSharedGlobalVar owner;
    ASSERT_EQ(owner.Create(4, name), 1);
    double* count = owner.GetData() - 2;
    *count = full;
    CSharedGlobalVar reader;
    EXPECT_EQ(reader.Attach(name), 0) << full;
    EXPECT_EQ(*count, full);
    EXPECT_EQ(take_log(), "Marbo Error : Cannot attach to shared global variable " + name +
                              ": its reference count is at its maximum\n");
    *count = 1.0;
  }
}

TEST_F(SharedMemoryTest, OversizedBlocksAreRefused) {
  CSharedImage image;
  // The product of the three dimensions is near 2^93, beyond even 64 bits, so the size must be
  // checked before it is multiplied out.
  EXPECT_EQ(image.Create(0x7fffffff, 0x7fffffff, 0x7fffffff, unique_name("image")), 0);
  EXPECT_EQ(image.Create(-1, 2, 1, unique_name("image")), 0);
  CSharedGlobalVar values;
  EXPECT_EQ(values.Create(-5, unique_name("global")), 0);
  EXPECT_EQ(take_log(),
            "Marbo Error : Setting up shared image\n"
            "Marbo Error : Setting up shared image\n"
            "Marbo Error : Setting up shared global variable\n");
}

}  // namespace
