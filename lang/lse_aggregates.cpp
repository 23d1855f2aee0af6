// Aggregates (SUM, OR, PRODUCT, AND, DIVIDE, the means, MIN, MAX) and comparison chains over
// a list of expression lines; a region as the first line makes a combination over its cells.
#include <cstdlib>

#include "lang/lse_parse_state.h"

int lse_aggregate(LseParser* lp, int code) {
  const int n = lp->level_counts[lp->level];
  if (n < 1) return lse_errorf(lp, "parse error");
  Func* lines = &lp->stack[lp->level_base];
  const bool comparison = code < 0;
  const int relation = comparison ? -code : 0;
  const bool region =
      lines[0].kind >= FUNC_REGION_WHOLE_MAP && lines[0].kind <= FUNC_REGION_LOCATION_LIST;
  Func out;
  func_init(&out);
  // COMBINE OVER REGION keeps no coefficients by its count rule: the chain's are made here.
  const int kind = region ? FUNC_COMBINE_OVER_REGION : comparison ? FUNC_RELATION : code % 1000;
  if (func_create(&out, kind, comparison ? n : 0, n) < 0 || out.sub_count != n)
    return lse_errorf(lp, "Out of memory");
  if (comparison && out.coef_count != n) {
    out.coefs = static_cast<double*>(std::calloc(static_cast<size_t>(n), sizeof(double)));
    if (!out.coefs) {
      func_free(&out);
      return lse_errorf(lp, "Out of memory");
    }
    out.coef_count = n;
  }
  for (int i = 0; i < n; ++i) out.subs[i] = lines[i];
  lse_clear_expressions(lines, n);
  lp->level_counts[lp->level] = 0;
  if (comparison) {
    out.form = static_cast<int16_t>(relation);
    for (int i = 0; i < n; ++i) out.coefs[i] = relation;
    if (region) {
      out.first_var = FUNC_RELATION;
      out.coefs[0] = 1.0;
    }
  } else {
    out.form = static_cast<int16_t>(code / 1000);
    if (region) out.first_var = code % 1000;
  }
  func_free(&lp->work);
  lp->work = out;
  lp->paren = 0;
  return 1;
}
