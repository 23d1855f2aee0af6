// The evaluation routine of every function kind, declared from the handler column of the kinds
// table: value routines FuncHandler, region routines (the region kinds) RegionHandler. Each
// family of kinds defines its routines in its own source file; the evaluator's handler table
// is initialised from the same column.
#pragma once

#include <cstdint>
#include <type_traits>

#include "eval/eval_context.h"
#include "expr/func.h"

// The function type of the routine of kind k.
template <int K>
using FnHandlerType = std::conditional_t<func_kind_is_region(K),
                                         double(EvalContext& cx, Func* node, int32_t* locations),
                                         double(EvalContext& cx, Func* node)>;

#define FUNC_KIND(num, id, name, crule, ck, srule, sn, family, handler) FnHandlerType<num> handler;
#include "expr/func_kinds.def"
#undef FUNC_KIND
