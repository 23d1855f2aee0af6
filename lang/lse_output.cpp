// Output statements: DISPLAY and OUTPUT RECORD with their labelled items. Record labels
// become the field names of the output variable's registry entry (name 0 stays its file).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lang/lse_parse_state.h"

namespace {

constexpr int kMaxRecordNames = 255;  // the name count is kept in one byte

int level_count(const LseParser* lp) { return lp->level_counts[lp->level]; }

// The label of the item just pushed (its place on the level); the element index follows.
int add_label(LseParser* lp, const char* label, int element, const char* memory_message) {
  if (std::strlen(label) > FUNC_NAME_SIZE - 1)
    return lse_errorf(lp, "Output label too long (at most %d characters): %.80s",
                      FUNC_NAME_SIZE - 1, label);
  if (lp->item_count >= LSE_MAX_ITEMS)
    return lse_errorf(lp, "Too Many Variables!! - increase MAX_SUBSPECS");
  const int n = level_count(lp);
  if (lp->output_mode == 1) {
    if (n > kMaxRecordNames)
      return lse_errorf(lp, "Too many fields in output record (at most %d)", kMaxRecordNames - 1);
    // The entry index relies on the range check of first_elem made by lse_output_record_begin.
    RegistryEntry& e = lp->registry->entries[lp->registry->outputStart + lp->output_ref.first_elem];
    auto* names =
        static_cast<char(*)[FUNC_NAME_SIZE]>(std::calloc(static_cast<size_t>(n), FUNC_NAME_SIZE));
    if (!names) return lse_errorf(lp, "%s", memory_message);
    auto* old = static_cast<char(*)[FUNC_NAME_SIZE]>(e.data);
    // Here ownsData holds the number of stored names. At most n - 1 are kept, so a new record
    // drops the old fields: with 5 names stored and n == 2, just name 0 survives and the new label
    // follows it. Growing a record copies all earlier names.
    const int keep = old ? (e.ownsData < n - 1 ? e.ownsData : n - 1) : 0;
    if (keep > 0) std::memcpy(names, old, static_cast<size_t>(keep) * FUNC_NAME_SIZE);
    std::snprintf(names[n - 1], FUNC_NAME_SIZE, "%s", label);
    std::free(old);
    e.data = names;
    e.ownsData = static_cast<uint8_t>(n);
  } else {
    // Allocated on the first display label and reused afterwards; lse_output_end copies the names
    // out of it.
    if (!lp->display_names) {
      lp->display_names =
          static_cast<char(*)[FUNC_NAME_SIZE]>(std::calloc(MAX_SUBSPECS + 1, FUNC_NAME_SIZE));
      if (!lp->display_names) return lse_errorf(lp, "%s", memory_message);
    }
    if (n > MAX_SUBSPECS) return lse_errorf(lp, "Too Many Variables!! - increase MAX_SUBSPECS");
    std::snprintf(lp->display_names[n - 1], FUNC_NAME_SIZE, "%s", label);
  }
  lp->items[lp->item_count++] = element;
  return 1;
}

// Makes the same test as lse_push, but first, so that a full stack is reported in terms of output
// variables.
int push_item(LseParser* lp) {
  if (lp->level_base + level_count(lp) >= MAX_SUBSPECS)
    return lse_errorf(lp, "Too Many Variables!! - increase MAX_SUBSPECS");
  return lse_push(lp);
}

constexpr const char* kMemory = "Memory allocation failed.You need more memory!";

}  // namespace

// Any mode other than 1 sends labels to display_names; mode 1 would write them into a registry
// entry.
int lse_display_begin(LseParser* lp) {
  lp->output_mode = 2;
  return 1;
}

