/*
 * Finds the registry entry whose legend describes a field, then turns the field's value into a
 * zero-based index among that legend's labels. A step that cannot be completed ends the lookup
 * with an empty string.
 */
#include "eval/labels.h"

#include <cstdint>

#include "eval/evaluator.h"
#include "eval/operands.h"
#include "raster/legend.h"

const char* fn_value_label(EvalContext& cx, Func* item, double value) {
  if (item->kind != FUNC_VARIABLE || item->form < 1) return "";
  Func* naming = item->form == 1 ? item : item->named_var;
  if (!naming) return "";
  const Registry* reg = cx.registry;
  int64_t index = registry_index_of_code(reg, naming->first_var, naming->first_elem);
  if (index < 0) return "";
  if (item->form >= 2 && naming->sub_count > 0) index += truncate_to_int64(fn_sub(cx, naming, 0));
  if (index < 0 || index >= reg->numDefinedVars) return "";
  const RegistryEntry& entry = reg->entries[index];
  if (!entry.labels) return "";
  int64_t s = truncate_to_int64(value);
  if (entry.lowerBound <= entry.upperBound) {
    const int64_t lower = truncate_to_int64(entry.lowerBound);
    const int64_t upper = truncate_to_int64(entry.upperBound);
    if (!(static_cast<double>(s) >= entry.lowerBound && s <= upper)) return "";
    s -= lower;
    const int64_t n = upper - lower + 1;
    // The step is a whole-number division: bounds 1 to 5000 give step 2, so value 5 (offset 4)
    // takes label 2 and value 4 (offset 3) has none.
    if (n > 2000) {
      const int64_t step = n / 2000;
      if (s % step != 0) return "";
      s /= step;
    }
  }
  if (s < 0 || s > INT32_MAX) return "";
  return entry.labels->GetLabel(static_cast<int>(s));
}
