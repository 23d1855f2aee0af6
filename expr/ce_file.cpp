// Writers of cell-expression text: the file as a whole, its definitions section and the
// assignment lists.
#include "expr/ce_file.h"

#include <cstring>
#include <string>

#include "runtime/cell_types.h"
#include "runtime/error_report.h"

namespace {

void blanks(FILE* out, int64_t n) {
  for (; n > 0; --n) std::fputc(' ', out);
}

// Kinds whose value is a matrix or a record and whose assignment is written " [=] ".
bool assigns_whole(int kind) {
  // The two range tests rely on the order of the enumerators, so a kind inserted between the end
  // points is picked up here too.
  return (kind >= FUNC_MATRIX_FILL && kind <= FUNC_TRANSPOSE) ||
         (kind >= FUNC_MATRIX_ADD && kind <= FUNC_MATRIX_MULT) || kind == FUNC_GET ||
         kind == FUNC_GET_HEAD || kind == FUNC_GET_TAIL || kind == FUNC_GET_AT_INDEX;
}

// Ends with a blank so that the caller's keyword can follow directly; an entry with none of these
// container types adds nothing.
void structure_prefix(FILE* out, const RegistryEntry& e) {
  switch (e.containerType) {
    case REG_CONTAINER_SET: std::fprintf(out, "SET {%d} ", e.elementWidth); break;
    case REG_CONTAINER_GRAPH:
      std::fprintf(out, "GRAPH {%d,%d} ", e.elementWidth, e.edgeWidth);
      break;
    case REG_CONTAINER_TREE: std::fprintf(out, "TREE {%d} ", e.elementWidth); break;
    case REG_CONTAINER_LIST: std::fprintf(out, "LIST {%d} ", e.elementWidth); break;
    default: break;
  }
}

// A numChannels of 3 gives "MULTILAYER: x[3]", while a single-channel entry with subIndex -3 gives
// "LAYER: x[3]", its count being held as a negative number. Widening before the negation keeps the
// most negative 32-bit value from overflowing.
void layer_definition(FILE* out, const RegistryEntry& e) {
  structure_prefix(out, e);
  if (e.numChannels != 1) std::fprintf(out, "MULTILAYER: %s[%d]", e.name, e.numChannels);
  else if (e.subIndex < -1)
    std::fprintf(out, "LAYER: %s[%lld]", e.name, static_cast<long long>(-int64_t{e.subIndex}));
  else std::fprintf(out, "LAYER: %s", e.name);
}

void global_definition(FILE* out, const RegistryEntry& e) {
  std::fputs(e.subIndex == REG_GLOBAL_LOCAL ? "LOCAL " : "GLOBAL ", out);
  structure_prefix(out, e);
  std::fputs("VARIABLE: ", out);
  if (e.numChannels == 1) {
    std::fputs(e.name, out);
    return;
  }
  // A table of rows x cols values keeps its row length in the lower bound; a row length
  // that gives no whole column count is written as a vector.
  const int64_t cols = truncate_to_int64(e.lowerBound);
  // With 12 values, a lower bound of 4 prints [3, 4] and one of 1 prints [12]. The test for cols
  // below 1 also prevents a division by zero, since a bound such as 0.5 truncates to 0, and the
  // upper limit lets cols fit the int it is cast to.
  if (e.lowerBound == 1.0 || cols < 1 || cols > INT32_MAX)
    std::fprintf(out, "%s[%d]", e.name, e.numChannels);
  else
    std::fprintf(out, "%s[%d, %d]", e.name, static_cast<int>(e.numChannels / cols),
                 static_cast<int>(cols));
}

// The first of an output variable's texts: its file name. The texts are FUNC_NAME_SIZE
// characters each; the entry's first byte counts them.
const char* output_file_name(const RegistryEntry& e) {
  // Without data of its own the entry yields an empty text, so the definition line ends after the
  // equals sign.
  if (!e.data || e.ownsData < 1) return "";
  return static_cast<const char*>(e.data);
}

}  // namespace

int ce_print_definitions(const Registry* registry, FILE* out, int /*indent*/, int landscape_words) {
  if (!registry || !out) return 1;
  for (int i = 0; i < registry->numDefinedVars; ++i) {
    const char* name = registry_name_of(registry, i);
    if (name[0] == '\0' || std::strcmp(name, "_gTMP") == 0) continue;
    const RegistryEntry& e = registry->entries[i];
    // The later members of a layer registered as several single-value entries.
    if (e.varType == REG_VAR_LAYER && e.subIndex == -1) continue;
    std::fputs("   ", out);
    switch (e.varType) {
      case REG_VAR_LAYER: layer_definition(out, e); break;
      case REG_VAR_ASPATIAL: global_definition(out, e); break;
      case REG_VAR_OUTPUT:
        std::fprintf(out, "OUTPUT VARIABLE: %s = %s", e.name, output_file_name(e));
        break;
      case REG_VAR_EVENT:
      case REG_VAR_CLUSTER:
      case REG_VAR_CELL:
        std::fputs(e.varType == REG_VAR_EVENT     ? (landscape_words ? "EVENT " : "POPULATION ")
                   : e.varType == REG_VAR_CLUSTER ? (landscape_words ? "CLUSTER " : "GROUP ")
                                                  : (landscape_words ? "CELL " : "AGENT "),
                   out);
        structure_prefix(out, e);
        std::fprintf(out, "VARIABLE: %s", e.name);
        break;
      default: break;
    }
    std::fputc('\n', out);
  }
  return 1;
}

