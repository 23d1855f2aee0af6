// Function kinds of expression nodes, generated from func_kinds.def.
#pragma once

#include <cstdint>

enum FuncKind : int16_t {
#define FUNC_KIND(num, id, name, crule, ck, srule, sn, family, handler) FUNC_##id = num,
#include "expr/func_kinds.def"
#undef FUNC_KIND
};

// One per row.
inline constexpr int FUNC_KIND_COUNT = 0
#define FUNC_KIND(num, id, name, crule, ck, srule, sn, family, handler) +1
#include "expr/func_kinds.def"
#undef FUNC_KIND
    ;

enum FuncCoefRule : uint8_t {
  FUNC_COEF_FIXED,
  FUNC_COEF_N_MINUS_S,
  FUNC_COEF_IF_S_ZERO,
  FUNC_COEF_IF_S_BELOW_2,
  FUNC_COEF_C,
  FUNC_COEF_TWICE_C,
  FUNC_COEF_S,
};

enum FuncSubRule : uint8_t {
  FUNC_SUB_FIXED,
  FUNC_SUB_UP_TO_N,
  FUNC_SUB_S,
  FUNC_SUB_C,
  FUNC_SUB_S_PLUS_1,
  FUNC_SUB_AT_LEAST,
};

// The group of evaluation handlers that a kind belongs to (one source file of eval/ per group;
// CORE are the evaluator's own kinds).
enum FuncFamily : uint8_t {
  FUNC_FAMILY_CORE,
  FUNC_FAMILY_DISTRIBUTION,
  FUNC_FAMILY_CONTROL,
  FUNC_FAMILY_ARITHMETIC,
  FUNC_FAMILY_TRIGONOMETRY,
  FUNC_FAMILY_BITS,
  FUNC_FAMILY_CLASSIFY,
  FUNC_FAMILY_DENSITY,
  FUNC_FAMILY_MATRIX,
  FUNC_FAMILY_STRUCTURED,
  FUNC_FAMILY_OUTPUT_RECORD,
  FUNC_FAMILY_DISTANCE,
  FUNC_FAMILY_BIVARIATE,
  FUNC_FAMILY_CONTAGION,
  FUNC_FAMILY_AGGREGATE,
  FUNC_FAMILY_COMBINE,
  FUNC_FAMILY_BLOCK,
  FUNC_FAMILY_REGION,
  FUNC_FAMILY_COST_SURFACE,
};

struct FuncKindInfo {
  int16_t kind;
  const char* name;  // printed name, e.g. "IF THEN ELSE"
  const char* id;    // identifier, e.g. "IF_THEN_ELSE"
  FuncCoefRule coef_rule;
  int16_t coef_k;
  FuncSubRule sub_rule;
  int16_t sub_n;
  FuncFamily family;
};

inline constexpr FuncKindInfo kFuncKindInfo[FUNC_KIND_COUNT] = {
#define FUNC_KIND(num, id, name, crule, ck, srule, sn, fam, handler) \
  {num, name, #id, FUNC_COEF_##crule, ck, FUNC_SUB_##srule, sn, FUNC_FAMILY_##fam},
#include "expr/func_kinds.def"
#undef FUNC_KIND
};

// Row k describes kind k: the tables indexed by kind rely on it.
inline constexpr bool func_kind_rows_in_order() {
  for (int k = 0; k < FUNC_KIND_COUNT; ++k)
    if (kFuncKindInfo[k].kind != k) return false;
  return true;
}
static_assert(func_kind_rows_in_order(), "expr/func_kinds.def: rows out of kind order");

inline constexpr bool func_kind_valid(int kind) {
  return static_cast<unsigned>(kind) < static_cast<unsigned>(FUNC_KIND_COUNT);
}

// The kind's row, or null for a number outside 0..163.
inline constexpr const FuncKindInfo* func_kind_info(int kind) {
  return func_kind_valid(kind) ? &kFuncKindInfo[kind] : nullptr;
}

// Printed name of a kind; "" for a number outside 0..163.
inline constexpr const char* func_kind_name(int kind) {
  return func_kind_valid(kind) ? kFuncKindInfo[kind].name : "";
}

// Region kinds (REGION WHOLE MAP .. REGION LOCATION LIST) yield a count of locations, take a
// location array and no multiplier.
inline constexpr bool func_kind_is_region(int kind) {
  return kind >= FUNC_REGION_WHOLE_MAP && kind <= FUNC_REGION_LOCATION_LIST;
}

// Structured-variable kinds (INITIALIZE .. LINKED).
inline constexpr bool func_kind_is_structured(int kind) {
  return kind >= FUNC_INITIALIZE && kind <= FUNC_LINKED;
}

// Block kinds that keep an assignment list as their body (OVER REGION .. WHILE), and the
// two branching blocks SWITCH and DECISION IF.
inline constexpr bool func_kind_is_block(int kind) {
  return kind >= FUNC_OVER_REGION && kind <= FUNC_DECISION_IF;
}

// Counts of coefficients and sub-expressions that the kind's rule gives for the counts asked.
// Returns false for a kind outside 0..163.
inline constexpr bool func_kind_counts(int kind, int32_t c, int32_t s, int32_t* coefs,
                                       int32_t* subs) {
  const FuncKindInfo* info = func_kind_info(kind);
  if (!info) return false;
  // Asked counts beyond this cannot be allocated anyway; the bound keeps the rules in range.
  constexpr int32_t kMaxAsked = 0x3fffffff;
  c = c < 0 ? 0 : (c > kMaxAsked ? kMaxAsked : c);
  s = s < 0 ? 0 : (s > kMaxAsked ? kMaxAsked : s);
  int32_t nc = 0;
  int32_t ns = 0;
  switch (info->sub_rule) {
    case FUNC_SUB_FIXED: ns = info->sub_n; break;
    case FUNC_SUB_UP_TO_N: ns = s < info->sub_n ? s : info->sub_n; break;
    case FUNC_SUB_S: ns = s; break;
    case FUNC_SUB_C: ns = c; break;
    case FUNC_SUB_S_PLUS_1: ns = s + 1; break;
    case FUNC_SUB_AT_LEAST: ns = s > info->sub_n ? s : info->sub_n; break;
  }
  switch (info->coef_rule) {
    case FUNC_COEF_FIXED: nc = info->coef_k; break;
    case FUNC_COEF_N_MINUS_S: nc = info->coef_k - (s < info->coef_k ? s : info->coef_k); break;
    case FUNC_COEF_IF_S_ZERO: nc = s == 0 ? info->coef_k : 0; break;
    case FUNC_COEF_IF_S_BELOW_2: nc = s < 2 ? info->coef_k : 0; break;
    case FUNC_COEF_C: nc = c; break;
    case FUNC_COEF_TWICE_C: nc = 2 * c; break;
    case FUNC_COEF_S: nc = s; break;
  }
  *coefs = nc;
  *subs = ns;
  return true;
}
