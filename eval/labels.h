// Value labels of labelled fields (DISPLAY items, OUTPUT RECORD fields).
#pragma once

struct EvalContext;
struct Func;

// The label that the legend of the variable named by field gives value; "" for none. A field
// is labelled when it is a VARIABLE node of form 1 or more: form 1 names its own variable, a
// higher form the VARIABLE node kept in its named_var (plus that node's sub-expression, when
// it has one, as an entry offset). A bounded entry labels values within its bounds, counted
// from the lower bound, in legend steps over ranges wider than 2,000 values.
const char* fn_value_label(EvalContext& cx, Func* field, double value);