int assign_list_print(const AssignmentList* list, const Registry* registry, FILE* out, int indent,
                      FuncLocalNames local_names, int32_t local_count) {
  // The pointer tests matter beside the count: assign_list_free_arrays leaves count positive with
  // null arrays.
  if (!list || !out || list->count <= 0 || !list->expressions || !list->target_vars) return 1;
  for (int32_t i = 0; i < list->count; ++i) {
    blanks(out, indent);
    // The choose form -e - 1 is written like the plain element e.
    int64_t element = list->target_elems ? list->target_elems[i] : 0;
    // Element -1 becomes 0 and -4 becomes 3; the 64-bit type keeps the negation from overflowing.
    // The test below sees the converted value, so a stored -1 on the temporary also drops the
    // target.
    if (element < 0) element = -element - 1;
    const int target = list->target_vars[i];
    const Func* expression = &list->expressions[i];
    if (!(target == ASSIGN_TMP_CODE && element == 0)) {
      const int index_var = list->index_vars ? list->index_vars[i] : 0;
      // The element is passed twice because the choose form reads the index variable at the same
      // e.
      func_print_variable(registry, out, target, static_cast<int>(element), index_var,
                          static_cast<int>(element), local_names, local_count);
      std::fputs(assigns_whole(expression->kind) ? " [=] " : " = ", out);
    }
    func_print(registry, out, expression, indent + 3, local_names, local_count);
    std::fputc('\n', out);
  }
  return 1;
}

// Returns 1 whatever happens to the stream; ce_write_file checks the stream itself afterwards.
int ce_print(FILE* out, const CellExpression* ce, int indent, int mode, const char* lhs_name) {
  if (!out) return 1;
  if (!ce) {
    std::fputs("Cell Expression:  Undefined\n", out);
    return 1;
  }
  // An expression without a name still gets its definitions in mode 1, but neither header nor
  // trailer, so the two frame lines appear together or not at all.
  const bool framed = mode >= 0 && ce->name && ce->name[0] != '\0';
  if (framed) std::fprintf(out, "CELLEXPR: %s\n", ce->name);
  if (mode > 0) {
    std::fputs("\nDEFINITIONS\n", out);
    ce_print_definitions(ce->registry, out, indent, 0);
    std::fputs("ENDDEF\n\n", out);
  }
  assign_list_print(&ce->preliminary, ce->registry, out, indent, ce->local_names, ce->local_count);
  // Within a frame the main line moves in by 3, while both lists stay at the caller's indentation.
  // At indent 0 with a name, it starts after 3 blanks.
  const int main_indent = indent + (framed ? 3 : 0);
  blanks(out, main_indent);
  if (lhs_name && lhs_name[0] != '\0') std::fprintf(out, "%s = ", lhs_name);
  else std::fputs("= ", out);
  func_print(ce->registry, out, &ce->main, main_indent, ce->local_names, ce->local_count);
  std::fputc('\n', out);
  assign_list_print(&ce->consequent, ce->registry, out, indent, ce->local_names, ce->local_count);
  if (framed) {
    blanks(out, indent);
    std::fputs("ENDCE\n", out);
  }
  return 1;
}

int ce_write_file(const char* path, const CellExpression* ce, const char* lhs_name) {
  FILE* out = path ? std::fopen(path, "w") : nullptr;
  if (!out) {
    const std::string message =
        std::string("Could not open CE file ") + (path ? path : "") + " for write access.";
    report_error(message.c_str(), "CE");
    return -1;
  }
  ce_print(out, ce, 0, 1, lhs_name);
  // Read before fclose, after which the stream may no longer be used. Closing writes out what is
  // still buffered, so its result counts too: a full disk may show only there.
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) {
    const std::string message = std::string("Could not write CE file ") + path + ".";
    report_error(message.c_str(), "CE");
    return -1;
  }
  return 1;
}

int ce_print_stdout(const CellExpression* ce, const char* lhs_name) {
  ce_print(stdout, ce, 0, 1, lhs_name);
  // Pushes the text out now, so that it does not wait in the buffer while the program goes on.
  std::fflush(stdout);
  return 1;
}
