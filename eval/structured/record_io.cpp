/*
 * Turns a variable reference into a bounded range of doubles and copies records out of it or into
 * it. The source and the storage form of the sink resolve the reference through the same lookup,
 * so they share its range checks. The per-cell form bypasses that lookup and spreads the values
 * over consecutive layers at the current location.
 */
#include "eval/structured/record_io.h"

#include <cstring>
#include <vector>

#include "eval/operands.h"
#include "runtime/cell_types.h"

RecordStorage fn_record_storage(EvalContext& cx, const Func* ref) {
  const int32_t code = ref->first_var;
  if (code < VAR_CODE_LOCALS || code >= cx.registry->firstLayerCode) return {nullptr, 0};
  const int64_t limit = fn_element_limit(cx, code);
  if (limit <= 0) return {nullptr, 0};
  double* values = static_cast<double*>(cx.frame->slots[code]);
  if (code >= VAR_CODE_FIRST_GLOBAL) return {values, limit};
  const int64_t element = ref->first_elem;
  if (element < 0 || element >= limit) return {nullptr, 0};
  // With limit 5 and element 2, the record starts at the third double and has length 3.
  return {values + element, limit - element};
}

const double* fn_record_source(EvalContext& cx, const Func* ref, int32_t width) {
  const RecordStorage s = fn_record_storage(cx, ref);
  if (!s.data) return nullptr;
  if (s.length >= width) return s.data;
  thread_local std::vector<double> padded;
  padded.assign(static_cast<size_t>(width), 0.0);
  std::memcpy(padded.data(), s.data, static_cast<size_t>(s.length) * sizeof(double));
  return padded.data();
}

bool fn_record_sink(EvalContext& cx, const Func* ref, bool per_cell, const double* data,
                    int32_t width) {
  if (width < 0) width = 0;
  if (!per_cell) {
    const RecordStorage s = fn_record_storage(cx, ref);
    if (!s.data) return false;
    // A width of 0 copies nothing yet still gives true, whereas the per-cell path then gives
    // false.
    const int64_t n = width < s.length ? width : s.length;
    if (data) std::memmove(s.data, data, static_cast<size_t>(n) * sizeof(double));
    else std::memset(s.data, 0, static_cast<size_t>(n) * sizeof(double));
    return true;
  }
  const Registry* reg = cx.registry;
  const int32_t first = ref->first_var;
  const int32_t* here = static_cast<const int32_t*>(cx.frame->slots[VAR_CODE_LOCATION]);
  if (first < reg->firstLayerCode || !here || *here < 0 || *here >= reg->rows * reg->cols)
    return false;
  const int64_t end = int64_t{reg->firstLayerCode} + reg->numLayers;
  bool wrote = false;
  for (int32_t k = 0; k < width && first + int64_t{k} < end; ++k) {
    const int32_t code = first + k;
    void* cells = cx.frame->slots[code];
    const RegistryEntry& e = reg->entries[reg->layerStart + (code - reg->firstLayerCode)];
    // A skipped layer still uses up its k, so the layers after it keep their own data[k].
    if (!cells || !cell_type_valid(e.cellType)) continue;
    // Location 10 in a layer of 3 channels gives index 30, the cell's first channel.
    const int64_t per = e.numChannels > 0 ? e.numChannels : 1;
    cell_store(cells, e.cellType, static_cast<size_t>(int64_t{*here} * per), data ? data[k] : 0.0);
    wrote = true;
  }
  return wrote;
}
