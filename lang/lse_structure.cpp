// File structure of landscape event files: property openers and closers, their option words,
// bodies and included files, statement lists, the definitions section and literal values.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "lang/lse_parse_state.h"
#include "raster/global_var.h"
#include "runtime/cell_types.h"
#include "runtime/input_limits.h"
#include "runtime/registry.h"
#include "runtime/safe_file.h"

namespace {

// Property-name tables, indexed by the property identifier (messages only).
const char* const kEventProperties[17] = {"NO PROPERTY",   "INITIALSTATE",   "RETURNTIME",
                                          "EVENTLOCATION", "NUMEVENTS",      "NUMCLUSTERS",
                                          "not used",      "PROBINIT",       "TRANSITIONS",
                                          "SPREADTIME",    "SPREADLOCATION", "NUMSPREADRECIPIENTS",
                                          "SPREADPROB",    "ENDEVENT",       "ENDCLUSTER",
                                          "not used",      "PATCHDEFINITION"};
// Read instead of the table above when property_table is 1. Both tables share one numbering, so
// identifier 9 reads SPREADTIME in one and MOVETIME in the other; a name must stay at its index.
const char* const kAgentProperties[17] = {
    "NO PROPERTY", "INITIALSTATE",  "POPULATONTIME", "AGENTLOCATION", "NUMPOPULATIONS", "NUMGROUPS",
    "NUMAGENTS",   "PROBINIT",      "TRANSITIONS",   "MOVETIME",      "MOVELOCATION",   "not used",
    "MOVEPROB",    "ENDPOPULATION", "ENDGROUP",      "ENDAGENT",      "not used"};

// The event slot of each property identifier.
constexpr int kSlotOf[17] = {-1,
                             LSE_INITIAL_STATE,
                             LSE_RETURN_TIME,
                             LSE_EVENT_LOCATION,
                             LSE_NUMBER_OF_EVENTS,
                             LSE_NUMBER_OF_CLUSTERS,
                             LSE_NUMBER_OF_ACTIVE_CELLS,
                             LSE_PROB_INIT,
                             LSE_TRANSITIONS,
                             LSE_SPREAD_TIMESTEP,
                             LSE_SPREAD_LOCATION,
                             LSE_SPREAD_OPENINGS,
                             LSE_SPREAD_PROB_INIT,
                             LSE_END_EVENT,
                             LSE_END_CLUSTER,
                             LSE_END_AGENT,
                             LSE_PATCH_IDENTITY};

// The index of NUMCLUSTERS in the event table, the one property whose option word is summed in
// ce_options instead of being replaced when its block closes.
constexpr int kNumberOfClusters = 5;
// The value look_up starts from before it asks for the global's own value.
constexpr double kDefaultGlobalValue = 2.0;

// Identifiers 9 to 12 are the four spread (or, for agents, move) properties; closing an entry of
// one of them raises the event's spread_flag.
bool is_spread_property(int property) { return property >= 9 && property <= 12; }

// Gives null on success and the message to report otherwise. The range test comes before the table
// read, so property 0, meaning that no entry is open, yields slot -1 and an error.
const char* slot_error(LseParser* lp, int* slot) {
  *slot = lp->property >= 1 && lp->property <= 16 ? kSlotOf[lp->property] : -1;
  return *slot < 0 ? "parse error" : nullptr;
}

}  // namespace

// An identifier outside 0 to 16 gives an empty string, so messages can be built from whatever
// lp->property holds.
const char* lse_property_name(const LseParser* lp, int property) {
  if (property < 0 || property > 16) return "";
  return lp->property_table == 1 ? kAgentProperties[property] : kEventProperties[property];
}

// ---------------------------------------------------------------------------------------------
// Property entries.