// The target must be a plain output variable with an element inside the registry's range, since
// add_label later uses that element to index the entries. A rejected reference is freed here; an
// accepted one moves into lp->output_ref until lse_output_end.
int lse_output_record_begin(LseParser* lp) {
  Func ref;
  int indexed = 0;
  lse_ref_pop(lp, &ref, &indexed, nullptr);
  const Registry* reg = lp->registry;
  if (!reg || ref.first_var != VAR_CODE_OUTPUTS || ref.first_elem < 0 ||
      ref.first_elem >= reg->numOutputs) {
    func_free(&ref);
    return lse_errorf(lp, "Only Output variables can be used in output record functions");
  }
  if (indexed || ref.sub_count > 0 || ref.second_var != 0) {
    func_free(&ref);
    return lse_errorf(lp, "Cannot use complex variable specification in output record expressions");
  }
  func_free(&lp->output_ref);
  lp->output_ref = ref;
  lp->output_mode = 1;
  return 1;
}

// Element -1 marks an item that is not part of a multi-value series.
int lse_output_item(LseParser* lp, const char* label) {
  if (push_item(lp) < 0) return -1;
  return add_label(lp, label, -1, "Memory allocation failed. You need more memory!");
}

// Pushes the working expression once per whole number in the range. Bounds are cut toward zero, so
// 1.9 to 3.2 with label q gives q_1, q_2 and q_3, and a lower bound of -0.5 counts as 0. An empty
// range succeeds without adding an item.
int lse_output_multi(LseParser* lp, const char* label, double lo, double hi) {
  const double first = std::trunc(lo), last = std::trunc(hi);
  if (first < 0) {
    func_free(&lp->work);
    return lse_errorf(lp, "Invalid lower bound for multi-value output specification: %d",
                      static_cast<int>(first));
  }
  if (last < first) {
    func_free(&lp->work);
    return 1;
  }
  // The copies share the line's sub-expressions and coefficients; other side records cannot
  // be shared.
  Func line = lp->work;
  if (last > first && (line.list || line.named_var || line.names)) {
    func_free(&lp->work);
    return lse_errorf(lp, "Cannot repeat this expression in a multi-value output item: %s", label);
  }
  // The spare room lets an overlong name reach add_label's length check instead of being cut to a
  // length that would pass.
  char name[FUNC_NAME_SIZE + 16];
  for (double k = first; k <= last; ++k) {
    if (k > first) {
      // The push emptied the working node, so each further item starts from the saved shallow
      // copy. It points at the first item's arrays, which the flag records, and it gives up the
      // cache pointer.
      lp->work = line;
      lp->work.cache = nullptr;
      lp->work.flags |= FUNC_FLAG_SHARES_PREVIOUS;
    }
    std::snprintf(name, sizeof name, "%s_%d", label, static_cast<int>(k));
    if (push_item(lp) < 0) {
      if (k > first) func_init(&lp->work);  // a copy: its arrays stay with the stacked item
      return -1;
    }
    if (add_label(lp, name, static_cast<int>(k), kMemory) < 0) return -1;
  }
  return 1;
}

namespace {

// The variable on the reference stack as an item: form 0 keeps its reference's form, 1 is
// "$ v", 2 "$ v { w }" with w above v on the reference stack.
int reference_item(LseParser* lp, const char* label, int form) {
  const bool legend_variable = form == 2;
  Func legend;
  func_init(&legend);
  int legend_indexed = 0;
  if (legend_variable) lse_ref_pop(lp, &legend, &legend_indexed, nullptr);
  Func v;
  lse_ref_pop(lp, &v, nullptr, nullptr);
  v.kind = FUNC_VARIABLE;
  if (form != 0) v.form = static_cast<int16_t>(form);
  if (legend_variable) {
    const Registry* reg = lp->registry;
    // An indexed legend is refused when it names a fixed element, or when its variable code lies
    // from 0 up to but not including firstLayerCode.
    if (legend_indexed && (legend.first_elem >= 0 || (legend.first_var >= 0 && reg &&
                                                      legend.first_var < reg->firstLayerCode))) {
      func_free(&legend);
      func_free(&v);
      return lse_errorf(lp, "Indexes for legend only permitted for raster vectors");
    }
    // The legend moves into a heap node that v then owns, so it travels with the item.
    v.named_var = func_new();
    if (!v.named_var) {
      func_free(&legend);
      func_free(&v);
      return lse_errorf(lp, "%s", kMemory);
    }
    legend.kind = FUNC_VARIABLE;
    *v.named_var = legend;
  }
  func_free(&lp->work);
  lp->work = v;
  if (push_item(lp) < 0) return -1;
  return add_label(lp, label, -1, kMemory);
}

}  // namespace

