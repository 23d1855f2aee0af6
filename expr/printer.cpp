// The expression printer: the frame (number form, variable references, multiplier,
// dispatch) and the rules of the constant, distribution, control, variable, arithmetic,
// comparison, trigonometric, bit, classification, density, reporting, distance, bivariate and
// aggregate kinds. The other kinds are in printer_blocks.cpp.
#include "expr/printer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "expr/printer_detail.h"
#include "runtime/cell_types.h"

namespace printer_detail {
namespace {

// Strict thresholds are stored as the constant plus this; the printer takes it off again.
constexpr double kStrictEpsilon = 1.2e-12;

// What a reference writes after a layer's name: the index part of a value (V), that of an
// assignment target (also on the first entry of a layer group), or none.
enum class RefForm { kValue, kTarget, kName };

// Appends to a fixed buffer, cutting what does not fit; the buffer always holds a string.
struct TextOut {
  // The caller's buffer, written in place; this struct does not own or free it.
  char* buf;
  // Capacity in bytes including the terminator. It must be at least 1, since put writes a
  // terminator even when nothing fits; format_variable turns a size of 0 away before a TextOut is
  // built.
  size_t size;
  // Characters written so far, without the terminator. It stays below size, so buf[len] is a valid
  // place for the terminator.
  size_t len = 0;

