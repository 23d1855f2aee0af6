// Shared pieces of the expression printer's two halves (printer.cpp, printer_blocks.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

#include "expr/func.h"
#include "expr/printer.h"
#include "runtime/registry.h"

namespace printer_detail {

// Where and with what the printer writes: the stream, the registry that names variables and
// the local names of the cell expression.
struct Writer {
  const Registry* reg;
  FILE* out;
  FuncLocalNames locals;
  int32_t local_count;

  void text(const char* s) const { std::fputs(s, out); }
  void line_end() const { std::fputc('\n', out); }
  void blanks(int64_t n) const;
  void number(double v) const;    // the number form
  void fixed(double v) const;     // "%f" whatever the value
  void integer(double v) const;   // truncated to a 32-bit integer
  void decimal(int64_t v) const;  // "%d"
  // A variable reference; index_var 0 writes none.
  void var(int code, int element, int index_var = 0, int index_element = 0) const;
  // V' without the index part of a layer with several values per cell, for a reference whose
  // own index follows in brackets.
  void var_name(int code, int element) const;
  // V: the first variable with the second as its index variable; V': the first alone;
  // W: the second alone.
  void v(const Func* n) const { var(n->first_var, n->first_elem, n->second_var, n->second_elem); }
  void v1(const Func* n) const { var(n->first_var, n->first_elem); }
  void w(const Func* n) const { var(n->second_var, n->second_elem); }
  // Sub-expression i of n at the indentation; a missing one is written as a null node.
  void sub(const Func* n, int32_t i, int indent) const;
  void node(const Func* n, int indent) const;
};

// Coefficient i, or dflt when the node has no such coefficient.
inline double coef(const Func* n, int32_t i, double dflt = 0.0) {
  return (n->coefs && i >= 0 && i < n->coef_count) ? n->coefs[i] : dflt;
}

// Coefficient truncated toward zero to 32 bits (the low 32 bits of the 64-bit truncation).
int32_t coef_int(double v);

inline const Func* sub_at(const Func* n, int32_t i) {
  return (n->subs && i >= 0 && i < n->sub_count) ? &n->subs[i] : nullptr;
}

inline bool sub_is(const Func* n, int32_t i, int kind) {
  const Func* s = sub_at(n, i);
  return s && s->kind == kind;
}

// IND+3 "DECISION " s0 LE, the decision line of regions and of the reporting blocks.
void decision_line(const Writer& w, const Func* n, int indent, int sub_indent);

// The rules of the matrix, structured-variable, block and region kinds; false when the kind
// is none of them.
bool print_matrix_structured_block_region(const Writer& w, const Func* n, int kind, int indent);

}  // namespace printer_detail