int lse_output_legend(LseParser* lp, const char* label, bool legend_variable) {
  return reference_item(lp, label, legend_variable ? 2 : 1);
}

// The name serves as both label and variable. It is looked up before anything is pushed; on
// failure a waiting legend reference is popped and freed, so it does not stay on the reference
// stack.
int lse_output_implicit(LseParser* lp, const char* name, int form) {
  if (lse_lookup_variable(lp, name) < 0) {
    if (form == 2) {
      Func legend;
      lse_ref_pop(lp, &legend, nullptr, nullptr);
      func_free(&legend);
    }
    return lse_errorf(lp, "Implicit label of record function must be a variable: %s", name);
  }
  // The named variable goes below the legend variable on the reference stack.
  Func legend;
  int indexed = 0;
  // Since reference_item pops the legend first, the legend is lifted off, the named variable
  // pushed, and the legend put back on top with its indexed state.
  if (form == 2) lse_ref_pop(lp, &legend, &indexed, nullptr);
  if (lse_ref_name(lp, name) < 0) {
    if (form == 2) func_free(&legend);
    return -1;
  }
  if (form == 2) {
    LseRef& top = lp->refs[lp->ref_count++];
    top.node = legend;
    top.indexed = indexed;
    top.constant = nullptr;
  }
  return reference_item(lp, name, form);
}

// Gathers the level into one node: sub-expression 0 is the level's first entry, and each later one
// pairs with the coefficient of the same index.
int lse_output_end(LseParser* lp) {
  const int n = level_count(lp);
  const bool record = lp->output_mode == 1;
  // The first entry has no label, so n entries must come with n - 1 items. A mismatch would pair
  // expressions with the wrong element indexes.
  if (lp->item_count != n - 1) {
    lp->item_count = 0;
    return lse_errorf(lp, "Error setting up record function: id mismatch!");
  }
  Func out;
  func_init(&out);
  if (func_create(&out, record ? FUNC_OUTPUT_RECORD : FUNC_DISPLAY, n, n) < 0 ||
      out.sub_count != n || out.coef_count != n)
    return lse_errorf(lp, "%s", kMemory);
  // Only a display carries its names in the node; those of a record are already in the registry
  // entry.
  if (!record) {
    if (func_set_names(&out, n) < 0) {
      func_free(&out);
      return lse_errorf(lp, "%s", kMemory);
    }
    for (int i = 1; i < n; ++i) std::memcpy(out.names[i], lp->display_names[i], FUNC_NAME_SIZE);
    out.second_elem = 0;  // the display is enabled
  }
  out.coefs[0] = 0.0;
  // One plain item followed by a series from 2 to 3 gives items -1, 2, 3 and coefficients 0, -1,
  // 2, 3.
  for (int i = 0; i < n - 1; ++i) out.coefs[i + 1] = lp->items[i];
  lp->item_count = 0;
  Func* level = &lp->stack[lp->level_base];
  for (int i = 0; i < n; ++i) out.subs[i] = level[i];
  // The expressions now belong to out, so their slots are reset before the level is emptied.
  lse_clear_expressions(level, n);
  lp->level_counts[lp->level] = 0;
  if (record) {
    lse_take_variable_fields(&out, lp->output_ref);
    // Set after the reference's fields are taken, so the record's multiplier is 1 whatever the
    // reference held.
    out.multiplier = 1.0;
    func_free(&lp->output_ref);
  }
  lp->output_mode = 0;
  func_free(&lp->work);
  lp->work = out;
  lp->paren = 0;
  return 1;
}