  // Copies up to n characters but stops early at a terminator in s or when one byte is left for
  // the closing one. With size 4, putting "ABCDE" leaves "ABC"; later calls then add nothing and
  // only rewrite the terminator.
  void put(const char* s, size_t n) {
    while (n-- > 0 && *s && len + 1 < size) buf[len++] = *s++;
    buf[len] = '\0';
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  // The local array has room for the longest 64-bit value, 20 characters with its sign.
  // std::to_chars writes no terminator, so the length has to be passed on to put.
  void put_int(int64_t v) {
    char t[24];
    auto r = std::to_chars(t, t + sizeof t, v);
    put(t, static_cast<size_t>(r.ptr - t));
  }
};

// Looks an entry up by code and element, and checks the index against numDefinedVars so that a
// failed or stale lookup gives null instead of a read outside the table. The registry itself is
// not checked: callers must have ruled out null first.
const RegistryEntry* entry_of(const Registry* reg, int code, int element) {
  int index = registry_index_of_code(reg, code, element);
  return index >= 0 && index < reg->numDefinedVars ? &reg->entries[index] : nullptr;
}

// The number after the last "$" of a layer group member's name; 0 when none can be read.
int64_t member_number(const char* s) {
  // std::from_chars stops at the first character that is not part of the number, so "12ab" gives
  // 12. An empty text and a number too large for 64 bits both report an error and give 0.
  int64_t k = 0;
  auto r = std::from_chars(s, s + std::strlen(s), k);
  return r.ec == std::errc() ? k : 0;
}

// Declared ahead because an index can itself be a variable: format_index_part calls back into
// format_reference, which reaches format_index_part through format_layer.
void format_reference(const Registry* reg, TextOut& t, int code, int element, int index_var,
                      int index_element, FuncLocalNames locals, int32_t local_count, RefForm form);

// Writes the bracketed index: the index variable's reference when there is one, else the element
// number, so element 2 without an index variable gives "[2]". The inner reference is formatted
// with index variable 0, which limits the nesting to one further level, where a plain number is
// written.
void format_index_part(const Registry* reg, TextOut& t, int element, int index_var,
                       int index_element, FuncLocalNames locals, int32_t local_count,
                       RefForm form) {
  t.put("[");
  if (index_var != 0)
    format_reference(reg, t, index_var, index_element, 0, 0, locals, local_count, form);
  else t.put_int(element);
  t.put("]");
}

// Writes a layer's name and, if the form asks for it, its index. The caller has already written
// any "SOURCE " prefix, but the code arrives here with its sign, so the registry lookup sees the
// negative code of a source reference.
void format_layer(const Registry* reg, TextOut& t, int code, int element, int index_var,
                  int index_element, FuncLocalNames locals, int32_t local_count, RefForm form) {
  const RegistryEntry* e = entry_of(reg, code, element);
  // An unresolved code adds nothing to the text; no error is raised.
  if (!e) return;
  const char* name = e->name;
  if (name[0] == '$') {
    // A later member of a layer registered as several single-value entries: "$L$k".
    const char* last = std::strrchr(name, '$');
    // For "$HEIGHT$3" the second "$" is at offset 7, so 6 characters from offset 1 give "HEIGHT",
    // and the member number makes it "HEIGHT[3]". If the leading "$" is also the last one, there
    // is no name part to copy and just the bracketed number is written.
    if (last > name) t.put(name + 1, static_cast<size_t>(last - name - 1));
    t.put("[");
    t.put_int(member_number(last + 1));
    t.put("]");
  } else {
    t.put(name);
  }
  // Callers that want the bare name write the brackets themselves, as the VARIABLE case of
  // print_arithmetic does; adding an index here would give the name two of them.
  if (form == RefForm::kName) return;
  // A layer with a single channel has nothing to select, so its index is left out. The extra test
  // on subIndex applies to assignment targets alone.
  if (e->numChannels > 1 || (form == RefForm::kTarget && e->subIndex < -1))
    format_index_part(reg, t, element, index_var, index_element, locals, local_count, form);
}

void format_reference(const Registry* reg, TextOut& t, int code, int element, int index_var,
                      int index_element, FuncLocalNames locals, int32_t local_count, RefForm form) {
  // The tests run from what needs no registry to what does: system names and local names are
  // resolved first, so these still print when the registry is null. Changing the order would lose
  // them in that case.
  if (code >= 0 && code < REG_NUM_SYSTEM_NAMES) {
    if (code == VAR_CODE_SOURCE_LOCATION) t.put("SOURCE ");
    t.put(registry_system_name(code));
    return;
  }
  // Locals are addressed by element, not by code. An element outside 0..local_count-1, or a
  // missing name table, writes nothing; the internal spelling "_xTMP" is shown without its
  // underscore.
  if (code == VAR_CODE_LOCALS) {
    if (locals && element >= 0 && element < local_count) {
      const char* name = locals[element];
      t.put(std::strcmp(name, "_xTMP") == 0 ? "xTMP" : name);
    }
    return;
  }
  if (!reg) return;
  // Held in 64 bits so that the negated code below can be compared without overflow, even for the
  // smallest 32-bit code.
  const int64_t first = reg->firstLayerCode;
  // A negative code is the source-side counterpart of a layer: its magnitude must reach
  // firstLayerCode. With firstLayerCode 100, code -105 is written with the "SOURCE " prefix, while
  // -50 writes nothing.
  if (code < 0) {
    if (-int64_t{code} >= first) {
      t.put("SOURCE ");
      format_layer(reg, t, code, element, index_var, index_element, locals, local_count, form);
    }
    return;
  }
  // The ranges are tested from the highest start down, so each later test can use a lower bound
  // alone. Testing globals first would take layer codes for globals wherever the layers start
  // above them.
  if (code >= first) {
    format_layer(reg, t, code, element, index_var, index_element, locals, local_count, form);
    return;
  }
  if (code >= VAR_CODE_FIRST_GLOBAL) {
    const RegistryEntry* e = entry_of(reg, code, element);
    if (!e) return;
    t.put(e->name);
    // Element 0 of a global with several values is written as the bare name; "[k]" appears from
    // element 1 on, or when an index variable selects the value. Layers differ: there element 0
    // gets its "[0]" too.
    if (e->numChannels > 1 && (index_var != 0 || element > 0))
      format_index_part(reg, t, element, index_var, index_element, locals, local_count, form);
    return;
  }
  // Event, cluster, cell (also at the SOURCE cell) and output variables by position.
  if (code == VAR_CODE_SOURCE_CELL_VARS) t.put("SOURCE ");
  // The remaining codes name a group of variables and the element picks one inside it, so the
  // element is part of the lookup and is not printed as an index.
  if (const RegistryEntry* e = entry_of(reg, code, element)) t.put(e->name);
}

// Common entry for the value, target and bare-name texts. It rejects a null or zero-sized buffer,
// which TextOut relies on, and cuts a text that is too long instead of failing.
void format_variable(const Registry* reg, char* buffer, size_t size, int code, int element,
                     int index_var, int index_element, FuncLocalNames locals, int32_t local_count,
                     RefForm form) {
  if (!buffer || size == 0) return;
  TextOut t{buffer, size};
  // Needed because format_reference may write nothing at all, for instance for an unknown code;
  // the caller then still gets a valid empty string.
  buffer[0] = '\0';
  format_reference(reg, t, code, element, index_var, index_element, locals, local_count, form);
}

}  // namespace

// Keeps the low 32 bits of the truncated value instead of clamping it. A truncated 4294967295
// therefore becomes -1, and converting that back to unsigned restores all 32 bits, which the
// printing of bit masks relies on.
int32_t coef_int(double v) {
  return static_cast<int32_t>(static_cast<uint32_t>(truncate_to_int64(v)));
}

// Takes 64 bits because callers add 3 to an int indentation after widening it, so the sum cannot
// overflow. Zero and negative counts write nothing.
void Writer::blanks(int64_t n) const {
  for (; n > 0; --n) std::fputc(' ', out);
}

// std::to_chars ignores the locale and adds no terminator, hence the write by length.
void Writer::decimal(int64_t v) const {
  char t[24];
  auto r = std::to_chars(t, t + sizeof t, v);
  std::fwrite(t, 1, static_cast<size_t>(r.ptr - t), out);
}

// Writes six decimals whatever the value, so 0.5 becomes "0.500000" and whole numbers keep their
// zeros. Use number() where a whole value should be printed without decimals.
void Writer::fixed(double v) const {
  char t[400];  // "%f" of the largest double needs 316 characters
  auto r = std::to_chars(t, t + sizeof t, v, std::chars_format::fixed, 6);
  std::fwrite(t, 1, static_cast<size_t>(r.ptr - t), out);
}

// Chooses the shortest of three notations: 5.0 gives "5", 3000000000.0 lies outside the 32-bit
// range and gives "3000000000.0", and 2.5 gives "2.500000". A NaN differs from its own ceiling and
// so takes the last path.
void Writer::number(double v) const {
  if (v == std::ceil(v)) {
    if (v >= -2147483648.0 && v <= 2147483647.0) {
      // The range test just above is what makes this cast defined; a double outside the range of
      // int32_t must not reach it.
      decimal(static_cast<int32_t>(v));
    } else {
      // Sized for the largest finite double, which has 309 digits before the point. The single
      // decimal keeps large whole values recognisable as floating-point numbers.
      char t[400];
      auto r = std::to_chars(t, t + sizeof t, v, std::chars_format::fixed, 1);
      std::fwrite(t, 1, static_cast<size_t>(r.ptr - t), out);
    }
  } else {
    fixed(v);
  }
}

// Drops the fraction toward zero before printing, unlike number(): 2.9 is written as 2.
void Writer::integer(double v) const { decimal(coef_int(v)); }

// The text is built in a fixed buffer first, so a reference longer than FUNC_VARIABLE_TEXT_SIZE -
// 1 characters is cut here and not continued in the output.
void Writer::var(int code, int element, int index_var, int index_element) const {
  char buf[FUNC_VARIABLE_TEXT_SIZE];
  format_variable(reg, buf, sizeof buf, code, element, index_var, index_element, locals,
                  local_count, RefForm::kValue);
  text(buf);
}

// Passes no index and asks for the name form; the caller supplies the index in brackets when it
// has one.
void Writer::var_name(int code, int element) const {
  char buf[FUNC_VARIABLE_TEXT_SIZE];
  format_variable(reg, buf, sizeof buf, code, element, 0, 0, locals, local_count, RefForm::kName);
  text(buf);
}

// Goes back through func_print, not print_kind, so that a child's multiplier and the message for
// an unknown kind are handled as for the root. The registry and local names travel along
// unchanged.
void Writer::node(const Func* n, int indent) const {
  func_print(reg, out, n, indent, locals, local_count);
}

// Fetches the child through sub_at instead of indexing the array. Should that give null,
// func_print writes "FUNCTION: unknown" and printing goes on.
void Writer::sub(const Func* n, int32_t i, int indent) const { node(sub_at(n, i), indent); }

// Writes the condition line of a node that keeps its condition in sub-expression 0. The line
// starts at indent + 3, while sub_indent is the base for the condition's own nested lines.
void decision_line(const Writer& w, const Func* n, int indent, int sub_indent) {
  w.blanks(int64_t{indent} + 3);
  w.text("DECISION ");
  w.sub(n, 0, sub_indent);
  w.line_end();
}

namespace {

// "ENDFN" at the node's own indentation.
void end_block(const Writer& w, int indent) {
  w.blanks(indent);
  w.text("ENDFN");
  w.line_end();
}

// Operands of the random distributions: sub-expressions when the node has any, else the
// coefficients, separated by ", " and closed by ")".
void distribution(const Writer& w, const Func* n, const char* keyword, int operands, int indent) {
  // The keyword already holds the opening bracket. One test on sub_count decides for all operands,
  // so expressions and coefficients are not mixed: coefficients 2 and 5 under "UNIFORM(" give
  // "UNIFORM(2, 5)".
  w.text(keyword);
  for (int i = 0; i < operands; ++i) {
    if (i > 0) w.text(", ");
    if (n->sub_count > 0) w.sub(n, i, indent + 9);
    else w.number(coef(n, i));
  }
  w.text(")");
}

// x: "(" s0 ")" with a sub-expression, else V (the comparisons).
void comparand(const Writer& w, const Func* n, int indent) {
  // The brackets separate a nested expression from the comparison operator the caller writes next;
  // a plain variable needs none.
  if (n->sub_count > 0) {
    w.text("(");
    w.sub(n, 0, indent + 3);
    w.text(")");
  } else {
    w.v(n);
  }
}

// x: s0 with a sub-expression, else V (the rounding and arithmetic kinds).
void operand(const Writer& w, const Func* n, int indent) {
  // No brackets are added, because the callers have already opened their own, as in "ABS(".
  if (n->sub_count > 0) w.sub(n, 0, indent + 3);
  else w.v(n);
}

// The c2 factor before and the c1 offset after the variable forms of EXP, LOG and POWER.
void scale_prefix(const Writer& w, const Func* n) {
  // A factor of 1 is neutral and is left out; a factor of 2 gives "2.000000 * " before the
  // keyword.
  if (coef(n, 2) != 1.0) {
    w.fixed(coef(n, 2));
    w.text(" * ");
  }
}
void offset_suffix(const Writer& w, const Func* n) {
  // The plus sign is fixed, so a negative offset keeps its own sign after it: -3 is written as " +
  // -3.000000".
  if (coef(n, 1) != 0.0) {
    w.text(" + ");
    w.fixed(coef(n, 1));
  }
}

// "STEP(" and its relatives in their general form: the operand, then every coefficient with
// "%f", then ")" LE.
void step_general(const Writer& w, const Func* n, const char* keyword, int coefs, int indent) {
  // Used when the form names no comparison, so the raw coefficients have to be shown. A STEP on x
  // with coefficients 1, 0 and 5 gives "STEP(x, 1.000000,0.000000,5.000000)".
  w.text(keyword);
  if (n->sub_count > 0) w.sub(n, 0, indent + 3);
  else w.v(n);
  w.text(", ");
  for (int i = 0; i < coefs; ++i) {
    if (i > 0) w.text(",");
    w.fixed(coef(n, i));
  }
  w.text(")");
  w.line_end();
}

// The block form of EQUAL and NOT EQUAL: the operand and the value on lines of their own.
void equality_block(const Writer& w, const Func* n, const char* header, double value, int indent) {
  // Reached through equality() after it has found a sub-expression 0 that spans several lines; a
  // node without sub-expressions must not come here, as the operand is read from there.
  w.text(header);
  w.line_end();
  w.blanks(int64_t{indent} + 3);
  w.sub(n, 0, indent + 3);
  w.line_end();
  w.blanks(int64_t{indent} + 3);
  w.number(value);
  w.blanks(indent);
  w.line_end();
  w.text("ENDFN");
  w.line_end();
}

// keyword, then s0 "," s1 with sub-expressions, else V' ", " W (the second variable is the
// second operand, never an index), then ")".
void pair_call(const Writer& w, const Func* n, const char* keyword, int indent) {
  // The number of sub-expressions decides the layout: one or more means that both operands are
  // read from sub-expressions 0 and 1, none means that both are variables stored in the node.
  w.text(keyword);
  if (n->sub_count > 0) {
    w.sub(n, 0, indent + 3);
    w.text(",");
    w.sub(n, 1, indent + 3);
  } else {
    w.v1(n);
    w.text(", ");
    w.w(n);
  }
  w.text(")");
}

// EQUAL and NOT EQUAL: a block when the operand needs one, else x op value.
void equality(const Writer& w, const Func* n, const char* header, const char* op, double value,
              int indent) {
  // An operand that prints over several lines cannot stand before an operator on one line. The
  // count is tested first because the address of subs[0] has meaning only when there is one.
  if (n->sub_count > 0 && func_needs_block(&n->subs[0])) {
    equality_block(w, n, header, value, indent);
    return;
  }
  comparand(w, n, indent);
  w.text(op);
  w.number(value);
}

// lo op x op hi.
void between(const Writer& w, const Func* n, double lo, const char* lo_op, const char* hi_op,
             double hi, int indent) {
  // The bounds arrive as the numbers to show, so any margin must be taken off by the caller. With
  // 2, " <= ", " <= " and 5 the text is "2 <= x <= 5".
  w.number(lo);
  w.text(lo_op);
  comparand(w, n, indent);
  w.text(hi_op);
  w.number(hi);
}

// Coefficient 0 holds a 32-bit mask stored as a double. The value 13 has bits 0, 2 and 3 set and
// is written as "0;2-3".
void bits(const Writer& w, const Func* n) {
  func_print_bit_ranges(w.out, static_cast<uint32_t>(coef_int(coef(n, 0))));
}

// The items of DISPLAY and OUTPUT RECORD: a decision line unless sub-expression 0 is ONE,
// then one labelled line per sub-expression from 1 on.
void report_items(const Writer& w, const Func* n, int indent, const char* separator,
                  const char* (*label)(const Writer&, const Func*, int32_t)) {
  // Sub-expression 0 is the condition for reporting. ONE means it holds unconditionally, so the
  // line is dropped to keep the listing short.
  if (n->sub_count > 0 && !sub_is(n, 0, FUNC_ONE)) decision_line(w, n, indent, indent + 10);
  // Starts at 1 because slot 0 belongs to the condition; the same j is handed to the label
  // function, so labels are numbered in step with the sub-expressions.
  for (int32_t j = 1; j < n->sub_count; ++j) {
    w.blanks(int64_t{indent} + 3);
    w.text(label(w, n, j));
    w.text(separator);
    const Func* s = &n->subs[j];
    // The marker goes before the expression and depends on the child's form, which the VARIABLE
    // case itself does not print; without it here that information would be missing from the
    // listing.
    if (s->kind == FUNC_VARIABLE && s->form > 0) w.text(" $");
    w.node(s, indent + 10);
    w.line_end();
  }
  end_block(w, indent);
}

// Labels come from the node's own name array. A missing array or a short one gives an empty label,
// so the item is still printed.
const char* display_label(const Writer&, const Func* n, int32_t j) {
  return (n->names && j < n->name_count) ? n->names[j] : "";
}

// The j-th text of the output variable the node addresses: the entry's data holds its texts
// of FUNC_NAME_SIZE characters, their count in the entry's first byte.
const char* output_label(const Writer& w, const Func* n, int32_t j) {
  // The labels belong to the registry and not to the node, so without a registry the items are
  // listed with empty labels.
  if (!w.reg) return "";
  const RegistryEntry* e = entry_of(w.reg, VAR_CODE_OUTPUTS, n->first_elem);
  // The type test must come before the data is read as text, since other entries may hold
  // something else there. For an output variable ownsData serves as the number of texts, which
  // makes it the upper bound for j.
  if (!e || e->varType != REG_VAR_OUTPUT || !e->data || j >= e->ownsData) return "";
  // Viewing the data as rows of FUNC_NAME_SIZE characters puts text j at byte j * FUNC_NAME_SIZE.
  return static_cast<const char(*)[FUNC_NAME_SIZE]>(e->data)[j];
}

// Class lists: header line, items at IND+3 (their expressions at the indentation plus 10),
// ENDFN.
void class_values(const Writer& w, const Func* n, int indent) {
  // The class number is the position in the array, so skipping zeros does not renumber the rest:
  // coefficients 0, 4, 0, 7 give "CLASS 1: 4" and "CLASS 3: 7". A class that is not listed
  // therefore has the value 0.
  for (int32_t j = 0; j < n->coef_count; ++j) {
    if (n->coefs[j] == 0.0) continue;
    w.blanks(int64_t{indent} + 3);
    w.text("CLASS ");
    w.decimal(j);
    w.text(": ");
    w.number(n->coefs[j]);
    w.line_end();
  }
  end_block(w, indent);
}

void class_functions(const Writer& w, const Func* n, int indent) {
  // Works like class_values with expressions in place of numbers. Just nodes of kind ZERO are left
  // out; a CONSTANT holding 0 is still listed unless func_optimize has already turned it into
  // ZERO.
  for (int32_t j = 0; j < n->sub_count; ++j) {
    if (n->subs[j].kind == FUNC_ZERO) continue;
    w.blanks(int64_t{indent} + 3);
    w.text("CLASS ");
    w.decimal(j);
    w.text(": ");
    w.node(&n->subs[j], indent + 10);
    w.line_end();
  }
  end_block(w, indent);
}

void interpolate_header(const Writer& w, const Func* n) {
  w.text("INTERPOLATE(");
  w.v(n);
  w.text(")");
  // Here second_elem carries the interval between classes, not an element of a second variable. An
  // interval of 1 is the default and stays unprinted.
  if (n->second_elem != 1) {
    w.text(" INTERVAL: ");
    w.decimal(n->second_elem);
  }
  w.line_end();
}

// Completes the header line for the list kinds; the keyword must include its opening bracket, as
// in "LOOKUP(".
void variable_header(const Writer& w, const Func* n, const char* keyword) {
  w.text(keyword);
  w.v(n);
  w.text(")");
  w.line_end();
}

// Prints the evaluated point followed by the parameters of the distribution. The parameter count,
// 3 for the skewed kinds and 2 for the others, is what tells which layout the sub-expressions
// follow, so a new three-parameter kind has to be added to this test.
void density(const Writer& w, const Func* n, int kind, int indent) {
  const int params = (kind == FUNC_SKEWED_NORMAL_PDF || kind == FUNC_SKEWED_NORMAL_CDF ||
                      kind == FUNC_SKEWED_NORMAL_TEMPORAL_PDF)
                         ? 3
                         : 2;
  w.text(func_kind_name(kind));
  w.text("(");
  const int sub_indent = indent + 9;
  // With two parameters, no sub-expression means a variable and two coefficients, one means an
  // expression and two coefficients, two means a variable and two expressions, and three means
  // that everything is an expression, which is the other branch. For the skewed kinds the last two
  // cases are three and four.
  if (n->sub_count <= 1 || n->sub_count == params) {
    if (n->sub_count == 1) w.sub(n, 0, sub_indent);
    else w.v(n);
    for (int i = 0; i < params; ++i) {
      w.text(", ");
      // Exactly params sub-expressions means they are the parameters, and the point was written
      // from the variable; otherwise the parameters are constants.
      if (n->sub_count == params) w.sub(n, i, sub_indent);
      else w.number(coef(n, i));
    }
  } else {
    // The point is sub-expression 0 here, so one loop covers it and its parameters.
    for (int32_t i = 0; i < n->sub_count; ++i) {
      if (i > 0) w.text(", ");
      w.sub(n, i, sub_indent);
    }
  }
  w.text(")");
}

// Each text begins with the bracket that closes the left operand. Codes 1 to 6 have the same
// meaning as in relation_holds of the optimiser; keep the two in step, or the listing will show a
// comparison that is not the one evaluated.
const char* relation_operator(int code) {
  switch (code) {
    case 2: return ") NEQ ";
    case 3: return ") < ";
    case 4: return ") <= ";
    case 5: return ") > ";
    case 6: return ") >= ";
    default: return ") EQ ";
  }
}

// "(" sj ") op (" ... ")" over the sub-expressions from `from` on; the operator is the
// form when it is 1 to 6, else coefficient j.
void relation_chain(const Writer& w, const Func* n, int32_t from, int indent) {
  // Each operator stands between sub-expressions j and j + 1. Three operands with form 0 and
  // coefficients 3 and 4 give "(a) < (b) <= (c)"; after the last operand just the bracket is
  // closed.
  for (int32_t j = from; j < n->sub_count; ++j) {
    w.text("(");
    w.node(&n->subs[j], indent + 3);
    if (j + 1 < n->sub_count) {
      // A form of 1 to 6 applies one operator to the whole chain, while any other form reads a
      // separate code per gap. Coefficients are doubles, hence the conversion.
      const int code = (n->form >= 1 && n->form <= 6) ? n->form : coef_int(coef(n, j));
      w.text(relation_operator(code));
    } else {
      w.text(")");
    }
  }
}

// SUM, PRODUCT and DIVIDE, and the always-block aggregates.
void aggregate_block(const Writer& w, const Func* n, const char* header, int indent) {
  // Puts each operand on its own line, which is what allows operands that themselves print as
  // blocks.
  w.text(header);
  w.line_end();
  for (int32_t j = 0; j < n->sub_count; ++j) {
    w.blanks(int64_t{indent} + 3);
    w.node(&n->subs[j], indent + 3);
    w.line_end();
  }
  end_block(w, indent);
}

// The caller chooses between block and inline layout. Form 1 marks the logical reading of a sum or
// product, which changes the words but not the structure; DIVIDE has no such reading.
void aggregate(const Writer& w, const Func* n, int kind, int indent, bool block) {
  const bool logical = n->form == 1;
  const char* header = kind == FUNC_SUM       ? (logical ? "OR" : "SUM")
                       : kind == FUNC_PRODUCT ? (logical ? "AND" : "PRODUCT")
                                              : "DIVIDE";
  if (block) {
    aggregate_block(w, n, header, indent);
    return;
  }
  // The text between operands closes the left bracket, and the loop opens the next one: a PRODUCT
  // of three gives "(a) * (b) * (c)". A single operand is just bracketed.
  const char* between = kind == FUNC_SUM       ? (logical ? ") OR " : ") + ")
                        : kind == FUNC_PRODUCT ? (logical ? ") AND " : ") * ")
                                               : ") / ";
  for (int32_t j = 0; j < n->sub_count; ++j) {
    w.text("(");
    w.node(&n->subs[j], indent + 3);
    w.text(j + 1 < n->sub_count ? between : ")");
  }
}

// The words for the same operator codes that relation_operator turns into symbols; they serve as
// the heading of a relation combined over a region.
const char* relation_name(int form) {
  switch (form) {
    case 1: return "EQUAL";
    case 2: return "NOT EQUAL";
    case 3: return "LESS THAN";
    case 4: return "LESS OR EQUAL";
    case 5: return "GREATER THAN";
    case 6: return "GREATER OR EQUAL";
    default: return "RELATION";
  }
}

// Declared ahead because combine_over_region prints a node as another kind, and print_kind can be
// defined only after the families it calls.
bool print_kind(const Writer& w, const Func* n, int kind, int indent);

// Prints the node as the kind it combines. It calls print_kind directly and not func_print, since
// the multiplier of this same node has already been written and would otherwise appear twice.
void combine_over_region(const Writer& w, const Func* n, int indent) {
  // For this kind first_var holds the number of the combined function, not a variable. The value
  // COMBINE_OVER_REGION itself is refused further down: print_kind would return here with the same
  // node and never end.
  const int kind = n->first_var;
  if (kind == FUNC_RELATION) {
    w.text(relation_name(n->form));
    w.blanks(int64_t{indent} + 3);
    w.text(" OVER REGION ");
    w.sub(n, 0, indent + 3);
    w.line_end();
    // Sub-expression 0 is the region already shown in the heading, so the operands begin at 1.
    relation_chain(w, n, 1, indent);
  } else if (kind == FUNC_SUM || kind == FUNC_PRODUCT || kind == FUNC_DIVIDE) {
    // Block layout is forced here, whatever the operands look like.
    aggregate(w, n, kind, indent, true);
  } else if (kind == FUNC_COMBINE_OVER_REGION || !print_kind(w, n, kind, indent)) {
    w.text("Unrecognized Function [");
    w.decimal(n->kind);
    w.text("]");
    w.line_end();
  }
}

bool print_constant_or_distribution(const Writer& w, const Func* n, int kind, int indent) {
  switch (kind) {
    case FUNC_ZERO: w.text("ZERO"); break;
    case FUNC_ONE: w.text("ONE"); break;
    case FUNC_CONSTANT: w.number(coef(n, 0)); break;

    case FUNC_NORMAL:
      w.text("NORMAL(");
      // The form tells where the two operands are kept: 1 is a constant then a variable, 2 a
      // variable then a constant, 3 two variables, 4 two sub-expressions, and anything else two
      // constants. In forms 1 and 2 the single constant is in coefficient 0, even when it is
      // written second.
      switch (n->form) {
        case 1:
          w.number(coef(n, 0));
          w.text(", ");
          w.v1(n);
          break;
        case 2:
          w.v1(n);
          w.text(", ");
          w.number(coef(n, 0));
          break;
        case 3:
          w.v1(n);
          w.text(", ");
          w.w(n);
          break;
        case 4:
          w.sub(n, 0, indent + 9);
          w.text(", ");
          w.sub(n, 1, indent + 9);
          break;
        default:
          w.number(coef(n, 0));
          w.text(", ");
          w.number(coef(n, 1));
          break;
      }
      w.text(")");
      break;
    case FUNC_SKEWED_NORMAL: distribution(w, n, "SKEWED NORMAL(", 3, indent); break;
    case FUNC_LOG_NORMAL: distribution(w, n, "LOG NORMAL(", 2, indent); break;
    case FUNC_WEIBULL: distribution(w, n, "WEIBULL(", 2, indent); break;
    case FUNC_UNIFORM: distribution(w, n, "UNIFORM(", 2, indent); break;
    case FUNC_NEGEXP: distribution(w, n, "NEGEXP(", 1, indent); break;
    case FUNC_POISSON: distribution(w, n, "POISSON(", 1, indent); break;
    case FUNC_SEED:
      w.text("SEED");
      // The argument is optional; SEED alone is a complete expression.
      if (n->sub_count == 1) {
        w.text("(");
        w.sub(n, 0, indent + 9);
        w.text(")");
      }
      break;

    case FUNC_CLASSIFIED_DIST_SIMPLE:
      // Odd forms take the table from a variable, even forms list it from the coefficients. Within
      // each group the lowest form, 1 or 0, is the plain distribution and the others are printed
      // as CDF.
      if (n->form % 2 != 0) {
        w.text(n->form == 1 ? "CLASSIFIED_DIST(" : "CLASSIFIED_DIST CDF(");
        w.v(n);
        w.text(")");
        w.line_end();
      } else {
        w.text(n->form == 0 ? "CLASSIFIED_DIST" : "CLASSIFIED_DIST CDF");
        w.line_end();
        for (int32_t j = 0; j < n->coef_count; ++j) {
          // Empty classes are skipped while j keeps counting, so the printed class numbers remain
          // the true positions.
          if (n->coefs[j] == 0.0) continue;
          w.blanks(int64_t{indent} + 3);
          w.text("CLASS ");
          w.decimal(j);
          w.text(" : ");
          w.number(n->coefs[j]);
          w.line_end();
        }
        end_block(w, indent);
      }
      break;
    case FUNC_CLASSIFIED_DIST:
      w.text("CLASSIFIED_DIST ");
      // The form packs two choices: above 3 means CDF, and the remainder by 4 selects the source,
      // 0 for a listed table, 2 for a row, 3 for a column and 1 for a plain variable. Form 6 is
      // thus a CDF over a row, as 6 % 4 is 2.
      if (n->form > 3) w.text("CDF");
      if (n->form % 4 == 0) {
        w.line_end();
        for (int32_t j = 0; j < n->sub_count; ++j) {
          if (n->subs[j].kind == FUNC_ZERO) continue;
          w.blanks(int64_t{indent} + 3);
          w.decimal(j);
          w.text(": ");
          w.node(&n->subs[j], indent + 10);
          w.line_end();
        }
        end_block(w, indent);
      } else {
        w.text("(");
        w.v1(n);
        if (n->form % 4 == 2) {
          w.text("[ROW: ");
          w.w(n);
          w.text("]");
        } else if (n->form % 4 == 3) {
          w.text("[COL: ");
          w.w(n);
          w.text("]");
        }
        w.text(")");
        w.line_end();
      }
      break;
    // Declining before anything is written matters: print_kind then offers the node to the next
    // family, and text already sent to the file could not be taken back.
    default: return false;
  }
  return true;
}

bool print_control(const Writer& w, const Func* n, int kind, int indent) {
  const int in3 = indent + 3;
  switch (kind) {
    case FUNC_IF_THEN_ELSE: {
      w.text("IF ");
      w.sub(n, 0, in3);
      w.line_end();
      // THEN and ELSE line up with the node's own indentation, while their expressions use three
      // more as the base for nested lines.
      w.blanks(indent);
      w.text("THEN ");
      w.sub(n, 1, in3);
      w.line_end();
      w.blanks(indent);
      w.text("ELSE ");
      // An else-if stays at the node's own indentation, so the chain keeps aligned.
      w.sub(n, 2, sub_is(n, 2, FUNC_IF_THEN_ELSE) ? indent : in3);
      w.line_end();
      break;
    }
    case FUNC_WAIT_UNTIL:
      w.text("WAIT UNTIL ");
      w.sub(n, 0, in3);
      w.line_end();
      break;
    case FUNC_PAUSE:
      w.text("PAUSE ");
      // A negative coefficient means that no number was given; 0 is a real value and is printed as
      // "(0) ".
      if (coef(n, 0) >= 0.0) {
        w.text("(");
        w.integer(coef(n, 0));
        w.text(") ");
      }
      if (n->sub_count > 0) {
        w.text("IF");
        w.sub(n, 0, in3);
      }
      w.line_end();
      break;
    case FUNC_DEBUG:
      w.text("DEBUG");
      // With an operand the node can stand inside a larger expression, so the line is left open;
      // without one it is a statement of its own and ends the line.
      if (n->sub_count > 0) {
        w.text("(");
        w.sub(n, 0, in3);
        w.text(")");
      } else {
        w.line_end();
      }
      break;
    case FUNC_ASSERT_IN_RANGE:
      // Matches func_wrap_assert, where form 2 checks an index and other forms check bounds. The
      // names stored with the check are not part of the listing.
      w.text(n->form == 2 ? "ASSERT IN DIMENSIONS(" : "ASSERT IN RANGE(");
      w.sub(n, 0, in3);
      w.text(")");
      w.line_end();
      break;
    case FUNC_RECOMPUTE:
      w.text("RECOMPUTE");
      if (n->sub_count > 0) {
        w.text("IF");
        w.sub(n, 0, in3);
      }
      w.line_end();
      break;
    case FUNC_DISPLAY:
      w.text("DISPLAY");
      w.line_end();
      // The labels of DISPLAY are carried by the node itself, so they do not depend on the
      // registry.
      report_items(w, n, indent, ":", display_label);
      break;
    case FUNC_CRITICAL_SECTION:
      w.text("CRITICAL SECTION (");
      w.integer(coef(n, 0));
      w.text(")");
      w.line_end();
      break;
    case FUNC_OUTPUT_RECORD:
      w.text("OUTPUT RECORD(");
      w.v(n);
      w.text(")");
      w.line_end();
      // Shares its layout with DISPLAY but takes the labels from the registry entry found through
      // first_elem.
      report_items(w, n, indent, ": ", output_label);
      break;
    default: return false;
  }
  return true;
}

bool print_arithmetic(const Writer& w, const Func* n, int kind, int indent) {
  const int in3 = indent + 3;
  switch (kind) {
    case FUNC_VARIABLE:
    case FUNC_FUNCTION_CALL:
      // A layer with several values per cell takes its index in its one pair of brackets.
      if (n->sub_count > 0) {
        // An index expression takes precedence over an index variable, and both over the fixed
        // element. The bare name is used in the first two cases because the brackets are written
        // here.
        w.var_name(n->first_var, n->first_elem);
        w.text("[");
        w.sub(n, 0, in3);
        w.text("]");
      } else if (n->second_var != 0) {
        w.var_name(n->first_var, n->first_elem);
        w.text("[");
        w.w(n);
        w.text("]");
      } else {
        w.v(n);
      }
      break;

    case FUNC_ROUND:
    case FUNC_FLOOR:
    case FUNC_CEILING:
      w.text(kind == FUNC_ROUND ? "ROUND(" : kind == FUNC_FLOOR ? "FLOOR(" : "CEILING(");
      // A positive form adds a second operand, the step to round to; otherwise there is a single
      // operand.
      if (n->form > 0) {
        // The second variable is the step operand here, never an index.
        if (n->sub_count > 0) {
          w.sub(n, 0, in3);
          w.text(", ");
          w.sub(n, 1, in3);
        } else {
          w.v1(n);
          w.text(", ");
          w.w(n);
        }
      } else {
        operand(w, n, indent);
      }
      w.text(")");
      break;
    case FUNC_ABS:
      w.text("ABS(");
      operand(w, n, indent);
      w.text(")");
      break;
    case FUNC_LINEAR: {
      // The fallback of 1 makes a node without coefficients print as its bare operand. This is
      // also the kind optimize_sum creates from a variable plus a constant: the variable's
      // multiplier becomes the slope and the constant the offset.
      const double slope = coef(n, 0, 1.0);
      const double offset = coef(n, 1);
      if (slope != 1.0) {
        w.number(slope);
        w.text(" * ");
      }
      if (n->sub_count > 0) {
        w.text("(");
        w.sub(n, 0, in3);
        w.text(")");
      } else {
        w.v(n);
      }
      if (offset != 0.0) {
        // A negative number brings its own sign, so no operator is written for it: slope 2 with
        // offset 3 gives "2 * x + 3", and with offset -3 it gives "2 * x-3".
        if (offset > 0.0) w.text(" + ");
        w.number(offset);
      }
      break;
    }
    case FUNC_EXP:
      if (n->sub_count > 0) {
        w.text("EXP^");
        w.sub(n, 0, in3);
        break;
      }
      scale_prefix(w, n);
      w.text("EXP^");
      // Coefficient 0 multiplies the variable inside the exponent and needs brackets unless it is
      // 1. Coefficients 0.5, 1 and 2 give "2.000000 * EXP^(0.500000 * x) + 1.000000".
      if (coef(n, 0) != 1.0) {
        w.text("(");
        w.fixed(coef(n, 0));
        w.text(" * ");
        w.v(n);
        w.text(")");
      } else {
        w.v(n);
      }
      offset_suffix(w, n);
      break;
    case FUNC_LOG:
      if (n->sub_count > 0) {
        w.text("LOG(");
        w.sub(n, 0, in3);
        w.text(")");
        break;
      }
      scale_prefix(w, n);
      w.text("LOG(");
      if (coef(n, 0) != 1.0) {
        w.fixed(coef(n, 0));
        w.text(" * ");
      }
      w.v(n);
      w.text(")");
      offset_suffix(w, n);
      break;
    case FUNC_POWER:
      if (n->sub_count > 0) {
        w.text("(");
        w.sub(n, 0, in3);
        w.text(")^(");
        w.sub(n, 1, in3);
        w.text(")");
        break;
      }
      scale_prefix(w, n);
      w.v(n);
      w.text("^");
      // For POWER coefficient 0 is the exponent, so it is written even when it is 1; in EXP and
      // LOG it is a factor, which may be dropped.
      w.fixed(coef(n, 0));
      offset_suffix(w, n);
      break;
    case FUNC_RESPONSE:
      // The operand comes first, as the language writes it: RESPONSE(x, lo, hi, w).
      w.text("RESPONSE (");
      // Two or more sub-expressions mean that every argument is an expression. With one or none,
      // just the operand varies and the three parameters come from the coefficients.
      if (n->sub_count >= 2) {
        for (int32_t j = 0; j < n->sub_count; ++j) {
          if (j > 0) w.text(", ");
          w.node(&n->subs[j], in3);
        }
      } else {
        operand(w, n, indent);
        for (int i = 0; i < 3; ++i) {
          w.text(", ");
          w.fixed(coef(n, i));
        }
      }
      w.text(")");
      w.line_end();
      break;
    default: return false;
  }
  return true;
}

bool print_step_or_trig(const Writer& w, const Func* n, int kind, int indent) {
  const int in3 = indent + 3;
  switch (kind) {
    case FUNC_STEP:
      // The form records which comparison optimize_relation2 turned into this step. For x > 5 it
      // stores the threshold 5 + 1.2e-12 with form 1, and taking the margin off again prints 5.
      // The margin here has to equal FUNC_STEP_EPSILON, or thresholds would print slightly off.
      switch (n->form) {
        case 1:
          comparand(w, n, indent);
          w.text(" > ");
          w.number(coef(n, 2) - kStrictEpsilon);
          break;
        case 2:
          comparand(w, n, indent);
          w.text(" >= ");
          w.number(coef(n, 2));
          break;
        case 3:
          comparand(w, n, indent);
          // Forms 2 and 3 keep the constant unchanged as their threshold, so nothing is taken off;
          // subtracting the margin here would show a wrong number.
          w.text(" < ");
          w.number(coef(n, 2));
          break;
        case 4:
          comparand(w, n, indent);
          w.text(" <= ");
          w.number(coef(n, 2) - kStrictEpsilon);
          break;
        default: step_general(w, n, "STEP(", 3, indent); break;
      }
      break;
    case FUNC_STEP2: {
      // Coefficient 0 is the value inside the range, so the bounds start at 1. For an equality the
      // optimiser stores the constant in both bounds, which is why form 1 shows just the lower
      // one.
      const double lo = coef(n, 1);
      const double hi = coef(n, 2);
      switch (n->form) {
        case 1: equality(w, n, "EQUAL", " EQ ", lo, indent); break;
        case 2: between(w, n, lo, " <= ", " <= ", hi, indent); break;
        case 3:
          between(w, n, lo - kStrictEpsilon, " < ", " < ", hi - kStrictEpsilon, indent);
          break;
        case 4: between(w, n, lo, " <= ", " < ", hi - kStrictEpsilon, indent); break;
        case 5: between(w, n, lo - kStrictEpsilon, " < ", " <= ", hi, indent); break;
        default: step_general(w, n, "STEP2(", 3, indent); break;
      }
      break;
    }
    case FUNC_STEP3: {
      // The bounds come after two result values here, one place later than in STEP2. Form 1 stands
      // for "not equal" and again has the constant in both bounds.
      const double lo = coef(n, 2);
      const double hi = coef(n, 3);
      switch (n->form) {
        case 1: equality(w, n, "NOT EQUAL", " NEQ ", lo, indent); break;
        case 2:
        case 3:
          // Forms 2 and 3 are the complement of a range, with inclusive and with strict signs; the
          // text is the negated range, such as "!(2 <= x <= 5)".
          w.text("!(");
          between(w, n, lo, n->form == 2 ? " <= " : " < ", n->form == 2 ? " <= " : " < ", hi,
                  indent);
          w.text(")");
          break;
        default: step_general(w, n, "STEP3(", 4, indent); break;
      }
      break;
    }
    case FUNC_MODULO:
      // Two sub-expressions give both operands. With one, the divisor is coefficient 0; with none,
      // the operand is a variable that may first be divided by coefficient 1.
      if (n->sub_count >= 2) {
        w.text("(");
        w.sub(n, 0, in3);
        w.text(") % (");
        w.sub(n, 1, in3);
        w.text(")");
      } else if (n->sub_count == 1) {
        w.text("(");
        w.sub(n, 0, in3);
        w.text(") % ");
        w.integer(coef(n, 0));
      } else {
        // A pre-divisor of 1 changes nothing and is left out. Coefficients 3 and 10 give "(x /
        // 10.000000)% 3".
        if (coef(n, 1) != 1.0) {
          w.text("(");
          w.v(n);
          w.text(" / ");
          w.fixed(coef(n, 1));
          w.text(")");
        } else {
          w.v(n);
        }
        w.text("% ");
        w.integer(coef(n, 0));
      }
      break;
    case FUNC_CLAMP:
      w.text("CLAMP(");
      // Three sub-expressions supply the operand and both bounds; with fewer, the bounds are
      // coefficients 0 and 1.
      if (n->sub_count >= 3) {
        w.sub(n, 0, in3);
        w.text(", ");
        w.sub(n, 1, in3);
        w.text(", ");
        w.sub(n, 2, in3);
      } else {
        operand(w, n, indent);
        w.text(", ");
        w.number(coef(n, 0));
        w.text(", ");
        w.number(coef(n, 1));
      }
      w.text(")");
      break;

    case FUNC_SIN:
    case FUNC_COS:
    case FUNC_TAN:
    case FUNC_ARCSIN:
    case FUNC_ARCCOS:
    case FUNC_ARCTAN:
      w.text(func_kind_name(kind));
      w.text("(");
      if (n->sub_count > 0) {
        w.sub(n, 0, in3);
      } else {
        // The node means (c0 + x) * c1; the language writes it as c1 * x + c0 * c1.
        const double offset = coef(n, 0);
        // The fallback of 1 keeps a node without this coefficient from being shown with a factor
        // of its own.
        const double factor = coef(n, 1, 1.0);
        if (factor != 1.0) {
          w.fixed(factor);
          w.text(" *");
        }
        w.v(n);
        if (offset != 0.0) {
          w.text(" + ");
          // The offset is added before scaling in the node but after it in the text, so it must be
          // multiplied out: c0 = 90 and c1 = 0.5 give 45.000000. Printing c0 itself would describe
          // another angle.
          w.fixed(offset * factor);
        }
      }
      w.text(")");
      break;
    case FUNC_ARCTAN2: pair_call(w, n, "ARCTAN(", indent); break;
    default: return false;
  }
  return true;
}

bool print_bits(const Writer& w, const Func* n, int kind, int indent) {
  const int in3 = indent + 3;
  switch (kind) {
    case FUNC_SETAT:
      w.text("SETAT(");
      // Sub-expressions are stored in the reverse of the printed order: number 1 is the value
      // being changed and number 0 the positions. With a single one, the value is a variable and
      // just the positions are computed.
      if (n->sub_count >= 2) w.sub(n, 1, in3);
      else w.v(n);
      w.text(",");
      if (n->sub_count > 0) w.sub(n, 0, in3);
      else bits(w, n);
      w.text(",");
      w.integer(coef(n, 1));
      w.text(")");
      break;
    case FUNC_SETAT_RANDOM:
      w.text("SETAT(");
      // The order is reversed here as well: sub-expressions 2, 1 and 0 supply the first, second
      // and last argument. Each is present only if those with lower numbers are, so the count
      // alone tells which arguments fall back to the variable, the mask or coefficient 2.
      if (n->sub_count >= 3) w.sub(n, 2, in3);
      else w.v(n);
      w.text(",");
      if (n->sub_count < 2) bits(w, n);
      else w.sub(n, 1, in3);
      w.text(",");
      w.integer(coef(n, 1));
      w.text(",");
      if (n->sub_count > 0) w.sub(n, 0, in3);
      else w.fixed(coef(n, 2));
      w.text(")");
      break;
    case FUNC_SETRANGE:
      w.text("SETRANGE(");
      // The value is sub-expression 2 when there are three; otherwise it is a variable, even if
      // the two range limits are expressions.
      if (n->sub_count >= 3) w.sub(n, 2, in3);
      else w.v(n);
      w.text(",");
      if (n->sub_count > 0) {
        w.sub(n, 0, in3);
        w.text(",");
        w.sub(n, 1, in3);
      } else {
        w.integer(coef(n, 1));
        w.text(", ");
        w.integer(coef(n, 2));
      }
      w.text(",");
      // Coefficient 0 is written last, after the limits in coefficients 1 and 2, so the printed
      // order is not the stored one.
      w.integer(coef(n, 0));
      w.text(")");
      break;
    case FUNC_SELECTAT:
      w.text("SELECTAT(");
      if (n->sub_count >= 2) w.sub(n, 1, in3);
      else w.v(n);
      w.text(",");
      if (n->sub_count > 0) w.sub(n, 0, in3);
      else bits(w, n);
      w.text(")");
      break;
    case FUNC_SHIFT_RIGHT:
    case FUNC_SHIFT_LEFT:
    case FUNC_BITWISE_OR:
    case FUNC_BITWISE_AND:
    case FUNC_BITWISE_XOR:
      w.text(func_kind_name(kind));
      w.text("(");
      // The left operand is sub-expression 1 and the right one sub-expression 0. This order
      // matters for the shifts: swapping them would print the amount as the value.
      if (n->sub_count >= 2) w.sub(n, 1, in3);
      else w.v(n);
      w.text(",");
      if (n->sub_count > 0) w.sub(n, 0, in3);
      else w.fixed(coef(n, 0));
      w.text(")");
      break;
    case FUNC_BITWISE_NOT:
    case FUNC_MAX_POSITION:
    case FUNC_MIN_POSITION:
      w.text(func_kind_name(kind));
      w.text("(");
      operand(w, n, indent);
      w.text(")");
      break;
    default: return false;
  }
  return true;
}

bool print_table(const Writer& w, const Func* n, int kind, int indent) {
  const int in3 = indent + 3;
  switch (kind) {
    case FUNC_CLASSIFY_VALUES:
      variable_header(w, n, "CLASSIFY(");
      class_values(w, n, indent);
      break;
    case FUNC_CLASSIFY_FUNCTIONS:
      variable_header(w, n, "CLASSIFY(");
      class_functions(w, n, indent);
      break;
    case FUNC_INTERPOLATE_VALUES:
      interpolate_header(w, n);
      class_values(w, n, indent);
      break;
    case FUNC_INTERPOLATE_FUNCTIONS:
      interpolate_header(w, n);
      class_functions(w, n, indent);
      break;
    case FUNC_LOOKUP_VALUES:
      variable_header(w, n, "LOOKUP(");
      // Keys and values alternate, so coefficients 1, 10, 2, 20 give "CLASS 1: 10" and "CLASS 2:
      // 20". The integer division leaves out an unpaired last coefficient. Zero values are listed
      // here, unlike in class_values.
      for (int32_t j = 0; j < n->coef_count / 2; ++j) {
        w.blanks(int64_t{indent} + 3);
        w.text("CLASS ");
        w.number(n->coefs[2 * j]);
        w.text(": ");
        w.number(n->coefs[2 * j + 1]);
        w.line_end();
      }
      end_block(w, indent);
      break;
    case FUNC_LOOKUP_FUNCTIONS:
      variable_header(w, n, "LOOKUP(");
      for (int32_t j = 0; j < n->sub_count; ++j) {
        w.blanks(int64_t{indent} + 3);
        w.text("CLASS ");
        // The key of entry j is coefficient j and its result is sub-expression j, so the two
        // arrays run in parallel. Keys need not be whole or consecutive.
        w.number(coef(n, j));
        w.text(": ");
        w.node(&n->subs[j], indent + 10);
        w.line_end();
      }
      end_block(w, indent);
      break;
    case FUNC_RESIZE:
      w.text("RESIZE(");
      w.v(n);
      w.text(", ");
      if (n->sub_count > 0) w.sub(n, 0, indent + 9);
      else w.number(coef(n, 0));
      w.text(")");
      break;
    case FUNC_TABLE_INTERPOLATE:
    case FUNC_TABLE_LOOKUP: {
      w.text(kind == FUNC_TABLE_INTERPOLATE ? "INTERPOLATE(" : "LOOKUP(");
      w.v(n);
      // The count is fixed by the kind and not taken from the node, so the text has the same
      // number of arguments for each of the two kinds.
      const int operands = kind == FUNC_TABLE_INTERPOLATE ? 2 : 3;
      for (int i = 0; i < operands; ++i) {
        w.text(",");
        w.sub(n, i, in3);
      }
      w.text(")");
      break;
    }
    default: return false;
  }
  return true;
}

bool print_pair_or_aggregate(const Writer& w, const Func* n, int kind, int indent) {
  const int in3 = indent + 3;
  switch (kind) {
    case FUNC_NORMAL_PDF:
    case FUNC_NORMAL_CDF:
    case FUNC_SKEWED_NORMAL_PDF:
    case FUNC_SKEWED_NORMAL_CDF:
    case FUNC_LOG_NORMAL_PDF:
    case FUNC_LOG_NORMAL_CDF:
    case FUNC_NORMAL_TEMPORAL_PDF:
    case FUNC_SKEWED_NORMAL_TEMPORAL_PDF:
    case FUNC_LOG_NORMAL_TEMPORAL_PDF:
    case FUNC_UNIFORM_TEMPORAL_PDF: density(w, n, kind, indent); break;

    case FUNC_DISTANCE: pair_call(w, n, "DISTANCE(", indent); break;
    case FUNC_DIRECTION: pair_call(w, n, "DIRECTION(", indent); break;
    case FUNC_HISTOGRAM:
      // The language's HISTOGRAM(v, r) or HISTOGRAM(v, r, e): the layer with its index
      // variable, then the result variable and the optional operand.
      w.text("HISTOGRAM(");
      w.v(n);
      for (int32_t j = 0; j < n->sub_count; ++j) {
        w.text(", ");
        w.node(&n->subs[j], in3);
      }
      w.text(")");
      break;
    case FUNC_BIVARIATE_ADD:
      w.v1(n);
      // to_bivariate_variables leaves the form of the former SUM in place, so a logical OR of two
      // variables still prints as OR. The multiplication below relies on the same for AND.
      w.text(n->form == 1 ? " OR " : " + ");
      w.w(n);
      w.line_end();
      break;
    case FUNC_BIVARIATE_MULT:
      w.v1(n);
      w.text(n->form == 1 ? " AND " : " * ");
      w.w(n);
      if (n->form == 1) w.line_end();
      break;
    case FUNC_BIVARIATE_DIVIDE:
      // Both layouts occur: optimize_divide changes the kind even when the operands are not two
      // plain variables, and then they remain sub-expressions. The same holds for the minimum and
      // maximum below, where pair_call makes the choice.
      if (n->sub_count > 0) {
        w.sub(n, 0, in3);
        w.text(" / ");
        w.sub(n, 1, in3);
      } else {
        w.v1(n);
        w.text(" / ");
        w.w(n);
      }
      break;
    case FUNC_BIVARIATE_MIN: pair_call(w, n, "MIN(", indent); break;
    case FUNC_BIVARIATE_MAX: pair_call(w, n, "MAX(", indent); break;

    case FUNC_SUM:
    case FUNC_PRODUCT:
    // One operand that needs several lines, at any depth, switches the whole aggregate to block
    // layout.
    case FUNC_DIVIDE: aggregate(w, n, kind, indent, func_needs_block(n) != 0); break;
    case FUNC_GEOMETRIC_MEAN:
    case FUNC_MEAN:
    case FUNC_MIN:
    // These have no infix operator, so they use the block layout whatever their operands are.
    case FUNC_MAX: aggregate_block(w, n, func_kind_name(kind), indent); break;
    case FUNC_RELATION: relation_chain(w, n, 0, indent); break;
    case FUNC_COMBINE_OVER_REGION: combine_over_region(w, n, indent); break;
    default: return false;
  }
  return true;
}

// Each family prints the kinds it knows and declines the others.
bool print_kind(const Writer& w, const Func* n, int kind, int indent) {
  // The first family that accepts the node ends the search, and one that declines must not have
  // written anything. A kind unknown to all of them gives false, which the callers report as an
  // unrecognized function.
  return print_constant_or_distribution(w, n, kind, indent) || print_control(w, n, kind, indent) ||
         print_arithmetic(w, n, kind, indent) || print_step_or_trig(w, n, kind, indent) ||
         print_bits(w, n, kind, indent) || print_table(w, n, kind, indent) ||
         print_pair_or_aggregate(w, n, kind, indent) ||
         print_matrix_structured_block_region(w, n, kind, indent);
}

}  // namespace
}  // namespace printer_detail

using printer_detail::Writer;

// Entry point and recursive step in one: Writer::node comes back here for children. The result is
// 1 in all cases, so it carries no error information.
int func_print(const Registry* registry, FILE* out, const Func* node, int indent,
               FuncLocalNames local_names, int32_t local_count) {
  if (!out) return 1;
  if (!node) {
    // A missing node is made visible in the listing instead of stopping it.
    std::fputs("FUNCTION: unknown\n", out);
    return 1;
  }
  // A light bundle of the caller's pointers, rebuilt at each level of recursion; it is used only
  // during this call.
  const Writer w{registry, out, local_names, local_count};
  // The multiplier applies to the result of any kind, so it is written once here and not in the
  // family functions. A multiplier of 1 is left out.
  if (node->multiplier != 1.0) {
    w.number(node->multiplier);
    w.text(" * ");
  }
  if (!printer_detail::print_kind(w, node, node->kind, indent)) {
    w.text("Unrecognized Function [");
    w.decimal(node->kind);
    w.text("]");
    w.line_end();
  }
  return 1;
}

int func_print_variable(const Registry* registry, FILE* out, int code, int element, int index_var,
                        int index_element, FuncLocalNames local_names, int32_t local_count) {
  if (!out) return 1;
  char buf[FUNC_VARIABLE_TEXT_SIZE];
  // Uses the target form, which shows an index on the first entry of a layer group as well;
  // func_format_variable uses the value form, so the two can give different text for the same
  // variable.
  printer_detail::format_variable(registry, buf, sizeof buf, code, element, index_var,
                                  index_element, local_names, local_count,
                                  printer_detail::RefForm::kTarget);
  std::fputs(buf, out);
  return 1;
}

// Fills the caller's buffer and cuts a text that does not fit. A null buffer or a size of 0 is
// left untouched, and the result is 1 even then.
int func_format_variable(const Registry* registry, char* buffer, size_t size, int code, int element,
                         int index_var, int index_element, FuncLocalNames local_names,
                         int32_t local_count) {
  printer_detail::format_variable(registry, buffer, size, code, element, index_var, index_element,
                                  local_names, local_count, printer_detail::RefForm::kValue);
  return 1;
}

// Tells whether the text of an expression spans several lines, so that a parent can choose its
// layout before printing anything. A null node counts as a single line.
int func_needs_block(const Func* node) {
  if (!node) return 0;
  const int k = node->kind;
  // The ranges rely on the numbering in func_kinds.def: renumbering kinds can move them in or out,
  // and a kind added after COMBINE_OVER_REGION counts as a block without a change here.
  if (k == FUNC_CLASSIFIED_DIST || k == FUNC_DISPLAY || k == FUNC_CLASSIFY_FUNCTIONS ||
      k == FUNC_INTERPOLATE_FUNCTIONS || k == FUNC_LOOKUP_FUNCTIONS || k == FUNC_OUTPUT_RECORD ||
      (k >= FUNC_MATRIX_FILL && k <= FUNC_TRANSPOSE) ||
      (k >= FUNC_MATRIX_ADD && k <= FUNC_MATRIX_MULT) || k >= FUNC_COMBINE_OVER_REGION)
    return 1;
  // Looks through the whole subtree and stops at the first hit, since a block deep inside makes
  // its ancestors span several lines too.
  for (int32_t i = 0; i < node->sub_count && node->subs; ++i)
    if (func_needs_block(&node->subs[i])) return 1;
  return 0;
}

// Writes the set bits as single positions and runs, separated by semicolons. The mask 13, binary
// 1101, gives "0;2-3", all 32 bits give "0-31", and an empty mask writes nothing.
int func_print_bit_ranges(FILE* out, uint32_t mask) {
  if (!out) return 1;
  bool first = true;
  // Shifting the mask ends the loop as soon as no set bit remains above. The limit of 32 has to be
  // tested first, because shifting a 32-bit value by 32 is undefined.
  for (int bit = 0; bit < 32 && (mask >> bit) != 0; ++bit) {
    if (!(mask & (1u << bit))) continue;
    // Remembered because the inner loop moves bit on to the end of the run; the outer loop then
    // continues behind it, so no position is written twice.
    const int start = bit;
    while (bit + 1 < 32 && (mask & (1u << (bit + 1)))) ++bit;
    // The separator goes before each run but the first, which avoids a trailing one.
    if (!first) std::fputc(';', out);
    first = false;
    if (bit == start) std::fprintf(out, "%d", start);
    else std::fprintf(out, "%d-%d", start, bit);
  }
  return 1;
}