int lse_open_property(LseParser* lp, int property, int kind, const char* what) {
  // A negative kind marks a property that is refused for both types; the two checks after it
  // refuse a property of the other type.
  if (kind < 0) return lse_errorf(lp, "Cannot currently specify %s for landscape events", what);
  if (kind == LSE_TYPE_EVENT && lp->event.type != LSE_TYPE_EVENT)
    return lse_errorf(lp, "Can only specify %s for landscape events", what);
  if (kind == LSE_TYPE_AGENT && lp->event.type != LSE_TYPE_AGENT)
    return lse_errorf(lp, "Can only specify %s for landscape agents", what);
  // While a property is open, only that same property may be named again.
  if (lp->property >= 1 && lp->property != property) {
    return lse_errorf(lp, "Invalid reference to property %s within property %s",
                      lse_property_name(lp, property), lse_property_name(lp, lp->property));
  }
  if (lp->property == 0) lp->entry_options = 0;  // an entry starts; a statement keeps them
  lp->property = property;
  // lse_clusters_while and lse_close_block add to ce_options for this property, so the sum has to
  // start from 0.
  if (property == kNumberOfClusters) lp->ce_options = 0;
  return 1;
}

// A negative value selects the default for the entry: 1 for an agent, 0 for an event.
void lse_entry_options(LseParser* lp, int value) {
  if (value < 0) value = lp->event.type == LSE_TYPE_AGENT ? 1 : 0;
  lp->entry_options = value;
}

// Ends an entry written as a statement list: the finished cell expression moves from lp->ce into
// the event slot of the open property, together with its option word.
int lse_close_block(LseParser* lp) {
  int slot;
  if (const char* e = slot_error(lp, &slot)) return lse_errorf(lp, "%s", e);
  if (lp->property == kNumberOfClusters) {
    // Adding keeps the LSE_OPTION_WHILE that lse_clusters_while may have put there; an assignment
    // would lose it.
    lp->ce_options += lp->entry_options;
  } else {
    lp->ce_options = lp->entry_options;
  }
  CellExpression& target = lp->event.slots[slot];
  // The order matters: the slot's earlier contents are freed, the struct is copied with its
  // pointers, and ce_init then clears lp->ce so that the slot is the sole owner.
  ce_free(&target);
  target = lp->ce;
  lp->event.options[slot] = lp->ce_options;
  ce_init(&lp->ce, nullptr);
  lp->ce_options = 0;
  if (is_spread_property(lp->property)) lp->event.spread_flag = 1;
  return 1;
}

// Ends an entry given as a single expression: the working node becomes the slot's main expression
// and no statement list is involved. The options come straight from entry_options, without passing
// through ce_options.
int lse_close_line(LseParser* lp) {
  int slot;
  if (const char* e = slot_error(lp, &slot)) return lse_errorf(lp, "%s", e);
  CellExpression& target = lp->event.slots[slot];
  ce_free(&target);
  target.main = lp->work;
  // The slot now owns what the working node pointed to; without this reset the next func_free of
  // the working node would free it a second time.
  func_init(&lp->work);
  lp->event.options[slot] = lp->entry_options;
  if (is_spread_property(lp->property)) lp->event.spread_flag = 1;
  return 1;
}

// FUNC_UNDEFINED is the mark lse_statement_list_end leaves when a list closed without a main
// expression, so this check belongs after that call.
int lse_check_body(LseParser* lp) {
  if (lp->ce.main.kind == FUNC_UNDEFINED) return lse_errorf(lp, "Property has no main expression");
  return 1;
}

int lse_include_file(LseParser* lp, const char* path) {
  // A file of another kind is refused before it is read: its text is never quoted.
  if (!lse_file_of_kind(path, {"CELLEXPR", "CELL", "MACRO"}))
    return lse_errorf(lp, "Not a cell-expression file (no CELLEXPR header): %.200s", path);
  if (lse_open_file(lp, path) < 0) return lse_errorf(lp, "Could not open file");
  return 1;
}

