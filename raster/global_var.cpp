/*
 * Keeps a variable's current and initial values and moves them between private memory and a named
 * shared block. m_varType tells who owns the values: the heap when private, the block object when
 * offered or external. The initial pointer may be the same as the value pointer, so each step that
 * replaces or frees the values must also deal with that alias. Changes of sharing state build the
 * new storage first and release the old only after that has succeeded, so a failure leaves the
 * variable usable as it was.
 */
#include "raster/global_var.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/error_report.h"

namespace {

const char kModule[] = "MarboGlobalVars";

void report_bytes(const char* format, int64_t bytes) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<long long>(bytes));
  report_error(text, kModule);
}

// Null for a count below 1 as well as when memory runs out. The array comes from calloc, so it
// must go back through free.
double* zeroed(int n) {
  if (n <= 0) return nullptr;
  return static_cast<double*>(std::calloc(static_cast<size_t>(n), sizeof(double)));
}

}  // namespace

CGlobalVar::CGlobalVar(int depth, GlobalVarKind kind, int16_t external, int rowLength,
                       int constInitial)
    : m_pValue(nullptr),
      m_pInitialValue(nullptr),
      m_varType(SHARE_PRIVATE),
      m_external(external),
      m_depth(0),
      m_rowLength(rowLength),
      m_constInitial(0),
      m_kind(kind),
      m_pSharableGlobalVar(nullptr),
      m_pLegend(nullptr) {
  // Allocate reads m_kind and releases the old pointers, so the initialisers above must have set
  // them. A failure shows afterwards only as a null value array.
  Allocate(depth, rowLength, constInitial);
}

CGlobalVar::~CGlobalVar() {
  ReleaseArrays();
  delete m_pLegend;
}

// Releases the values (the block object when shared or external) and a separate initial array.
void CGlobalVar::ReleaseArrays() {
  // Must come before the values are released: equal pointers mean one array, which would otherwise
  // be freed twice.
  if (m_pInitialValue != m_pValue) std::free(m_pInitialValue);
  // Shared values lie inside the block, so deleting the block releases them and free must not be
  // called on them.
  if (m_pSharableGlobalVar) {
    delete m_pSharableGlobalVar;
    m_pSharableGlobalVar = nullptr;
  } else {
    std::free(m_pValue);
  }
  m_pValue = nullptr;
  m_pInitialValue = nullptr;
  m_varType = SHARE_PRIVATE;
}

// Old values and any sharing are gone even when this fails. A global of depth 3 gets 3 values and
// 3 initial values, or 3 and 1 with constInitial.
int CGlobalVar::Allocate(int depth, int rowLength, int constInitial) {
  ReleaseArrays();
  if (depth == 0) depth = 1;
  m_depth = depth;
  m_rowLength = rowLength;
  m_constInitial = 0;
  m_pValue = zeroed(m_depth);
  if (!m_pValue) {
    report_bytes("Fatal Error: could not allocate memory for global variable: %lld", 8LL * m_depth);
    return 0;
  }
  // The other kinds have no separate initial state: both pointers name one array, and
  // SetInitialValue then changes the current value too.
  if (m_kind != GLOBAL_VAR_GLOBAL && m_kind != GLOBAL_VAR_ACCUMULATOR) {
    m_pInitialValue = m_pValue;
    return 1;
  }
  if (constInitial) {
    m_pInitialValue = zeroed(1);
    if (!m_pInitialValue) {
      report_bytes(
          "Fatal Error: could not allocate memory for global variable (const initial state): %lld",
          8LL * m_depth);
      return 0;
    }
    // Set only once the single slot exists, because it makes the accessors use element 0 for each
    // valid index.
    m_constInitial = 1;
    return 1;
  }
  m_pInitialValue = zeroed(m_depth);
  if (!m_pInitialValue) {
    report_bytes("Fatal Error: could not allocate memory for global variable (initial state): %lld",
                 8LL * m_depth);
    return 0;
  }
  return 1;
}

double CGlobalVar::GetValue(int index) const {
  if (!m_pValue || index < 0 || index >= m_depth) return 0.0;
  return m_pValue[index];
}

void CGlobalVar::SetValue(int index, double value) {
  if (!m_pValue || index < 0 || index >= m_depth) return;
  m_pValue[index] = value;
}

double CGlobalVar::GetInitialValue(int index) const {
  if (!m_pInitialValue || index < 0 || index >= m_depth) return 0.0;
  return m_pInitialValue[m_constInitial ? 0 : index];
}

// With a constant initial state, a store at one index changes the initial value of every element.
void CGlobalVar::SetInitialValue(int index, double value) {
  if (!m_pInitialValue || index < 0 || index >= m_depth) return;
  m_pInitialValue[m_constInitial ? 0 : index] = value;
}

void CGlobalVar::SetLegendEntry(int index, const char* label) {
  if (!m_pLegend) {
    // A table of depth 12 with rows of 4 gets 3 entries, valued 0 to 2. An index of 5 passes the
    // depth test below but matches no entry, so its label is dropped.
    const int rows = m_rowLength > 0 ? m_depth / m_rowLength : m_depth;
    m_pLegend = new (std::nothrow) CLegend(rows);
    // The constructor cannot return an error; an empty legend where rows were asked for means its
    // arrays could not be had.
    if (!m_pLegend || (rows > 0 && m_pLegend->GetCount() == 0)) {
      delete m_pLegend;
      m_pLegend = nullptr;
      report_error("Error: out of memory allocating legend", nullptr);
      return;
    }
  }
  if (index >= 0 && index < m_depth) m_pLegend->SetLabel(index, label);
}

