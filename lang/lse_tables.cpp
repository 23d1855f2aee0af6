// Classification, interpolation and lookup tables: tables written as number lists or CLASS
// blocks, named as globals, or read from table files (one table, a labelled table, or a file
// of numbered tables), and the CLASSIFY, INTERPOLATE, LOOKUP TABLE and CLASSIFIED_DIST
// constructs that complete them with their classified variables.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "lang/lse_node_helpers.h"
#include "lang/lse_parse_state.h"
#include "raster/global_var.h"
#include "runtime/safe_file.h"

namespace {

// Class numbers run from 0 to 499. For classify tables the class is also the index into the value
// array, so this limit bounds the array's size too.
constexpr int kMaxClasses = 500;
// The only value of table_mode tested here; any other value means a classification table.
constexpr int kLookupMode = 1;
// A table holds at most 500 classes; a file far beyond that is not a table.
constexpr off_t kMaxTableFileBytes = off_t{64} << 20;

// Returns 0 without a registry, so a test of the form id < defined(lp) also keeps the code after
// it from reading entries through a null registry.
int defined(const LseParser* lp) { return lp->registry ? lp->registry->numDefinedVars : 0; }
bool lookup_mode(const LseParser* lp) { return lp->table_mode == kLookupMode; }

// A values table: CLASSIFY VALUES of the values, or LOOKUP VALUES of (key, value) pairs.
int values_node(LseParser* lp, bool lookup, const std::vector<double>& values, Func* out) {
  // For a lookup the node is asked for by its number of pairs, not of numbers: six values make n =
  // 3. The copy below is bounded by both the node's coefficient count and the values at hand.
  const int n = static_cast<int>(lookup ? values.size() / 2 : values.size());
  if (lse_create_node(lp, out, lookup ? FUNC_LOOKUP_VALUES : FUNC_CLASSIFY_VALUES, n, 0) < 0)
    return -1;
  for (int i = 0; i < out->coef_count && i < static_cast<int>(values.size()); ++i)
    out->coefs[i] = values[i];
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Table files.

// Where a table file named in an event file lies: absolute paths as written, others in the
// folder of the file being parsed; backslashes are folder separators.
bool table_path(const LseParser* lp, const char* path, std::string* out) {
  // The base folder is joined without adding a separator, so it must end in one itself. With base
  // "in/", both ".\t.txt" and "t.txt" give "in/t.txt". An empty path is refused.
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty()) return false;
  std::string base = lp->base_folder;
  for (char& c : base)
    if (c == '\\') c = '/';
  if (p[0] == '/') *out = p;
  else if (p.size() >= 2 && p[0] == '.' && p[1] == '/') *out = base + p.substr(2);
  else *out = base + p;
  return true;
}

// A cursor over a table file's text with the reads of a formatted-input scanner.
struct Reader {
  // The whole file is held in memory and at is the next character to read. Reads move at forward;
  // a second pass over the file just sets it back to 0.
  std::string text;
  size_t at = 0;