// Opens the NUMCLUSTERS property by itself, with the same type and nesting checks as
// lse_open_property, and records the WHILE form in ce_options for lse_close_block to pick up.
int lse_clusters_while(LseParser* lp) {
  if (lp->event.type != LSE_TYPE_EVENT)
    return lse_errorf(lp, "Can only specify NUM CLUSTERS for landscape events");
  if (lp->property >= 1 && lp->property != kNumberOfClusters) {
    return lse_errorf(lp, "Invalid reference to property %s within property %s",
                      lse_property_name(lp, kNumberOfClusters),
                      lse_property_name(lp, lp->property));
  }
  lp->property = kNumberOfClusters;
  lp->ce_options += LSE_OPTION_WHILE;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Statement lists and the expression stack.

namespace {

// Copies the pending assignments into a list of the cell expression, with the local names.
void take_pending(LseParser* lp, AssignmentList* list, const char* failure) {
  // On either way out the pending expressions have left the parser's hands: they are moved into
  // the list or, if it can't be allocated, freed. pending_count itself is not changed here.
  CellExpression& ce = lp->ce;
  // The names are copied only when the cell expression reports a positive local count.
  if (ce_set_local_count(&ce, lp->local_count) > 0) {
    for (int i = 0; i < lp->local_count; ++i)
      std::memcpy(ce.local_names[i], lp->locals[i], FUNC_NAME_SIZE);
  }
  assign_list_free(list);
  // A failure is reported but not returned, so the callers carry on with their own clean-up.
  if (lp->pending_count > 0 && assign_list_alloc(list, lp->pending_count) < 0) {
    lse_yyerror(lp, &lp->scan, failure);
    for (int i = 0; i < lp->pending_count; ++i) func_free(&lp->pending[i]);
    return;
  }
  // Each struct is copied with its pointers, so the list owns the expressions from here on and the
  // pending entries must not be freed again.
  for (int i = 0; i < lp->pending_count; ++i) {
    list->expressions[i] = lp->pending[i];
    list->target_vars[i] = lp->pending_target_vars[i];
    list->target_elems[i] = lp->pending_target_elems[i];
    list->index_vars[i] = lp->pending_index_vars[i];
    list->target_strides[i] = lp->pending_target_strides[i];
    list->index_strides[i] = lp->pending_index_strides[i];
  }
}

}  // namespace

// main_awaited splits a list in two: assignments pending when the main expression arrives become
// the preliminary list, those after it the consequent list. lse_take_main_expression clears the
// flag.
void lse_statement_list_begin(LseParser* lp) { lp->main_awaited = 1; }

int lse_take_main_expression(LseParser* lp) {
  // The flag was cleared by an earlier main expression, so a second one in the same list stops
  // here, before anything is changed.
  if (!lp->main_awaited) return lse_errorf(lp, "A property can only have one main expression");
  CellExpression& ce = lp->ce;
  ce_set_function(&ce, FUNC_ZERO, 0);
  if (lp->pending_count > 0)
    take_pending(lp, &ce.preliminary, "Error adding a new pre-assignment variable");
  func_free(&ce.main);
  // The working node is moved, not duplicated, hence the func_init that follows.
  ce.main = lp->work;
  func_init(&lp->work);
  lse_reset_locals(lp, false);
  // Read after lse_reset_locals, so it records the count which that call leaves.
  lp->first_local = lp->local_count;
  lp->main_awaited = 0;
  return 1;
}

// Whatever is still pending follows the main expression and becomes the consequent list. This runs
// with nothing pending too, so that an older list is freed and the local names are brought up to
// date.
int lse_statement_list_end(LseParser* lp) {
  take_pending(lp, &lp->ce.consequent, "Error adding a new post-assignment variable");
  lse_reset_locals(lp, true);
  // No main expression came. The function still returns 1 and only marks the gap; refusing the
  // property is left to lse_check_body.
  if (lp->main_awaited) {
    func_free(&lp->ce.main);
    lp->ce.main.kind = FUNC_UNDEFINED;
  }
  return 1;
}

// Levels lie end to end in one stack: level_base is the index of the current level's first entry.
// With base 0 and 3 entries, the new level gets base 3 and count 0, and store() writes its first
// entry at index 3.
int lse_level_open(LseParser* lp) {
  const int base = lp->level_base + lp->level_counts[lp->level];
  // A base equal to MAX_SUBSPECS is accepted, because an empty level needs no slot and store()
  // refuses the first entry that would not fit.
  if (lp->level + 1 >= MAX_SUBSPECS || base > MAX_SUBSPECS)
    return lse_errorf(lp, "Too Many subfunctions!! - increase MAX_SUBSPECS");
  lp->level_base = base;
  ++lp->level;
  lp->level_counts[lp->level] = 0;
  return 1;
}

// Undoes lse_level_open by index arithmetic alone: the level drops first, so the count subtracted
// is that of the outer level, 3 - 3 = 0 in the example above. Functions on the closed level are
// neither freed nor moved, so they must have been taken before this call.
void lse_level_close(LseParser* lp) {
  if (lp->level <= 0) return;
  --lp->level;
  lp->level_base -= lp->level_counts[lp->level];
}

// Whatever the working node held is freed first, so a value still needed must be stored before the
// call. lse_step_statement uses the result as the amount to add.
int lse_constant_node(LseParser* lp, double value) {
  func_free(&lp->work);
  if (func_create(&lp->work, FUNC_CONSTANT, 1, 0) < 0) return lse_errorf(lp, "Out of memory");
  lp->work.coefs[0] = value;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Literal values.

int lse_alias_number(LseParser* lp, const char* name, double* value) {
  *value = 0.0;
  if (!lse_lookup_alias(lp, name, value)) {
    lse_yyerror(lp, &lp->scan, "Invalid identifier used in place of number");
    return 0;
  }
  Registry* reg = lp->registry;
  const int index = registry_find(reg, name);
  if (reg && index >= 0 && index < reg->numDefinedVars) {
    // The name may also have a registry entry; it is marked as read or as assigned according to
    // the context in which the number stands.
    reg->entries[index].usageFlags |= lp->read_context ? REG_USAGE_READ : REG_USAGE_ASSIGNED;
  }
  return 1;
}

int lse_fold_remainder(LseParser* lp, double a, double b, double* value) {
  *value = 0.0;
  // Both operands lose their fraction toward zero before the division: 7.9 and -2.5 become 7 and
  // -2, and the result is 1.
  const double ta = std::trunc(a);
  const double tb = std::trunc(b);
  // Written as a negated range test so that a NaN fails it as well. It has to precede the casts,
  // since converting a double outside the int range is undefined.
  if (!(ta >= INT_MIN && ta <= INT_MAX && tb >= INT_MIN && tb <= INT_MAX))
    return lse_errorf(lp, "Operand of the remainder operator outside the integer range");
  const int ia = static_cast<int>(ta);
  const int ib = static_cast<int>(tb);
  // Tested after truncation, so a divisor such as 0.5 is refused too. A divisor of -1 is then
  // answered directly, because INT_MIN % -1 overflows.
  if (ib == 0) return lse_errorf(lp, "Cannot divide by 0!");
  *value = ib == -1 ? 0.0 : static_cast<double>(ia % ib);
  return 1;
}

// The path buffer must have room for LSE_TOKEN_TEXT_MAX characters and the terminator. A combined
// length equal to the limit is accepted; past it the path stays as it was.
int lse_path_append(LseParser* lp, char* path, const char* piece) {
  const size_t have = std::strlen(path);
  const size_t add = std::strlen(piece);
  if (have + add > static_cast<size_t>(LSE_TOKEN_TEXT_MAX))
    return lse_errorf(lp, "Path too long (at most %d characters)", LSE_TOKEN_TEXT_MAX);
  // The extra byte is the terminator of the piece, which ends the joined path.
  std::memcpy(path + have, piece, add + 1);
  return 1;
}

// Sets the bits from a to b, both included: 2 and 4 give 4 + 8 + 16 = 28. Fractions are dropped,
// so 2.9 counts as 2.
uint32_t lse_mask_range(double a, double b) {
  // Negative, reversed, NaN and too large bounds all yield an empty mask; the limit of 32 also
  // keeps the shift below the width of the word.
  if (!(a >= 0.0 && a <= b && b < 32.0)) return 0;
  uint32_t mask = 0;
  for (int k = static_cast<int>(a); k <= static_cast<int>(b); ++k) mask |= 1u << k;
  return mask;
}

// The single-bit form: 5 gives 32, and a value outside 0 to below 32 gives 0.
uint32_t lse_mask_bit(double v) {
  if (!(v >= 0.0 && v < 32.0)) return 0;
  return 1u << static_cast<int>(v);
}

// ---------------------------------------------------------------------------------------------
// The definitions section.

namespace {

// Registers a variable of the line; 0 when registration is off, 1, or -1 after the registry
// reported why (the parse then fails but goes on).
int register_name(LseParser* lp, const char* name, int type, int container, int channels,
                  int row_length) {
  // Callers must tell this 0 from a failure: the line is still checked and aliases are still made,
  // only the registry stays untouched.
  if (!lp->registering) return 0;
  // Layer codes follow the globals: a global registered now would move every layer that
  // expressions already refer to.
  if (type == REG_VAR_ASPATIAL && lp->layer_codes_used && lp->registry->numLayers > 0) {
    lse_errorf(lp,
               "Global variable %s defined after layers were used: define it in the first "
               "definitions section",
               name);
    return -1;
  }
  // The registry pointer is passed by address, so the call may replace it; read lp->registry
  // afresh afterwards, as lse_def_output does.
  if (registry_register_variable(&lp->registry, name, type, container, channels, row_length,
                                 lp->def_width, lp->def_edge_width) < 0) {
    lp->error = true;
    return -1;
  }
  return 1;
}

// Names not registered, whether because registration is off or because it failed, are skipped.
void set_mode(LseParser* lp, const char* name, int registered, int mode) {
  if (registered > 0) registry_set_global_mode(lp->registry, name, mode);
}

// depth is the total number of elements and row_length the number of columns, so a global of 3
// rows by 4 columns has depth 12 and row_length 4, and depth / row_length gives the rows.
struct GlobalFacts {
  bool found;
  double value;
  int depth;
  int row_length;
};

// The starting shape is a single value, or 2 by 2 (4 elements in rows of 2) for a name with empty
// brackets. Callers reject a name that isn't found only when lp->globals is set.
GlobalFacts look_up(const LseParser* lp, const char* name, bool bracketed) {
  GlobalFacts g{false, kDefaultGlobalValue, bracketed ? 4 : 1, bracketed ? 2 : 1};
  g.found = lse_lookup_global_value(lp, name, &g.value, &g.depth, &g.row_length) == 1;
  return g;
}

// Refuses a size given for a variable past its limit (what names the variable's kind, unit
// what is counted); 1 when it is within.
int size_within(LseParser* lp, const char* what, const char* name, double size, int64_t limit,
                const char* unit) {
  // The absolute value bounds negative sizes as well, and a NaN fails the comparison and is
  // refused.
  if (std::fabs(size) <= static_cast<double>(limit)) return 1;
  return lse_errorf(lp, "%s %s too large: %.0f %s (at most %lld)", what, name, size, unit,
                    static_cast<long long>(limit));
}

int layer_item(LseParser* lp, const LseDefItem& item, bool vector) {
  const int n = saturate_to_int32(item.a);
  switch (item.form) {
    case LSE_ITEM_PLAIN:
      // The result is ignored on purpose of flow: a failed registration has already marked the
      // parse as failed, and the rest of the line is still handled.
      register_name(lp, item.name, REG_VAR_LAYER, lp->def_container, 1, 1);
      return 1;
    case LSE_ITEM_INDEX:
      if ((vector
               ? size_within(lp, "Vector layer", item.name, item.a, kMaxLayerChannels, "channels")
               : size_within(lp, "Layer", item.name, item.a, kMaxLayerGroup, "layers")) < 0)
        return -1;
      // The sign tells the registry the two kinds apart: an index of 3 is passed as 3 for a vector
      // layer and as -3 for a group of layers.
      register_name(lp, item.name, REG_VAR_LAYER, lp->def_container, vector ? n : -n, 1);
      return 1;
    case LSE_ITEM_OPEN:
      return lse_errorf(lp, "Error: layer constant (%s) cannot have an unspecified index.",
                        item.name);
    default:
      return lse_errorf(lp, "Error: layer constant (%s) cannot have two dimensions.", item.name);
  }
}

int global_item(LseParser* lp, const LseDefItem& item, bool local) {
  const char* name = item.name;
  // Only the form with empty brackets takes its shape from the global's facts; the other forms
  // state a shape, which must agree with a global that was found.
  const GlobalFacts g = look_up(lp, name, item.form == LSE_ITEM_OPEN);
  int registered = 0;
  switch (item.form) {
    case LSE_ITEM_PLAIN:
      if (g.found && g.row_length != 1) {
        return lse_errorf(lp,
                          "Fatal Error: single-value global variable re-defined as an array or "
                          "vector: %s: [%d,%d]",
                          name, g.depth, g.row_length);
      }
      if (g.found && g.depth != 1) {
        return lse_errorf(lp,
                          "Fatal Error: single-value global variable re-defined as a vector: "
                          "%s: [%d]",
                          name, g.depth);
      }
      registered = register_name(lp, name, REG_VAR_ASPATIAL, lp->def_container, 1, 1);
      break;
    case LSE_ITEM_INDEX: {
      if (size_within(lp, "Global variable", name, item.a, kMaxVariableElements, "elements") < 0)
        return -1;
      const int n = saturate_to_int32(item.a);
      if (g.found && g.row_length != 1) {
        return lse_errorf(lp,
                          "Fatal Error: array global variable re-defined as a vector: %s: [%d] "
                          "from [%d,%d]",
                          name, n, g.depth / g.row_length, g.row_length);
      }
      if (g.found && g.depth != n) {
        return lse_errorf(lp,
                          "Fatal Error: global variable re-defined with different dimensions: "
                          "%s: [%d] from [%d]",
                          name, n, g.depth);
      }
      registered = register_name(lp, name, REG_VAR_ASPATIAL, lp->def_container, n, 1);
      break;
    }
    case LSE_ITEM_OPEN:
      if (local) return lse_errorf(lp, "Cannot use implicit bounds for a local global variable");
      if (lse_lookup_alias(lp, name, nullptr)) {
        return lse_errorf(lp,
                          "Cannot use the same name for more than one constant, sublayer, or "
                          "subclass");
      }
      // Without a globals table the name is let through and the shape reported by look_up is used.
      if (lp->globals && !g.found)
        return lse_errorf(lp, "Fatal Error: global variable undefined: %s", name);
      if (size_within(lp, "Global variable", name, g.depth, kMaxVariableElements, "elements") < 0)
        return -1;
      registered =
          register_name(lp, name, REG_VAR_ASPATIAL, lp->def_container, g.depth, g.row_length);
      break;
    default: {
      const int r = saturate_to_int32(item.a);
      const int c = saturate_to_int32(item.b);
      // Multiplied in 64 bits, since two int dimensions can exceed the int range: 100000 by 100000
      // is 10000000000.
      const long long cells = static_cast<long long>(r) * c;
      if (g.found && (g.depth != cells || g.row_length != c)) {
        return lse_errorf(lp,
                          "Fatal Error: global variable re-defined with different dimensions: "
                          "%s: [%d,%d] from [%d,%d]",
                          name, r, c, g.row_length ? g.depth / g.row_length : 0, g.row_length);
      }
      // This test must stay ahead of the registration below, which narrows the cell count to int.
      if (size_within(lp, "Global variable", name, static_cast<double>(item.a) * item.b,
                      kMaxVariableElements, "elements") < 0)
        return -1;
      registered =
          register_name(lp, name, REG_VAR_ASPATIAL, lp->def_container, static_cast<int>(cells), c);
      break;
    }
  }
  // A local global is registered like any other and differs only in this mode, apart from the
  // refusal of empty brackets above.
  if (local) set_mode(lp, name, registered, REG_GLOBAL_LOCAL);
  return 1;
}

// Called before a constant is added, and refuses once the count reaches LSE_ALIAS_SLOTS - 1.
int alias_checks(LseParser* lp) {
  if (lp->alias_count >= LSE_ALIAS_SLOTS - 1)
    return lse_errorf(lp, "Too many constants, sublayers and/or subclasses");
  return 1;
}

const char* const kSameName =
    "Cannot use the same name for more than one constant, sublayer, or subclass";

// A global constant (macro false) or macro; first marks the line's first name.
int constant_item(LseParser* lp, const LseDefItem& item, bool macro, bool first) {
  const char* name = item.name;
  if (item.form == LSE_ITEM_INDEX || item.form == LSE_ITEM_TABLE)
    return lse_errorf(lp, "Error: global constant (%s) cannot have an index.", name);
  const bool open = item.form == LSE_ITEM_OPEN;
  // Macros never enter the alias table here, so neither its limit nor a clash of names concerns
  // them.
  if (!macro) {
    if (alias_checks(lp) < 0) return -1;
    if (lse_lookup_alias(lp, name, nullptr)) return lse_errorf(lp, "%s", kSameName);
  }
  const GlobalFacts g = look_up(lp, name, open);
  // The flag for the line's first name affects only the wording of messages.
  const char* what = !first ? "global constant/macro" : macro ? "macro" : "global constant";
  if (lp->globals && !g.found) return lse_errorf(lp, "Fatal Error: %s undefined: %s", what, name);
  int registered;
  const int container = macro ? REG_CONTAINER_FUNCTION : REG_CONTAINER_PLAIN;
  // An array constant is registered with the shape of the global but gets no alias, since an alias
  // holds a single number.
  if (open) {
    const char* kind = macro ? "Macro" : "Global constant";
    if (size_within(lp, kind, name, g.depth, kMaxVariableElements, "elements") < 0) return -1;
    registered = register_name(lp, name, REG_VAR_ASPATIAL, container, g.depth, g.row_length);
  } else {
    if (g.depth != 1) {
      if (first && macro)
        return lse_errorf(lp, "Error: macro (%s) is an array: specify with brackets.", name);
      return lse_errorf(lp, "Error: %s (%s) is a vector: specify with brackets.", what, name);
    }
    // The alias is made even when registration is off, so that later text can use the name as a
    // number.
    if (!macro && lse_add_alias(lp, name, g.value) < 0)
      return lse_errorf(lp, "Fatal Error: could not allocate memory for alias table");
    registered = register_name(lp, name, REG_VAR_ASPATIAL, container, 1, 1);
  }
  set_mode(lp, name, registered, REG_GLOBAL_CONSTANT);
  return 1;
}

int variable_item(LseParser* lp, const LseDefItem& item, int type) {
  if (item.form != LSE_ITEM_PLAIN) {
    const char* what = type == REG_VAR_EVENT     ? "event"
                       : type == REG_VAR_CLUSTER ? "cluster"
                                                 : "cell";
    return lse_errorf(lp, "Error: %s variable (%s) cannot have an index.", what, item.name);
  }
  register_name(lp, item.name, type, lp->def_container, 1, 1);
  return 1;
}

// Kinds without a case here, such as layers, globals and clusters, are accepted for events and
// agents alike.
int line_kind_check(LseParser* lp, int kind) {
  const bool agent = lp->event.type == LSE_TYPE_AGENT;
  switch (kind) {
    case LSE_DEF_EVENT:
      if (agent) return lse_errorf(lp, "Can only specify EVENT variables for landscape events");
      break;
    case LSE_DEF_CELL:
      if (agent) return lse_errorf(lp, "Can only specify CELL variables for landscape events");
      break;
    case LSE_DEF_POPULATION:
      if (!agent)
        return lse_errorf(lp, "Can only specify POPULATION variables for landscape agents");
      break;
    case LSE_DEF_AGENT:
      if (!agent) return lse_errorf(lp, "Can only specify AGENT variables for landscape agents");
      break;
    default: break;
  }
  return 1;
}

int def_one(LseParser* lp, int kind, const LseDefItem& item, bool first) {
  switch (kind) {
    case LSE_DEF_LAYER: return layer_item(lp, item, false);
    case LSE_DEF_VECTOR_LAYER: return layer_item(lp, item, true);
    case LSE_DEF_GLOBAL: return global_item(lp, item, false);
    case LSE_DEF_LOCAL: return global_item(lp, item, true);
    case LSE_DEF_CONSTANT: return constant_item(lp, item, false, first);
    case LSE_DEF_MACRO: return constant_item(lp, item, true, first);
    case LSE_DEF_EVENT:
    case LSE_DEF_POPULATION: return variable_item(lp, item, REG_VAR_EVENT);
    case LSE_DEF_CLUSTER: return variable_item(lp, item, REG_VAR_CLUSTER);
    // CELL and AGENT lines both end up as REG_VAR_CELL, just as EVENT and POPULATION share
    // REG_VAR_EVENT.
    default: return variable_item(lp, item, REG_VAR_CELL);
  }
}

}  // namespace

// Only collects the name; checks and registration wait for lse_def_line, when the kind of the line
// is passed in.
int lse_def_item(LseParser* lp, const char* name, int form, double a, double b) {
  if (lp->def_count >= LSE_MAX_LINE_ITEMS)
    return lse_errorf(lp, "Too many names in one definition line (at most %d)", LSE_MAX_LINE_ITEMS);
  LseDefItem& item = lp->def_items[lp->def_count++];
  // A name longer than the field is cut short and still terminated.
  std::snprintf(item.name, sizeof item.name, "%s", name);
  item.form = form;
  item.a = a;
  item.b = b;
  return 1;
}

// Sets the container and widths that register_name uses for the names that follow. A negative
// width means none was given and becomes 1.
void lse_def_container(LseParser* lp, int type, double width, double edge_width) {
  // The loop runs over copies of the two widths, so resetting them inside it does not stop the
  // second from being checked and reported.
  for (double w : {width, edge_width}) {
    if (w > static_cast<double>(kMaxElementWidth)) {
      lse_errorf(lp, "Element width too large: %.0f (at most %lld)", w,
                 static_cast<long long>(kMaxElementWidth));
      width = edge_width = -1;
    }
  }
  lp->def_container = type;
  lp->def_width = width < 0 ? 1 : saturate_to_int32(width);
  lp->def_edge_width = edge_width < 0 ? 1 : saturate_to_int32(edge_width);
}

int lse_def_line(LseParser* lp, int kind) {
  const int count = lp->def_count;
  // Cleared before anything can fail, so the next line starts empty even after an error; the loop
  // works from the saved count.
  lp->def_count = 0;
  if (line_kind_check(lp, kind) < 0) return -1;
  // From the last name back to the first: registry positions follow that order.
  for (int i = count - 1; i >= 0; --i)
    if (def_one(lp, kind, lp->def_items[i], i == 0) < 0) return -1;
  return 1;
}

// Returns 0 for a definition that is refused and reserves the lse_errorf result for a failed
// allocation.
int lse_def_alias(LseParser* lp, int kind, const char* name, double value) {
  if (lp->alias_count >= LSE_ALIAS_SLOTS - 1) {
    lse_yyerror(lp, &lp->scan, "Too many constants, sublayers and/or subclasses");
    return 0;
  }
  if (lse_lookup_alias(lp, name, nullptr)) {
    lse_yyerror(lp, &lp->scan, kSameName);
    return 0;
  }
  // Only plain constants may be negative.
  if (value < 0 && kind != LSE_ALIAS_CONSTANT) {
    lse_yyerror(lp, &lp->scan,
                kind == LSE_ALIAS_SUBLAYER ? "Cannot define a sublayer to have a negative value"
                                           : "Cannot define a feature to have a negative value");
    return 0;
  }
  if (lse_add_alias(lp, name, value) < 0)
    return lse_errorf(lp, "Fatal Error: could not allocate memory for alias table");
  return 1;
}

int lse_def_output(LseParser* lp, int mode, const char* name, const char* path) {
  if (!lp->registering) return 1;
  // The path has to fit in FUNC_NAME_SIZE bytes with its terminator, so it is refused here instead
  // of being cut by the snprintf below.
  if (std::strlen(path) > FUNC_NAME_SIZE - 1) {
    lse_errorf(lp, "Output file path too long (at most %d characters): %.80s", FUNC_NAME_SIZE - 1,
               path);
    return 0;
  }
  // Resets the container to 0 and both widths to 1, so that those of an earlier definition do not
  // reach this registration.
  lse_def_container(lp, 0, -1, -1);
  if (register_name(lp, name, REG_VAR_OUTPUT, REG_CONTAINER_PLAIN, 1, 1) < 0) {
    lse_yyerror(lp, &lp->scan, "Error adding registry variable");
    return 0;
  }
  Registry* reg = lp->registry;
  // register_name reports only success, so the entry has to be looked up by name.
  const int index = registry_find(reg, name);
  if (index < 0 || index >= reg->numDefinedVars) {
    lse_yyerror(lp, &lp->scan, "Error retrieving variable id");
    return 0;
  }
  RegistryEntry& e = reg->entries[index];
  char* text = static_cast<char*>(std::calloc(1, FUNC_NAME_SIZE));
  if (!text) {
    lse_yyerror(lp, &lp->scan,
                "Memory allocation failed for Output filename.You need more memory!");
    return 0;
  }
  std::snprintf(text, FUNC_NAME_SIZE, "%s", path);
  // Freed only once the new text exists, so a failed allocation leaves the entry's earlier data in
  // place.
  std::free(e.data);
  e.data = text;
  e.ownsData = 1;  // the number of texts in the data
  // The mode is kept as the distance between the bounds: with a lower bound of 0, mode 2 gives an
  // upper bound of -2, and lower minus upper returns the mode.
  e.upperBound = e.lowerBound - mode;
  return 1;
}