// The text belongs to the legend and lasts until that label is replaced or the legend goes.
const char* CGlobalVar::GetLegendEntry(int index) const {
  if (!m_pLegend) {
    report_error("Error: no legend associated with this variable", nullptr);
    return "";
  }
  if (index < 0 || index >= m_depth) return "";
  return m_pLegend->GetLabel(index);
}

// Offering copies the values into a new block, and withdrawing copies them back to private memory.
// An external variable can be offered too: it leaves the other block and takes its values along.
int CGlobalVar::ShareMemory(int share, const std::string& name) {
  if (share) {
    // An offer already made stands, and the name given now is ignored.
    if (m_varType == SHARE_OFFERED) return 1;
    if (!m_pValue) {
      report_error("Cannot share a null global variable!", kModule);
      return 0;
    }
    CSharedGlobalVar* block = new (std::nothrow) CSharedGlobalVar;
    if (!block || !block->Create(m_depth, name)) {
      delete block;
      report_error("Error: could not offer global variable for sharing", kModule);
      return 0;
    }
    double* values = block->GetData();
    std::memcpy(values, m_pValue, static_cast<size_t>(m_depth) * sizeof(double));
    double* oldValues = m_pValue;
    CSharedGlobalVar* oldBlock = m_pSharableGlobalVar;
    // Keeps a shared initial array in step; otherwise it would point into the memory released
    // below.
    if (m_pInitialValue == oldValues) m_pInitialValue = values;
    m_pValue = values;
    m_pSharableGlobalVar = block;
    m_sharingName = name;
    // The old values belonged to a block if the variable was external, else to the heap.
    if (oldBlock) delete oldBlock;
    else std::free(oldValues);
    m_varType = SHARE_OFFERED;
    return 1;
  }
  if (m_varType != SHARE_OFFERED) return 1;
  double* values = zeroed(m_depth);
  if (!values) {
    report_error("Error: could not allocate memory for global variable. Leaving it in shared mode.",
                 kModule);
    return 0;
  }
  std::memcpy(values, m_pValue, static_cast<size_t>(m_depth) * sizeof(double));
  if (m_pInitialValue == m_pValue) m_pInitialValue = values;
  m_pValue = values;
  delete m_pSharableGlobalVar;
  m_pSharableGlobalVar = nullptr;
  m_varType = SHARE_PRIVATE;
  return 1;
}

// Attaching drops the variable's own values and takes depth and values from the block; detaching
// keeps a private copy of what the block held last.
int CGlobalVar::MapSharedMemory(int attach, const std::string& name) {
  if (attach) {
    // Another name falls through and binds the variable anew.
    if (m_varType == SHARE_EXTERNAL && name == m_sharingName) return 1;
    CSharedGlobalVar* block = new (std::nothrow) CSharedGlobalVar;
    if (!block) {
      report_error("Error: could not create sharable global variable", nullptr);
      return 0;
    }
    // A block without values cannot hold a variable.
    if (!block->Attach(name) || block->GetCount() < 1) {
      delete block;
      report_error("Error: could not access external global variable for sharing", kModule);
      return 0;
    }
    ReleaseArrays();
    m_pSharableGlobalVar = block;
    m_sharingName = name;
    m_depth = block->GetCount();
    // Both pointers name the block, so storing an initial value also changes the shared current
    // value.
    m_pValue = m_pInitialValue = block->GetData();
    // Every element now has its own initial value: the block's.
    m_constInitial = 0;
    m_varType = SHARE_EXTERNAL;
    return 1;
  }
  if (m_varType != SHARE_EXTERNAL) return 1;
  double* values = zeroed(m_depth);
  double* initial = zeroed(m_depth);
  // One of the two may have succeeded; free accepts null, so both can be passed.
  if (!values || !initial) {
    std::free(values);
    std::free(initial);
    report_error("Error: could not allocate memory for global variable. Leaving it in shared mode.",
                 kModule);
    return 0;
  }
  const size_t bytes = static_cast<size_t>(m_depth) * sizeof(double);
  std::memcpy(values, m_pValue, bytes);
  // The values at the moment of detaching become the initial state, in an array of their own
  // whatever the kind.
  std::memcpy(initial, m_pValue, bytes);
  delete m_pSharableGlobalVar;
  m_pSharableGlobalVar = nullptr;
  m_pValue = values;
  m_pInitialValue = initial;
  m_varType = SHARE_PRIVATE;
  return 1;
}

void CGlobalVar::Dump() const {
  std::fprintf(stderr, "m_pValue: %p\n", static_cast<void*>(m_pValue));
  std::fprintf(stderr, "m_pInitialValue: %p\n", static_cast<void*>(m_pInitialValue));
  std::fprintf(stderr, "m_varType: %d\n", m_varType);
  std::fprintf(stderr, "m_depth: %d\n", m_depth);
  std::fprintf(stderr, "m_pSharableGlobalVar: %p\n", static_cast<void*>(m_pSharableGlobalVar));
  std::fprintf(stderr, "m_sharingName: %s\n", m_sharingName.c_str());
}
