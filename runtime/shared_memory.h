// Named shared-memory blocks that other processes open by name: a raster block (int32 cells)
// and a global-variable block (doubles). Built on POSIX shared memory (shm_open / mmap).
//
// Layouts (little-endian, no gaps):
//   raster block:  int32 header words 7, refcount, rows, cols, layers, min, max; then
//                  rows * cols * layers int32 cells, value (r, c, l) at (r * cols + c) * layers + l.
//   global block:  double header words 3.0, refcount, count; then count doubles.
// A block name is mapped to the POSIX object "/marbo_" followed by the name, where letters,
// digits, '.' and '-' stay and every other byte is written as '_' and two hex digits, so that
// distinct names never meet. The reference count counts the processes holding the block and is
// changed atomically and never raised past its maximum (INT32_MAX, 2^53 - 1 for the double
// count); the process that lowers it to 0 removes the name, so the block goes
// when the last process detaches. A header read from another process is checked against the
// mapped size before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/non_copyable.h"

// Where a layer's cells or a global variable's values live.
enum SharingState : int32_t {
  SHARE_PRIVATE = 0,   // private memory
  SHARE_OFFERED = 1,   // this process created the named block
  SHARE_EXTERNAL = 2,  // attached to another process's block
};

// POSIX object name of a block name.
std::string shared_block_path(const std::string& name);

class CSharedImage : NonCopyable {
 public:
  static constexpr size_t kHeaderBytes = 28;

  CSharedImage();
  ~CSharedImage();

  // Creates (or, when a block of exactly that shape already exists under the name, attaches to)
  // the named block; 1 or 0 after reporting.
  int Create(int rows, int cols, int layers, const std::string& name);
  // Maps an existing block and raises its reference count; 0 without a message when no sound
  // block of that name exists, 0 after reporting when the count is at its maximum.
  int Attach(const std::string& name);
  // Lowers the reference count and unmaps; always 1.
  int Detach();

  int IsMapped() const { return m_pBlock != nullptr ? 1 : 0; }
  // Header words (0 when nothing is mapped).
  int GetRows() const { return Word(2); }
  int GetCols() const { return Word(3); }
  int GetLayers() const { return Word(4); }
  int GetMin() const { return Word(5); }
  int GetMax() const { return Word(6); }
  void SetMin(int32_t v) { SetWord(5, v); }
  void SetMax(int32_t v) { SetWord(6, v); }
  int GetRefCount() const;
  // Dimensions as checked when the block was mapped; later header changes by another process
  // do not move them.
  int GetMappedRows() const { return m_nRows; }
  int GetMappedCols() const { return m_nCols; }
  int GetMappedLayers() const { return m_nLayers; }
  size_t GetCellCount() const { return m_nCells; }
  size_t GetBlockSize() const { return m_nSize; }

  int32_t* GetData() const;
  // Cell (row * cols + col) * layers + layer; 0 (and no store) outside the block.
  int32_t GetCell(int row, int col, int layer) const;
  void SetCell(int row, int col, int layer, int32_t value);
  void Fill(int32_t value);

 private:
  int32_t Word(int i) const;
  void SetWord(int i, int32_t v);
  int64_t CellIndex(int row, int col, int layer) const;
  // Keeps the path and the checked dimensions of the block just mapped.
  void KeepShape(const std::string& path, int rows, int cols, int layers, size_t cells);

  void* m_pBlock;
  int m_fd;
  size_t m_nSize;
  std::string m_path;
  int m_nRows;
  int m_nCols;
  int m_nLayers;
  size_t m_nCells;
};

class CSharedGlobalVar : NonCopyable {
 public:
  static constexpr size_t kHeaderBytes = 24;

  CSharedGlobalVar();
  ~CSharedGlobalVar();

  int Create(int count, const std::string& name);
  int Attach(const std::string& name);
  int Detach();

  int IsMapped() const { return m_pBlock != nullptr ? 1 : 0; }
  // Element count as checked when the block was mapped.
  int GetCount() const { return m_nCount; }
  double GetRefCount() const;
  double* GetData() const;
  double GetValue(int index) const;
  void SetValue(int index, double value);
  size_t GetBlockSize() const { return m_nSize; }

 private:
  void* m_pBlock;
  int m_fd;
  size_t m_nSize;
  std::string m_path;
  int m_nCount;
};