  bool eof() const { return at >= text.size(); }
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  void skip_blanks() {
    while (at < text.size() && blank(text[at])) ++at;
  }
  void skip_line() {
    while (at < text.size() && text[at] != '\n') ++at;
    if (at < text.size()) ++at;
  }
  // A word ends only at a blank or line end, so "Table:" must be followed by a blank to be
  // recognised: "Table:5" is one word and does not match.
  bool word(std::string* w) {
    skip_blanks();
    if (eof()) return false;
    const size_t from = at;
    while (at < text.size() && !blank(text[at])) ++at;
    *w = text.substr(from, at - from);
    return true;
  }
  // A number after blanks and line ends; on failure nothing but the blanks is consumed.
  bool number(double* v) {
    skip_blanks();
    // std::from_chars does not accept a leading plus sign, so it is stepped over here. The cursor
    // itself moves only after a successful conversion, which leaves a word such as "Table:" in
    // place for the next read.
    size_t from = at;
    if (from < text.size() && text[from] == '+') ++from;
    const char* begin = text.data() + from;
    const auto r = std::from_chars(begin, text.data() + text.size(), *v);
    if (r.ec != std::errc() || r.ptr == begin) return false;
    at = static_cast<size_t>(r.ptr - text.data());
    return true;
  }
  bool integer(long* v) {
    skip_blanks();
    const char* begin = text.data() + at;
    const auto r = std::from_chars(begin + (at < text.size() && text[at] == '+' ? 1 : 0),
                                   text.data() + text.size(), *v);
    if (r.ec != std::errc()) return false;
    at = static_cast<size_t>(r.ptr - text.data());
    return true;
  }
  // One row: two numbers, then the rest of the line.
  bool row(double* a, double* b) {
    // Blanks include line ends, so the second number may come from a following line. If it fails,
    // the first number stays consumed and the cursor is left after it.
    if (!number(a) || !number(b)) return false;
    skip_line();
    return true;
  }
};

// Reads the whole file into r->text and leaves the resolved path in full, which callers use in
// their own messages. The file is closed before the read error is reported, so no path out leaks
// the handle.
int open_table(LseParser* lp, const char* path, Reader* r, std::string* full) {
  if (!table_path(lp, path, full)) return lse_errorf(lp, "Cannot open table file: %s", path);
  // Only regular files: a device or a pipe named as a table could block or never end.
  struct stat st;
  if (::stat(full->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return lse_errorf(lp, "Cannot open table file: %s", full->c_str());
  if (st.st_size > kMaxTableFileBytes)
    return lse_errorf(lp, "Table file too large: %s", full->c_str());
  FILE* f = open_regular_file(full->c_str(), "rb");
  if (!f) return lse_errorf(lp, "Cannot open table file: %s", full->c_str());
  char buf[4096];
  size_t n;
  // The size test is repeated while reading because the file can grow after the stat call; reading
  // stops once the text has passed the limit.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 &&
         r->text.size() <= static_cast<size_t>(kMaxTableFileBytes))
    r->text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return lse_errorf(lp, "Cannot read table file: %s", full->c_str());
  return 1;
}

// Adds a row to the values of a table: at its class (classify) or as a pair (lookup).
int add_row(LseParser* lp, bool lookup, double a, double b, const std::string& file,
            std::vector<double>* values) {
  // A lookup key keeps its fraction, so 2.5 is a valid key, and rows stay in file order with
  // duplicates kept. The size compared with the limit counts numbers, two for each row, while the
  // message reports rows.
  if (lookup) {
    if (!(a >= 0.0 && a < kMaxClasses))
      return lse_errorf(lp, "Invalid Class: %d in table file: %s",
                        a < 0 ? -1 : static_cast<int>(std::fmin(a, 1e9)), file.c_str());
    if (static_cast<int>(values->size()) >= LSE_MAX_KEYS)
      return lse_errorf(lp, "Too many classes: %d in table file: %s",
                        static_cast<int>(values->size() / 2), file.c_str());
    values->push_back(a);
    values->push_back(b);
    return 1;
  }
  // A class is cut to a whole number: 2.7 is class 2, and -0.5 becomes class 0. The negated range
  // test also refuses NaN, which fails both comparisons. In the message the value is clamped to a
  // billion either way, since converting a larger double to int is undefined.
  const double t = std::trunc(a);
  if (!(t >= 0.0 && t < kMaxClasses))
    return lse_errorf(
        lp, "Invalid Class: %d in table file: %s",
        t < 0 ? static_cast<int>(std::fmax(t, -1e9)) : static_cast<int>(std::fmin(t, 1e9)),
        file.c_str());
  const size_t k = static_cast<size_t>(t);
  // Classes may come in any order and with gaps. Rows (1, 0.5) and (3, 0.2) give 0, 0.5, 0, 0.2; a
  // class given twice keeps its last value.
  if (values->size() <= k) values->resize(k + 1, 0.0);
  (*values)[k] = b;
  return 1;
}

}  // namespace

// Reads one table into lp->work. Without a label the whole file is the table; with one, only the
// rows under "Table:" followed by that label are. The table becomes a lookup or classify node
// according to the current table mode, and a file yielding no rows is an error.
int lse_table_file(LseParser* lp, const char* path, const char* label) {
  Reader r;
  std::string file;
  if (open_table(lp, path, &r, &file) < 0) return -1;
  const bool lookup = lookup_mode(lp);
  std::vector<double> values;
  int rows = 0;
  if (label) {
    std::string w;
    bool found = false;
    while (!found && r.word(&w)) {
      if (w != "Table:") continue;
      if (r.word(&w) && w == label) found = true;
    }
    if (!found) return lse_errorf(lp, "Table %s not found in table file: %s", label, file.c_str());
    // The first call passes the rest of the label's line, the second the whole line under it. That
    // line is not read as data, so rows must start on the second line after the label.
    r.skip_line();
    r.skip_line();
    double a, b;
    // Rows end at the first text that is not a pair of numbers, such as the next "Table:", so
    // later tables are not mixed in.
    while (r.row(&a, &b)) {
      if (add_row(lp, lookup, a, b, file, &values) < 0) return -1;
      ++rows;
    }
  } else {
    while (!r.eof()) {
      double a, b;
      if (r.row(&a, &b)) {
        if (add_row(lp, lookup, a, b, file, &values) < 0) return -1;
        ++rows;
      } else {
        // A line that does not start with a number, such as a heading, is passed over. This step
        // also guarantees progress, because a failed row may consume nothing but blanks.
        r.skip_line();
      }
    }
  }
  if (rows == 0) return lse_errorf(lp, "No table rows found in table file: %s", file.c_str());
  Func out;
  if (values_node(lp, lookup, values, &out) < 0) return -1;
  lse_set_work(lp, out);
  return 1;
}

// Builds a CLASSIFY FUNCTIONS node whose sub-expression n is the table numbered n. It goes through
// the text twice: first for the highest number, which sizes the node, then for the rows.
int lse_table_numbered_file(LseParser* lp, const char* path) {
  Reader r;
  std::string file;
  if (open_table(lp, path, &r, &file) < 0) return -1;
  const bool lookup = lookup_mode(lp);
  long highest = 0;
  std::string w;
  while (r.word(&w)) {
    long n;
    if (w == "Table:" && r.integer(&n) && n > highest) highest = n;
  }
  if (highest >= kMaxClasses)
    return lse_errorf(lp, "Invalid Class: %d in table file: %s",
                      static_cast<int>(std::min(highest, 1000000000L)), file.c_str());
  if (highest < 1)
    return lse_errorf(lp, "No numbered tables found in table file: %s", file.c_str());
  Func out;
  // Tables are indexed by their own number, so slot 0 exists as well: a highest number of 7 needs
  // 8 slots. Numbers missing from the file leave their slots as created.
  const int tables = static_cast<int>(highest) + 1;
  if (lse_create_node(lp, &out, FUNC_CLASSIFY_FUNCTIONS, tables, tables) < 0) return -1;
  // Second pass, from the start of the text.
  r.at = 0;
  while (r.word(&w)) {
    long n;
    if (w != "Table:" || !r.integer(&n)) continue;
    r.skip_line();
    r.skip_line();
    std::vector<double> values;
    double a, b;
    while (r.row(&a, &b)) {
      if (add_row(lp, lookup, a, b, file, &values) < 0) {
        // The node has not yet been handed to lp->work, so each failure from here on must free it
        // along with the tables already stored.
        func_free(&out);
        return -1;
      }
    }
    // Rows of a table numbered below 1 are still read and checked, but the table is dropped.
    if (n < 1) continue;
    Func table;
    if (values_node(lp, lookup, values, &table) < 0) {
      func_free(&out);
      return -1;
    }
    // When a number occurs twice the later table replaces the earlier one, which must be freed
    // first. The assignment then passes ownership of the new table to the node.
    func_free(&out.subs[n]);
    out.subs[n] = table;
  }
  lse_set_work(lp, out);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Tables written in the file or named.

int lse_table_numbers(LseParser* lp, int first_key) {
  // Keys from first_key on belong to this list; those before it are left in place. Setting
  // key_count back to first_key removes the list from the key stack, also when it is refused.
  const int n = lp->key_count - first_key;
  if (lookup_mode(lp)) {
    lp->key_count = first_key;
    return lse_errorf(lp, "Cannot use numlist for lookup. Use CLASSIFIED instead");
  }
  Func out;
  if (lse_create_node(lp, &out, FUNC_CLASSIFY_VALUES, n, 0) < 0) return -1;
  for (int i = 0; i < n; ++i) out.coefs[i] = lp->keys[first_key + i];
  lp->key_count = first_key;
  lse_set_work(lp, out);
  return 1;
}

// Makes a table from a named global. If its values are known while parsing they are copied into
// the node; otherwise the node only refers to the variable.
int lse_table_named(LseParser* lp, const char* name, bool bracket) {
  if (lookup_mode(lp))
    return lse_errorf(lp, "Cannot use numlist for lookup. Use CLASSIFIED instead");
  const int id = lse_lookup_variable(lp, name);
  if (!(id >= 0 && id < defined(lp) && lp->registry->entries[id].varCode >= VAR_CODE_FIRST_GLOBAL))
    return lse_errorf(lp,
                      "class value variable of classified distribution must be a (vector) global "
                      "variable/constant: %s",
                      name);
  RegistryEntry& e = lp->registry->entries[id];
  // A bracketed name is marked as read or as assigned, depending on whether the parser is in a
  // read context.
  if (bracket) e.usageFlags |= lp->read_context > 0 ? REG_USAGE_READ : REG_USAGE_ASSIGNED;
  const int n = e.numChannels;
  // A constant's values, from its data or the model's constant of that name.
  const CGlobalVar* constant = lse_lookup_global_constant(lp, name);
  const bool is_constant_entry = e.varType == REG_VAR_ASPATIAL && e.subIndex == REG_GLOBAL_CONSTANT;
  const double* data = is_constant_entry ? static_cast<const double*>(e.data) : nullptr;
  Func out;
  if ((data || constant) && n > 0) {
    if (lse_create_node(lp, &out, FUNC_CLASSIFY_VALUES, n, 0) < 0) return -1;
    // The entry's own data is preferred and the model's constant serves when there is none. If a
    // constant was found its depth also limits the copy, so no value past its end is asked for.
    const int have = constant ? constant->GetDepth() : n;
    for (int i = 0; i < n && i < have; ++i)
      out.coefs[i] = data ? data[i] : constant->GetInitialValue(i);
  } else {
    if (lse_create_node(lp, &out, FUNC_CLASSIFY_VALUES, 0, 0) < 0) return -1;
    // Form 1 with a negative count marks a table held by a variable: a variable of 5 values gives
    // -5 and no coefficients of its own. refuse_variable_table tests for exactly this pair.
    out.coef_count = -n;
    out.form = 1;
    int code, element, stride;
    lse_resolve_source_var(lp, id, 0, &code, &element, &stride, nullptr);
    out.first_var = code;
    out.first_elem = element;
    out.stride = stride;
  }
  lse_set_work(lp, out);
  return 1;
}

// Takes the expression of one CLASS line from lp->work and puts it on the current level of the
// expression stack, where lse_table_classes collects it.
int lse_table_class_line(LseParser* lp, double value) {
  const int count = lp->level_counts[lp->level];
  Func* level = &lp->stack[lp->level_base];
  if (lookup_mode(lp)) {
    if (lp->key_count >= LSE_MAX_KEYS) return lse_errorf(lp, "Too many classes: %d", count);
    if (lp->level_base + count >= MAX_SUBSPECS)
      return lse_errorf(lp, "Too Many subfunctions!! - increase MAX_SUBSPECS");
    // Lookup expressions are appended in file order, each with its key pushed on lp->keys, so the
    // i-th expression matches the i-th key from first_key. Resetting work leaves the stack as the
    // sole owner.
    level[count] = lp->work;
    func_init(&lp->work);
    ++lp->level_counts[lp->level];
    lp->keys[lp->key_count++] = value;
    return 1;
  }
  const double t = std::trunc(value);
  if (!(t >= 0.0 && t < kMaxClasses))
    return lse_errorf(
        lp, "Invalid Class: %d",
        t < 0 ? static_cast<int>(std::fmax(t, -1e9)) : static_cast<int>(std::fmin(t, 1e9)));
  const int k = static_cast<int>(t);
  if (lp->level_base + k >= MAX_SUBSPECS)
    return lse_errorf(lp, "Too Many subfunctions!! - increase MAX_SUBSPECS");
  // For classify tables the slot is the class. With 2 slots in use, class 4 initialises slots 2
  // and 3, fills slot 4 and makes the count 5. Class 1 after that frees the old slot 1 and leaves
  // the count at 5.
  for (int i = count; i < k; ++i) func_init(&level[i]);
  if (k < count) func_free(&level[k]);
  level[k] = lp->work;
  func_init(&lp->work);
  if (k + 1 > count) lp->level_counts[lp->level] = k + 1;
  return 1;
}

// Turns the level's expressions into one table node. If all of them are constant it is a plain
// values table, otherwise a table of functions that takes over the expressions.
int lse_table_classes(LseParser* lp, int first_key) {
  const int n = lp->level_counts[lp->level];
  Func* level = &lp->stack[lp->level_base];
  bool constants = true;
  for (int i = 0; i < n; ++i) constants = constants && lse_is_constant(level[i]);
  const bool lookup = lookup_mode(lp);
  Func out;
  if (constants) {
    if (lse_create_node(lp, &out, lookup ? FUNC_LOOKUP_VALUES : FUNC_CLASSIFY_VALUES, n, 0) < 0)
      return -1;
    for (int i = 0; i < n; ++i) {
      // The multiplier is folded into the value, since a values table has no place for one per
      // class. Lookup values are stored as key, value, key, value, the layout add_row builds from
      // files.
      const double v = level[i].coefs[0] * level[i].multiplier;
      if (lookup) {
        out.coefs[2 * i] = lp->keys[first_key + i];
        out.coefs[2 * i + 1] = v;
      } else {
        out.coefs[i] = v;
      }
      func_free(&level[i]);
    }
  } else {
    // CLASSIFY FUNCTIONS takes its sub-expression count from the coefficients asked.
    if (lse_create_node(lp, &out, lookup ? FUNC_LOOKUP_FUNCTIONS : FUNC_CLASSIFY_FUNCTIONS, n, n) <
        0)
      return -1;
    // The expressions are moved, not copied: the node owns their contents from here on, and only
    // the keys of a lookup go into coefficients.
    for (int i = 0; i < n; ++i) {
      if (lookup) out.coefs[i] = lp->keys[first_key + i];
      out.subs[i] = level[i];
    }
  }
  // The slots are spent in both branches, freed or moved into the node, so they are cleared and
  // the level is emptied before the node becomes lp->work.
  lse_clear_expressions(level, n);
  lp->level_counts[lp->level] = 0;
  if (lookup) lp->key_count = first_key;
  lse_set_work(lp, out);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Constructs.

namespace {

const char* complex_message(int construct, bool two) {
  switch (construct) {
    case LSE_TABLE_CLASSIFY:
      return "Cannot use complex variable specification in classified functions";
    case LSE_TABLE_INTERPOLATE:
      return two ? "Cannot use complex variable specification in interpolation tables"
                 : "Cannot use complex variable specification in interpolation functions";
    default: return "Cannot use complex variable specification in lookup tables";
  }
}

// Pops a classified variable's reference; false when it has an index.
bool pop_plain(LseParser* lp, Func* fields) {
  // The fields are copied out before the reference is freed, and the copied pointers are then
  // nulled. The caller gets variable codes, stride and location slot, and owns nothing it would
  // have to free.
  Func ref;
  lse_ref_pop(lp, &ref, nullptr, nullptr);
  const bool plain = ref.sub_count == 0 && ref.second_var == 0;
  *fields = ref;
  func_free(&ref);
  fields->subs = nullptr;
  fields->sub_count = 0;
  fields->coefs = nullptr;
  fields->coef_count = 0;
  return plain;
}

// Sets only the variable fields and the multiplier; the node's kind, coefficients and
// sub-expressions, which are the table itself, stay as they are.
void classify_on(Func* node, const Func& v) {
  node->first_var = v.first_var;
  node->first_elem = v.first_elem;
  node->second_var = 0;
  node->stride = v.stride;
  node->location_slot = v.location_slot;
  node->multiplier = 1.0;
}

// A table held by a global variable names that variable in the fields the classified
// variable takes: such a node would name no table.
int refuse_variable_table(LseParser* lp) {
  if (lp->work.form == 1 && lp->work.coef_count < 0)
    return lse_errorf(lp,
                      "The table of a classified function must be written in the file, a table "
                      "file or a global constant");
  return 1;
}

}  // namespace

// Completes the table in lp->work with its classified variable. The earlier table mode is restored
// first, so it is back in force even when the construct is refused.
int lse_table_construct(LseParser* lp, int construct, int interval, int saved_mode) {
  lp->table_mode = saved_mode;
  Func v;
  if (!pop_plain(lp, &v)) return lse_errorf(lp, "%s", complex_message(construct, false));
  // This must come before classify_on, which overwrites the first_var that would name the table's
  // variable.
  if (refuse_variable_table(lp) < 0) return -1;
  Func* node = &lp->work;
  classify_on(node, v);
  if (construct == LSE_TABLE_INTERPOLATE) {
    // An interval of 0 is stored as 1; other values are kept as given.
    node->second_elem = interval == 0 ? 1 : interval;
    node->kind = node->sub_count == 0 ? FUNC_INTERPOLATE_VALUES : FUNC_INTERPOLATE_FUNCTIONS;
  }
  return 1;
}

// Completes a table of tables with two variables: v goes on the outer node, which picks the table,
// and w on each table inside it.
int lse_table_construct2(LseParser* lp, int construct, int interval, int saved_mode) {
  lp->table_mode = saved_mode;
  Func w, v;
  // References come off in reverse order, the inner variable first. Both are popped before either
  // is checked, so an error in one does not leave the other behind.
  const bool w_plain = pop_plain(lp, &w);
  const bool v_plain = pop_plain(lp, &v);
  if (!v_plain || !w_plain) return lse_errorf(lp, "%s", complex_message(construct, true));
  Func* node = &lp->work;
  classify_on(node, v);
  for (int i = 0; i < node->sub_count; ++i) {
    Func& t = node->subs[i];
    const bool holds_table = t.kind != FUNC_ZERO;
    if (construct == LSE_TABLE_INTERPOLATE) {
      // Under interpolation a FUNC_ZERO slot is left alone, since changing its kind would make an
      // interpolation with no table behind it.
      if (!holds_table) continue;
      t.kind = FUNC_INTERPOLATE_VALUES;
      t.second_elem = interval == 0 ? 1 : interval;
    }
    t.first_var = w.first_var;
    t.first_elem = w.first_elem;
    t.stride = w.stride;
    t.location_slot = w.location_slot;
  }
  return 1;
}

// Turns the table in lp->work into a classified distribution; cdf is nonzero when the table is
// already cumulative. With sub-expressions that only adds 4 to the form.
int lse_classified_dist(LseParser* lp, int cdf) {
  Func* node = &lp->work;
  if (node->sub_count > 0) {
    node->kind = FUNC_CLASSIFIED_DIST;
    if (cdf) node->form = static_cast<int16_t>(node->form + 4);
    return 1;
  }
  node->kind = FUNC_CLASSIFIED_DIST_SIMPLE;
  if (cdf) {
    node->form = static_cast<int16_t>(node->form + 2);
  } else if (node->form == 0) {
    // Values held in the node are summed into running totals: 0.2, 0.3, 0.5 become 0.2, 0.5, 1.0.
    // The form is then 2, the same as for a table given as cumulative. A table held by a variable
    // has form 1 and is not summed here, as its values are not in the node.
    for (int i = 1; i < node->coef_count; ++i) node->coefs[i] += node->coefs[i - 1];
    node->form = 2;
  }
  return 1;
}

// Builds a distribution whose matrix stays in the named global. The node holds no values, only the
// matrix's variable, its size and the index variable.
int lse_classified_dist_matrix(LseParser* lp, int cdf, const char* name, int col) {
  Func ref;
  lse_ref_pop(lp, &ref, nullptr, nullptr);
  // Only plain fields of this copy are used after the reference is freed; its pointers must not be
  // followed.
  const Func v = ref;
  const bool simple = ref.sub_count == 0 && ref.second_var == 0 && ref.stride == 1;
  func_free(&ref);
  if (!simple)
    return lse_errorf(
        lp, "Cannot use complex variable specification with modified classified distributions");
  const int e = registry_index_of_code(lp->registry, v.first_var, v.first_elem);
  if (!(e >= 0 && e < defined(lp) && v.first_var >= VAR_CODE_FIRST_GLOBAL))
    return lse_errorf(
        lp,
        "Index variable of classified distribution must be a (vector) global variable/constant");
  // The table's size: the model's global of that name, else its registry entry.
  const int id = lse_lookup_variable(lp, name);
  const bool registered = id >= 0 && id < defined(lp);
  double first;
  int count = 0, row_length = 0;
  if (!lse_lookup_global_value(lp, name, &first, &count, &row_length)) {
    // If the parser has a set of model globals, a name missing from it is an error. Only without
    // such a set does the registry entry supply the size.
    if (lp->globals || !registered)
      return lse_errorf(lp, "Fatal Error: global variable not defined: %s", name);
    const RegistryEntry& g = lp->registry->entries[id];
    count = g.numChannels;
    row_length = g.varType == REG_VAR_ASPATIAL ? static_cast<int>(g.lowerBound) : 1;
  }
  // Even when the model's global gave the size, a registry entry is needed, because the variable's
  // code is resolved from its id below.
  if (!registered) return lse_errorf(lp, "Fatal Error: global variable not defined: %s", name);
  if (row_length < 1) row_length = 1;
  Func out;
  if (lse_create_node(lp, &out, FUNC_CLASSIFIED_DIST, 0, 0) < 0) return -1;
  // Negative counts give the size of a matrix kept outside the node: 12 values in rows of 3 give
  // -4 rows and -3 columns. The row length was raised to at least 1 above, so the division is
  // defined.
  out.coef_count = -(count / row_length);
  out.sub_count = -row_length;
  // Forms are 2 or 3 by col, and 6 or 7 for the same cases when cumulative.
  out.form = static_cast<int16_t>((col ? 2 : 3) + (cdf ? 4 : 0));
  int code, element, stride;
  lse_resolve_source_var(lp, id, 0, &code, &element, &stride, nullptr);
  out.first_var = code;
  out.first_elem = element;
  out.second_var = v.first_var;
  out.second_elem = v.first_elem;
  out.stride = v.stride;
  out.location_slot = v.location_slot;
  lse_set_work(lp, out);
  return 1;
}
