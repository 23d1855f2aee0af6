// A model's global variable: a vector of doubles (or a table stored row by row) with its initial
// values, a kind, an external flag and an optional legend naming its elements or rows. The values
// may be offered to other processes, or bound to another process's values, through a named
// shared-memory block.
//
// The address of the values changes at every change of sharing state: whoever holds the pointer
// (a registry, a variable frame) must take it again after ShareMemory or MapSharedMemory.
#pragma once

#include <cstdint>
#include <string>

#include "raster/legend.h"
#include "runtime/non_copyable.h"
#include "runtime/shared_memory.h"

enum GlobalVarKind : int32_t {
  GLOBAL_VAR_GLOBAL = 0,
  GLOBAL_VAR_LOCAL = 1,  // implicit or local variable
  GLOBAL_VAR_CONSTANT = 2,
  GLOBAL_VAR_ACCUMULATOR = 3,
  GLOBAL_VAR_OUTPUT = 4,
};

class CGlobalVar : NonCopyable {
 public:
  CGlobalVar(int depth, GlobalVarKind kind, int16_t external, int rowLength, int constInitial);
  ~CGlobalVar();

  // Private arrays of depth values, all 0.0 (a depth of 0 becomes 1); 1, or 0 after reporting.
  int Allocate(int depth, int rowLength, int constInitial);

  // 0.0 (and no store) outside 0 .. depth - 1.
  double GetValue(int index) const;
  void SetValue(int index, double value);
  double GetInitialValue(int index) const;
  void SetInitialValue(int index, double value);

  int GetDepth() const { return m_depth; }
  int GetRowLength() const { return m_rowLength; }
  GlobalVarKind GetKind() const { return m_kind; }
  void SetKind(GlobalVarKind kind) { m_kind = kind; }
  int IsConstant() const { return m_kind == GLOBAL_VAR_CONSTANT ? 1 : 0; }
  int16_t IsExternal() const { return m_external; }
  void SetExternal(int16_t external) { m_external = external; }
  int IsConstInitial() const { return m_constInitial; }

  // The current values (depth of them) and the initial values.
  double* GetValueArray() const { return m_pValue; }
  double* GetInitialArray() const { return m_pInitialValue; }
  SharingState GetVarType() const { return static_cast<SharingState>(m_varType); }
  const std::string& GetSharingName() const { return m_sharingName; }
  CLegend* GetLegend() const { return m_pLegend; }

  // Labels element (or row) index; the legend, one entry per row, is made on first use.
  void SetLegendEntry(int index, const char* label);
  const char* GetLegendEntry(int index) const;

  int ShareMemory(int share, const std::string& name);
  int MapSharedMemory(int attach, const std::string& name);

  // Writes the storage members to the standard error stream.
  void Dump() const;

 private:
  void ReleaseArrays();

  double* m_pValue;
  double* m_pInitialValue;
  int16_t m_varType;
  int16_t m_external;
  int32_t m_depth;
  int32_t m_rowLength;
  int32_t m_constInitial;
  GlobalVarKind m_kind;
  CSharedGlobalVar* m_pSharableGlobalVar;
  std::string m_sharingName;
  CLegend* m_pLegend;
};
