#include "runtime/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "runtime/error_report.h"

namespace {

constexpr size_t kMaxPathLength = 250;  // below NAME_MAX with room for the prefix

// a * b + c without overflow; false when it does not fit.
bool mul_add(size_t a, size_t b, size_t c, size_t* out) {
  if (b != 0 && a > (SIZE_MAX - c) / b) return false;
  *out = a * b + c;
  return true;
}

// Byte size of a raster block of rows * cols * layers cells.
bool image_block_size(int64_t rows, int64_t cols, int64_t layers, size_t* cells, size_t* bytes) {
  if (rows < 0 || cols < 0 || layers < 0) return false;
  size_t n;
  if (!mul_add(static_cast<size_t>(rows), static_cast<size_t>(cols), 0, &n)) return false;
  if (!mul_add(n, static_cast<size_t>(layers), 0, &n)) return false;
  if (!mul_add(n, 4, CSharedImage::kHeaderBytes, bytes)) return false;
  *cells = n;
  return true;
}

bool size_of_fd(int fd, size_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
  *size = static_cast<size_t>(st.st_size);
  return true;
}

enum class Created { kNew, kExists, kSetupFailed, kMapFailed };

// Creates the object of a block path exclusively, sized to bytes (zero-filled) and mapped.
Created create_block(const std::string& path, size_t bytes, void** block, int* fd) {
  const int f = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (f < 0) return errno == EEXIST ? Created::kExists : Created::kSetupFailed;
  if (ftruncate(f, static_cast<off_t>(bytes)) != 0) {
    shm_unlink(path.c_str());
    close(f);
    return Created::kSetupFailed;
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
  if (p == MAP_FAILED) {
    shm_unlink(path.c_str());
    close(f);
    return Created::kMapFailed;
  }
  *block = p;
  *fd = f;
  return Created::kNew;
}

// Maps the whole existing object of a block path read-write when it holds at least min bytes.
bool open_block(const std::string& path, size_t min, void** block, int* fd, size_t* size) {
  if (path.empty()) return false;
  const int f = shm_open(path.c_str(), O_RDWR, 0);
  if (f < 0) return false;
  void* p = MAP_FAILED;
  if (size_of_fd(f, size) && *size >= min)
    p = mmap(nullptr, *size, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
  if (p == MAP_FAILED) {
    close(f);
    return false;
  }
  *block = p;
  *fd = f;
  return true;
}

// Unmaps and closes a block and clears the holder's fields.
void close_block(void** block, size_t* size, int* fd) {
  munmap(*block, *size);
  close(*fd);
  *block = nullptr;
  *size = 0;
  *fd = -1;
}

// Largest reference counts a block keeps: past them the count would overflow (int32) or stop
// counting (a double adds 1 exactly only below 2^53).
constexpr int32_t kMaxIntCount = INT32_MAX;
constexpr double kMaxDoubleCount = 9007199254740991.0;

enum class Raised { kDone, kGone, kFull };

// Raises a mapped reference count by one unless it has already dropped to 0 (the block is being
// removed) or stands at its maximum.
Raised raise_int_count(int32_t* word) {
  std::atomic_ref<int32_t> count(*word);
  int32_t old = count.load();
  do {
    if (old <= 0) return Raised::kGone;
    if (old >= kMaxIntCount) return Raised::kFull;
  } while (!count.compare_exchange_weak(old, old + 1));
  return Raised::kDone;
}

Raised raise_double_count(double* word) {
  std::atomic_ref<double> count(*word);
  double old = count.load();
  do {
    if (!(old >= 1.0)) return Raised::kGone;
    if (old >= kMaxDoubleCount) return Raised::kFull;
  } while (!count.compare_exchange_weak(old, old + 1.0));
  return Raised::kDone;
}

void report_full(const char* what, const std::string& name) {
  const std::string text = std::string("Cannot attach to shared ") + what + " " + name +
                           ": its reference count is at its maximum";
  report_error(text.c_str(), nullptr);
}

// False, with the report `already`, when a holder already holds a block (held).
bool free_to_share(const void* held, const char* already) {
  if (!held) return true;
  report_error(already, nullptr);
  return false;
}

// The first half of Attach: maps the named block of at least header_bytes into the holder's
// fields unless it holds one already; its header words may then be read. False when it holds
// one (after reporting) or there is no such block (silently).
bool map_to_attach(const std::string& name, size_t header_bytes, const char* already,
                   std::string* path, void** block, int* fd, size_t* size) {
  if (!free_to_share(*block, already)) return false;
  *path = shared_block_path(name);
  size_t mapped;
  if (!open_block(*path, header_bytes, block, fd, &mapped)) return false;
  *size = mapped;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

// Attach's way out when the block's count could not be raised: unmaps it and reports a count
// at its maximum. 0.
int refuse_attach(Raised raised, const char* what, const std::string& name, void** block,
                  size_t* size, int* fd) {
  close_block(block, size, fd);
  if (raised == Raised::kFull) report_full(what, name);
  return 0;
}

}  // namespace

std::string shared_block_path(const std::string& name) {
  static const char hex[] = "0123456789abcdef";
  std::string path = "/marbo_";
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-') {
      path += static_cast<char>(c);
    } else {
      path += '_';
      path += hex[c >> 4];
      path += hex[c & 15];
    }
  }
  if (path.size() > kMaxPathLength) return std::string();
  return path;
}

// ---------------------------------------------------------------------------------------------
// Raster blocks

CSharedImage::CSharedImage()
    : m_pBlock(nullptr), m_fd(-1), m_nSize(0), m_nRows(0), m_nCols(0), m_nLayers(0), m_nCells(0) {}

CSharedImage::~CSharedImage() { Detach(); }

int32_t CSharedImage::Word(int i) const {
  if (!m_pBlock) return 0;
  return std::atomic_ref<int32_t>(static_cast<int32_t*>(m_pBlock)[i])
      .load(std::memory_order_relaxed);
}

void CSharedImage::SetWord(int i, int32_t v) {
  if (!m_pBlock) return;
  std::atomic_ref<int32_t>(static_cast<int32_t*>(m_pBlock)[i]).store(v, std::memory_order_relaxed);
}

int CSharedImage::GetRefCount() const {
  if (!m_pBlock) return 0;
  return std::atomic_ref<int32_t>(static_cast<int32_t*>(m_pBlock)[1]).load();
}

int32_t* CSharedImage::GetData() const {
  if (!m_pBlock) return nullptr;
  return reinterpret_cast<int32_t*>(static_cast<char*>(m_pBlock) + kHeaderBytes);
}

// Checks the header of a mapped block of another process against the mapped size.
static bool image_header_sound(const int32_t* w, size_t mapped, int* rows, int* cols, int* layers,
                               size_t* cells) {
  size_t bytes;
  if (w[0] != 7) return false;
  if (!image_block_size(w[2], w[3], w[4], cells, &bytes) || bytes > mapped) return false;
  *rows = w[2];
  *cols = w[3];
  *layers = w[4];
  return true;
}

static constexpr const char* kImageShared = "Raster is already sharing! Unshare first";
static constexpr const char* kGlobalShared = "Global variable is already sharing! Unshare first";

int CSharedImage::Create(int rows, int cols, int layers, const std::string& name) {
  if (!free_to_share(m_pBlock, kImageShared)) return 0;
  size_t cells, bytes;
  const std::string path = shared_block_path(name);
  if (!image_block_size(rows, cols, layers, &cells, &bytes) || path.empty()) {
    report_error("Setting up shared image", nullptr);
    return 0;
  }
  switch (create_block(path, bytes, &m_pBlock, &m_fd)) {
    case Created::kNew: break;
    case Created::kExists:
      // A block of that name is held elsewhere: use it only when it has exactly this shape;
      // its header is never rewritten.
      if (Attach(name)) {
        if (m_nRows == rows && m_nCols == cols && m_nLayers == layers) return 1;
        Detach();
      }
      report_error("Setting up shared image", nullptr);
      return 0;
    case Created::kSetupFailed: report_error("Setting up shared image", nullptr); return 0;
    case Created::kMapFailed: report_error("Allocating shared image", nullptr); return 0;
  }
  m_nSize = bytes;
  KeepShape(path, rows, cols, layers, cells);
  int32_t* w = static_cast<int32_t*>(m_pBlock);
  w[1] = 1;
  w[2] = rows;
  w[3] = cols;
  w[4] = layers;
  w[5] = 0;
  w[6] = -1;
  // The header-word count goes last: a block whose first word reads 7 is complete.
  std::atomic_ref<int32_t>(w[0]).store(7, std::memory_order_release);
  return 1;
}

int CSharedImage::Attach(const std::string& name) {
  std::string path;
  if (!map_to_attach(name, kHeaderBytes, kImageShared, &path, &m_pBlock, &m_fd, &m_nSize))
    return 0;
  int32_t* w = static_cast<int32_t*>(m_pBlock);
  int rows, cols, layers;
  size_t cells;
  const Raised raised = image_header_sound(w, m_nSize, &rows, &cols, &layers, &cells)
                            ? raise_int_count(&w[1])
                            : Raised::kGone;
  if (raised != Raised::kDone)
    return refuse_attach(raised, "image", name, &m_pBlock, &m_nSize, &m_fd);
  KeepShape(path, rows, cols, layers, cells);
  return 1;
}

void CSharedImage::KeepShape(const std::string& path, int rows, int cols, int layers,
                             size_t cells) {
  m_path = path;
  m_nRows = rows;
  m_nCols = cols;
  m_nLayers = layers;
  m_nCells = cells;
}

int CSharedImage::Detach() {
  if (!m_pBlock) return 1;
  std::atomic_ref<int32_t> count(static_cast<int32_t*>(m_pBlock)[1]);
  if (count.fetch_sub(1) == 1) shm_unlink(m_path.c_str());
  close_block(&m_pBlock, &m_nSize, &m_fd);
  m_path.clear();
  m_nRows = m_nCols = m_nLayers = 0;
  m_nCells = 0;
  return 1;
}

int64_t CSharedImage::CellIndex(int row, int col, int layer) const {
  if (!m_pBlock || row < 0 || col < 0 || layer < 0 || row >= m_nRows || col >= m_nCols ||
      layer >= m_nLayers)
    return -1;
  return (static_cast<int64_t>(row) * m_nCols + col) * m_nLayers + layer;
}

int32_t CSharedImage::GetCell(int row, int col, int layer) const {
  const int64_t i = CellIndex(row, col, layer);
  return i < 0 ? 0 : GetData()[i];
}

void CSharedImage::SetCell(int row, int col, int layer, int32_t value) {
  const int64_t i = CellIndex(row, col, layer);
  if (i >= 0) GetData()[i] = value;
}

void CSharedImage::Fill(int32_t value) {
  int32_t* d = GetData();
  if (!d) return;
  for (size_t i = 0; i < m_nCells; ++i) d[i] = value;
}

// ---------------------------------------------------------------------------------------------
// Global-variable blocks

CSharedGlobalVar::CSharedGlobalVar() : m_pBlock(nullptr), m_fd(-1), m_nSize(0), m_nCount(0) {}

CSharedGlobalVar::~CSharedGlobalVar() { Detach(); }

double CSharedGlobalVar::GetRefCount() const {
  if (!m_pBlock) return 0.0;
  return std::atomic_ref<double>(static_cast<double*>(m_pBlock)[1]).load();
}

double* CSharedGlobalVar::GetData() const {
  if (!m_pBlock) return nullptr;
  return static_cast<double*>(m_pBlock) + 3;
}

double CSharedGlobalVar::GetValue(int index) const {
  if (!m_pBlock || index < 0 || index >= m_nCount) return 0.0;
  return GetData()[index];
}

void CSharedGlobalVar::SetValue(int index, double value) {
  if (!m_pBlock || index < 0 || index >= m_nCount) return;
  GetData()[index] = value;
}

int CSharedGlobalVar::Create(int count, const std::string& name) {
  if (!free_to_share(m_pBlock, kGlobalShared)) return 0;
  size_t bytes;
  const std::string path = shared_block_path(name);
  if (count < 0 || !mul_add(static_cast<size_t>(count), 8, kHeaderBytes, &bytes) || path.empty()) {
    report_error("Setting up shared global variable", nullptr);
    return 0;
  }
  switch (create_block(path, bytes, &m_pBlock, &m_fd)) {
    case Created::kNew: break;
    case Created::kExists:
      if (Attach(name)) {
        if (m_nCount == count) return 1;
        Detach();
      }
      report_error("Setting up shared global variable", nullptr);
      return 0;
    case Created::kSetupFailed:
      report_error("Setting up shared global variable", nullptr);
      return 0;
    case Created::kMapFailed: report_error("Allocating shared global variables", nullptr); return 0;
  }
  m_nSize = bytes;
  m_path = path;
  m_nCount = count;
  double* w = static_cast<double*>(m_pBlock);
  w[1] = 1.0;
  w[2] = static_cast<double>(count);
  std::atomic_ref<double>(w[0]).store(3.0, std::memory_order_release);
  return 1;
}

int CSharedGlobalVar::Attach(const std::string& name) {
  std::string path;
  if (!map_to_attach(name, kHeaderBytes, kGlobalShared, &path, &m_pBlock, &m_fd, &m_nSize))
    return 0;
  double* w = static_cast<double*>(m_pBlock);
  const double count = w[2];
  size_t bytes = 0;
  const bool sound = w[0] == 3.0 && count >= 0.0 && count <= 2147483647.0 &&
                     mul_add(static_cast<size_t>(count), 8, kHeaderBytes, &bytes) &&
                     bytes <= m_nSize;
  const Raised raised = sound ? raise_double_count(&w[1]) : Raised::kGone;
  if (raised != Raised::kDone)
    return refuse_attach(raised, "global variable", name, &m_pBlock, &m_nSize, &m_fd);
  m_path = path;
  m_nCount = static_cast<int>(count);
  return 1;
}

int CSharedGlobalVar::Detach() {
  if (!m_pBlock) return 1;
  std::atomic_ref<double> count(static_cast<double*>(m_pBlock)[1]);
  double old = count.load();
  while (!count.compare_exchange_weak(old, old - 1.0)) {}
  if (old - 1.0 <= 0.0) shm_unlink(m_path.c_str());
  close_block(&m_pBlock, &m_nSize, &m_fd);
  m_path.clear();
  m_nCount = 0;
  return 1;
}
