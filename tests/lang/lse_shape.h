// A compact text of an expression tree, for comparing parsed nodes with what a case expects:
// constants as numbers, a plain variable by its name, LINEAR as L(x;c0,c1), other kinds by
// their identifier with sub-expressions in parentheses, coefficients in brackets, then /form
// and *multiplier when they are not the defaults, then a block list in braces ({target=node;
// ...}). Variables read through an index show it in
// angle brackets (<*> for a computed index).
#pragma once

#include <cstdio>
#include <string>

#include "expr/assign_list.h"
#include "expr/func.h"
#include "expr/func_kinds.h"
#include "runtime/registry.h"

inline std::string shape_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

inline std::string shape_variable(const Registry* reg, int code, int element) {
  if (code < 0) return "SOURCE " + shape_variable(reg, -code, element);
  if (code == VAR_CODE_LOCALS) return "local" + std::to_string(element);
  if (code < VAR_CODE_LOCALS) return registry_system_name(code);
  const int i = registry_index_of_code(reg, code, element);
  std::string name = i >= 0 ? registry_name_of(reg, i) : "?" + std::to_string(code);
  if (code >= VAR_CODE_FIRST_GLOBAL && element != 0) name += "[" + std::to_string(element) + "]";
  return name;
}

inline std::string shape(const Registry* reg, const Func& f) {
  std::string s;
  const bool has_var = f.first_var != 0 || f.kind == FUNC_LINEAR || f.kind == FUNC_VARIABLE;
  std::string var = has_var ? shape_variable(reg, f.first_var, f.first_elem) : "";
  if (f.second_var == 1 && f.kind == FUNC_VARIABLE) var += "<*>";
  else if (f.second_var != 0) var += "<" + shape_variable(reg, f.second_var, f.second_elem) + ">";
  if (f.kind == FUNC_CONSTANT && f.coef_count == 1) {
    s = shape_number(f.coefs[0]);
  } else if (f.kind == FUNC_LINEAR && f.sub_count == 0 && f.coef_count == 2) {
    s = f.coefs[0] == 1.0 && f.coefs[1] == 0.0
            ? var
            : "L(" + var + ";" + shape_number(f.coefs[0]) + "," + shape_number(f.coefs[1]) + ")";
  } else {
    s = kFuncKindInfo[f.kind].id;
    std::string inner = has_var && f.kind != FUNC_RELATION ? var : "";
    for (int i = 0; i < f.sub_count; ++i) {
      if (!inner.empty()) inner += ",";
      inner += shape(reg, f.subs[i]);
    }
    s += "(" + inner + ")";
    if (f.coef_count > 0) {
      s += "[";
      for (int i = 0; i < f.coef_count; ++i) s += (i ? "," : "") + shape_number(f.coefs[i]);
      s += "]";
    }
  }
  if (f.form != 0) s += "/" + std::to_string(f.form);
  if (f.multiplier != 1.0) s += "*" + shape_number(f.multiplier);
  if (f.list) {
    s += "{";
    for (int i = 0; i < f.list->count; ++i)
      s += (i ? ";" : "") + shape_variable(reg, f.list->target_vars[i], f.list->target_elems[i]) +
           "=" + shape(reg, f.list->expressions[i]);
    s += "}";
  }
  return s;
}
